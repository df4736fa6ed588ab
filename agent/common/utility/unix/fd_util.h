// Small descriptor helpers of the file utilities: an owning descriptor, whole reads and writes,
// a temporary file beside a target that replaces it by rename, and the atomic whole-file replace
// built on it.
#pragma once

#include <stddef.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>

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

// Syncs the directory holding file, so that a rename into it is durable; 0, or -1.
int syncDirectoryOf(const std::string &file);

// How replaceWholeFile() gives the new file its attributes.
struct ReplaceOptions {
  // Mode of a file that did not exist yet; an existing file's mode is kept.
  mode_t newFileMode = 0600;
  // The new file gets the old one's owner where the process may give it.
  bool keepOwner = false;
};

// Where a whole-file replacement stopped: the step ("creating a temporary file", "fchmod",
// "fchown", "write", "fsync", "close", "rename", "fsync of the directory"), the path the step
// worked on and its errno.
struct ReplaceFailure {
  const char *step = nullptr;
  std::string path;
  int error = 0;
};

// Replaces target's whole content with bytes so that a reader, a crash or a full disk sees the
// old file or the new one, never a part of one: a temporary file beside it is written, synced,
// closed and renamed over it, then the directory is synced; the temporary file is removed on
// failure. 0; 1 when only the directory sync failed (the new file is in place); -1 otherwise.
// *failure (when given) tells the step on 1 and -1, and errno holds its error.
int replaceWholeFile(const std::string &target, std::string_view bytes,
                     const ReplaceOptions &options, ReplaceFailure *failure);

}  // namespace qor::files
