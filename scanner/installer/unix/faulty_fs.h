// A file system that fails one chosen change on cue, for the tests of the undo log: every
// changing call is counted, and the call with the chosen number fails with the chosen error
// without touching anything.
#pragma once

#include <errno.h>

#include "scanner/installer/unix/oxa_fs.h"

namespace oxa::sys {

class FaultyFileSystem : public FileSystem {
 public:
  // Fails the call with number `failAt` (1 = the first from now on; 0 = none) with `error`.
  void failAt(long failAt, int error = EIO) {
    calls_ = 0;
    failAt_ = failAt;
    error_ = error;
  }
  // Changing calls seen since the last failAt().
  long calls() const { return calls_; }
  // Whether the chosen call has come.
  bool fired() const { return failAt_ > 0 && calls_ >= failAt_; }

  int createFile(const std::string &path, mode_t mode, bool exclusive, bool *created) override;
  int writeAll(int fd, const void *data, size_t size) override;
  int sync(int fd) override;
  int closeWritten(int fd) override;
  int rename(const std::string &from, const std::string &to) override;
  int renameNoReplace(const std::string &from, const std::string &to) override;
  int remove(const std::string &path) override;
  int removeAt(int dirFd, const std::string &name, bool directory) override;
  int makeDirectory(const std::string &path, mode_t mode) override;
  int removeDirectory(const std::string &path) override;
  int changeMode(const std::string &path, mode_t mode) override;

 private:
  // Counts one call; true when it is the one to fail (errno is then set).
  bool failNow();

  long calls_ = 0;
  long failAt_ = 0;
  int error_ = EIO;
};

}  // namespace oxa::sys
