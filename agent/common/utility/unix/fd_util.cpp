// Descriptor helpers of the file utilities and the atomic whole-file replace.
#include "agent/common/utility/unix/fd_util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <libgen.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <vector>

namespace qor::files {

int UniqueFd::reset(int fd) {
  int rc = 0;
  if (fd_ >= 0) rc = ::close(fd_);
  fd_ = fd;
  return rc == 0 ? 0 : -1;
}

ssize_t readFull(int fd, void *buffer, size_t size) {
  size_t held = 0;
  while (held < size) {
    ssize_t n = read(fd, static_cast<char *>(buffer) + held, size - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    held += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(held);
}

int writeAll(int fd, const void *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, static_cast<const char *>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

TempFile::TempFile(const std::string &target) : target_(target) {
  std::vector<char> name(target.begin(), target.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    path_ = name.data();
    fd_.reset(fd);
  }
}

TempFile::~TempFile() {
  fd_.reset();
  if (!committed_ && !path_.empty()) unlink(path_.c_str());
}

int TempFile::commit(bool replace) {
  if (path_.empty()) return -1;
  int rc;
  if (replace) {
    rc = rename(path_.c_str(), target_.c_str());
  } else {
    rc = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // File systems without the exclusive rename: a hard link fails just the same for an
      // existing target.
      rc = link(path_.c_str(), target_.c_str());
      if (rc == 0) unlink(path_.c_str());
    }
  }
  if (rc == 0) committed_ = true;
  return rc == 0 ? 0 : -1;
}

int syncDirectoryOf(const std::string &file) {
  std::string copy(file);
  UniqueFd fd(open(dirname(&copy[0]), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && fsync(fd.get()) == 0 ? 0 : -1;
}

namespace {

int stopped(ReplaceFailure *failure, const char *step, const std::string &path, int result) {
  int error = errno;
  if (failure != nullptr) {
    failure->step = step;
    failure->path = path;
    failure->error = error;
  }
  errno = error;
  return result;
}

}  // namespace

int replaceWholeFile(const std::string &target, std::string_view bytes,
                     const ReplaceOptions &options, ReplaceFailure *failure) {
  struct stat info;
  bool known = stat(target.c_str(), &info) == 0;
  TempFile temporary(target);
  if (!temporary.valid()) return stopped(failure, "creating a temporary file", target, -1);
  mode_t mode = known ? info.st_mode & 07777 : options.newFileMode;
  if (fchmod(temporary.fd(), mode) != 0) return stopped(failure, "fchmod", temporary.path(), -1);
  if (known && options.keepOwner && (info.st_uid != geteuid() || info.st_gid != getegid()) &&
      fchown(temporary.fd(), info.st_uid, info.st_gid) != 0 && errno != EPERM)
    return stopped(failure, "fchown", temporary.path(), -1);
  if (writeAll(temporary.fd(), bytes.data(), bytes.size()) != 0)
    return stopped(failure, "write", temporary.path(), -1);
  if (fsync(temporary.fd()) != 0) return stopped(failure, "fsync", temporary.path(), -1);
  if (temporary.close() != 0) return stopped(failure, "close", temporary.path(), -1);
  if (temporary.commit(true) != 0) return stopped(failure, "rename", target, -1);
  if (syncDirectoryOf(target) != 0) {
    std::string copy(target);
    return stopped(failure, "fsync of the directory", dirname(&copy[0]), 1);
  }
  return 0;
}

}  // namespace qor::files
