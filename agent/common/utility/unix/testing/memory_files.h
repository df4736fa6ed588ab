// An in-memory file system for tests, with the durability of a real disk: what was not synced is
// lost in a crash. Every other call goes to the base table.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "agent/common/utility/unix/testing/forwarding.h"

namespace qor::sys {

class MemoryFiles final : public Forwarding {
 public:
  // Starts with an empty root directory; relative paths are taken from the root.
  explicit MemoryFiles(System &base = posix());
  ~MemoryFiles();

  // A power loss: a file's content goes back to what its last fsync wrote, a directory's entries
  // to what they were at its last fsync; every open descriptor is gone.
  void crash();
  // Test set-up and inspection, bypassing descriptors: a durable file with the content (parents
  // made as needed), whether a path exists (links not followed), a file's content now.
  void put(const std::string &path, const std::string &content, mode_t mode = 0644);
  bool exists(const std::string &path);
  std::string content(const std::string &path);
  // What statvfs reports: blocks of 4096 bytes in all and free.
  void setSpace(uint64_t blocks, uint64_t freeBlocks);
  // Descriptors open now.
  size_t openCount();

  int open(const char *path, int flags, mode_t mode) override;
  int openAt(int dirFd, const char *name, int flags, mode_t mode) override;
  int openTemporary(char *pathTemplate, int flags) override;
  ssize_t read(int fd, void *buffer, size_t size) override;
  ssize_t write(int fd, const void *data, size_t size) override;
  off_t seek(int fd, off_t offset, int whence) override;
  int close(int fd) override;
  int fsync(int fd) override;
  int dup(int fd) override;
  int fcntl(int fd, int command, int argument) override;
  int fstat(int fd, struct stat *info) override;
  int stat(const char *path, struct stat *info) override;
  int lstat(const char *path, struct stat *info) override;
  int statAt(int dirFd, const char *name, struct stat *info, int flags) override;
  int statvfs(const char *path, struct statvfs *info) override;
  int chmod(const char *path, mode_t mode) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int rename(const char *from, const char *to) override;
  int renameNoReplace(const char *from, const char *to) override;
  int unlink(const char *path) override;
  int unlinkAt(int dirFd, const char *name, int flags) override;
  int mkdir(const char *path, mode_t mode) override;
  int rmdir(const char *path) override;
  int symlink(const char *target, const char *path) override;
  char *realPath(const char *path, char *resolved) override;
  int listDirectory(int dirFd, std::vector<DirEntry> *entries) override;
  void *mapFile(int fd, size_t length, off_t offset, bool writable) override;
  int unmapFile(void *address, size_t length) override;

  struct Node;
  struct Open;

 private:
  struct Found;
  Found find(const std::string &path, bool followLast);
  std::string absolute(int dirFd, const char *name);
  Open *descriptor(int fd);
  int newDescriptor(const std::shared_ptr<Node> &node, const std::string &path, int flags);
  int openLocked(const std::string &path, int flags, mode_t mode);
  int statLocked(const std::string &path, struct stat *info, bool follow);
  int renameLocked(const std::string &from, const std::string &to, bool replace);
  int removeLocked(const std::string &path, bool directory);

  std::recursive_mutex lock_;
  std::shared_ptr<Node> root_;
  std::map<int, std::unique_ptr<Open>> open_;
  int nextFd_;
  uint64_t nextInode_ = 2;
  uint64_t blocks_ = 1 << 20, freeBlocks_ = 1 << 19;
  uint64_t temporaries_ = 0;
};

}  // namespace qor::sys
