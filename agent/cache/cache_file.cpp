// Whole-file replacement of a cache file and setting aside a file that cannot be used.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/cache/cache_engine.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

namespace qor::cache {

namespace {

int failed(const char *step, const std::string &path) {
  int error = errno;
  ZYL_ERROR(TRACE_CORE, "PropCache: %s failed for %s: %s", step, path.c_str(), strerror(error));
  return 1;
}

}  // namespace

int replaceCacheFile(const std::string &path, const std::string &content) {
  // A reader, a crash or a full disk sees the old file or the new one, never a part of one.
  qor::files::ReplaceOptions options;
  options.newFileMode = kCacheFileMode;
  qor::files::ReplaceFailure failure;
  int rc = qor::files::replaceWholeFile(path, content, options, &failure);
  if (rc == 0) return 0;
  failed(failure.step, failure.path);
  // Only the directory sync failed: the new file is in place, either version is whole.
  return rc > 0 ? 0 : 1;
}

int keepCorruptFile(const std::string &path) {
  std::string aside = path + kCorruptSuffix;
  if (os().rename(path.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return 0;
    return failed("keeping the corrupted file aside", path);
  }
  ZYL_ERROR(TRACE_CORE, "PropCache: Corrupted cache file %s kept as %s", path.c_str(),
            aside.c_str());
  return 0;
}

}  // namespace qor::cache
