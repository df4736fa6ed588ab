// Descriptor helpers of the file utilities.
#include "agent/common/utility/unix/fd_util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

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

}  // namespace qor::files
