// Small descriptor helpers of the file utilities: an owning descriptor, whole reads and writes,
// and a temporary file beside a target that replaces it by rename.
#pragma once

#include <stddef.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace qor::files {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor; 0, or -1 when close failed.
  int reset(int fd = -1);

 private:
  int fd_;
};

// Reads until size bytes or the end of the file; the count, or -1.
ssize_t readFull(int fd, void *buffer, size_t size);
// Writes all bytes; 0, or -1.
int writeAll(int fd, const void *data, size_t size);

// A new file "<target>.XXXXXX" (mode 0600) in the target's directory. commit() renames it over
// the target; otherwise it is removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::string &target);
  ~TempFile();
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string &path() const { return path_; }
  // Closes the file; 0, or -1.
  int close() { return fd_.reset(); }
  // Renames the closed file over the target (replace), or to a target that must not exist yet
  // (replace false: -1 with errno EEXIST when it does). 0, or -1.
  int commit(bool replace);

 private:
  std::string target_, path_;
  UniqueFd fd_;
  bool committed_ = false;
};

}  // namespace qor::files
