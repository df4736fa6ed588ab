// The file system that fails one chosen change on cue.
#include "scanner/installer/unix/faulty_fs.h"

#include <unistd.h>

namespace oxa::sys {

// Counts the changing file calls and makes the one whose number was chosen fail with the chosen
// errno, before the real call is made. Each override asks here first, then either returns -1 or
// hands on to FileSystem. The test is for equality, so with failAt(3) calls 1 and 2 go through,
// call 3 fails and call 4 goes through again, which lets a rollback after the failure work.
bool FaultyFileSystem::failNow() {
  ++calls_;
  if (calls_ != failAt_) return false;
  errno = error_;
  return true;
}

int FaultyFileSystem::createFile(const std::string &path, mode_t mode, bool exclusive,
                                 bool *created) {
  // Cleared here too, because a call that fails on cue never reaches the base method that would
  // clear it.
  if (created != nullptr) *created = false;
  return failNow() ? -1 : FileSystem::createFile(path, mode, exclusive, created);
}

int FaultyFileSystem::writeAll(int fd, const void *data, size_t size) {
  return failNow() ? -1 : FileSystem::writeAll(fd, data, size);
}

int FaultyFileSystem::sync(int fd) { return failNow() ? -1 : FileSystem::sync(fd); }

int FaultyFileSystem::closeWritten(int fd) {
  if (!failNow()) return FileSystem::closeWritten(fd);
  // A failed close still releases the descriptor.
  int error = errno;
  ::close(fd);
  // The close may overwrite errno, and the caller must see the chosen error.
  errno = error;
  return -1;
}

int FaultyFileSystem::rename(const std::string &from, const std::string &to) {
  return failNow() ? -1 : FileSystem::rename(from, to);
}

int FaultyFileSystem::renameNoReplace(const std::string &from, const std::string &to) {
  return failNow() ? -1 : FileSystem::renameNoReplace(from, to);
}

int FaultyFileSystem::remove(const std::string &path) {
  return failNow() ? -1 : FileSystem::remove(path);
}

int FaultyFileSystem::removeAt(int dirFd, const std::string &name, bool directory) {
  return failNow() ? -1 : FileSystem::removeAt(dirFd, name, directory);
}

int FaultyFileSystem::makeDirectory(const std::string &path, mode_t mode) {
  return failNow() ? -1 : FileSystem::makeDirectory(path, mode);
}

int FaultyFileSystem::removeDirectory(const std::string &path) {
  return failNow() ? -1 : FileSystem::removeDirectory(path);
}

int FaultyFileSystem::changeMode(const std::string &path, mode_t mode) {
  return failNow() ? -1 : FileSystem::changeMode(path, mode);
}

}  // namespace oxa::sys
