// Whole-file replacement of a cache file and setting aside a file that cannot be used.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/cache/cache_engine.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"

namespace qor::cache {

namespace {

int failed(const char *step, const std::string &path) {
  int error = errno;
  ZYL_ERROR(TRACE_CORE, "PropCache: %s failed for %s: %s", ZYL_ARG_STRING, step, ZYL_ARG_STRING,
            path.c_str(), ZYL_ARG_STRING, strerror(error));
  return 1;
}

}  // namespace

int replaceCacheFile(const std::string &path, const std::string &content) {
  // A reader, a crash or a full disk sees the old file or the new one, never a part of one.
  struct stat info;
  mode_t mode = stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : kCacheFileMode;
  qor::files::TempFile temporary(path);
  if (!temporary.valid()) return failed("creating a temporary file", path);
  if (fchmod(temporary.fd(), mode) != 0) return failed("fchmod", temporary.path());
  if (qor::files::writeAll(temporary.fd(), content.data(), content.size()) != 0)
    return failed("write", temporary.path());
  if (fsync(temporary.fd()) != 0) return failed("fsync", temporary.path());
  if (temporary.close() != 0) return failed("close", temporary.path());
  if (temporary.commit(true) != 0) return failed("rename", path);
  return 0;
}

int keepCorruptFile(const std::string &path) {
  std::string aside = path + kCorruptSuffix;
  if (rename(path.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return 0;
    return failed("keeping the corrupted file aside", path);
  }
  ZYL_ERROR(TRACE_CORE, "PropCache: Corrupted cache file %s kept as %s", ZYL_ARG_STRING,
            path.c_str(), ZYL_ARG_STRING, aside.c_str());
  return 0;
}

}  // namespace qor::cache
