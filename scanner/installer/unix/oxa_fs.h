// The file-system calls of the scanner-package tools: every change of the file system goes
// through one FileSystem object (which a test can replace by one that fails on cue), reads and
// queries are plain functions.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace oxa::sys {

// An open descriptor that is closed when the object goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(Fd &&other) noexcept : fd_(other.release()) {}
  Fd &operator=(Fd &&other) noexcept;
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// What lstat or fstatat without following links tells of one path.
enum class FileType { Missing, Regular, Directory, Link, Other };
struct FileInfo {
  FileType type = FileType::Missing;
  mode_t mode = 0;  // permission bits with set-id and sticky bits
  uint64_t size = 0;
  uid_t owner = 0;
};

// Every call that changes the file system. Each returns 0 (or a descriptor, or a count) on
// success and -1 with errno set on failure; a failed call leaves nothing half done behind.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens path for writing without following a link in its last component; the file has exactly
  // `mode` afterwards, whatever the process mask. exclusive: the file must not exist yet; else an
  // existing regular file is truncated. *created (when given) tells whether the file is new.
  virtual int createFile(const std::string &path, mode_t mode, bool exclusive, bool *created);
  // Writes all bytes; -1 on any failure (a short write sets ENOSPC when the system gave none).
  virtual int writeAll(int fd, const void *data, size_t size);
  // Flushes a written file to the disk.
  virtual int sync(int fd);
  // Closes a descriptor that was written; -1 when the close reported an error (the descriptor is
  // closed all the same).
  virtual int closeWritten(int fd);
  virtual int rename(const std::string &from, const std::string &to);
  // Renames only when `to` does not exist (no replacement).
  virtual int renameNoReplace(const std::string &from, const std::string &to);
  // Removes a file, a link or (when that fails with EISDIR or EPERM) an empty directory.
  virtual int remove(const std::string &path);
  // Removes the entry `name` of the open directory dirFd: an empty directory when directory.
  virtual int removeAt(int dirFd, const std::string &name, bool directory);
  // Creates one directory with exactly `mode`, whatever the process mask.
  virtual int makeDirectory(const std::string &path, mode_t mode);
  virtual int removeDirectory(const std::string &path);
  // Sets the permission bits of path; a link in its last component is not followed (and the
  // call fails), so a link planted in a shared directory cannot redirect the change.
  virtual int changeMode(const std::string &path, mode_t mode);
};

// The file system of the process.
FileSystem &systemFileSystem();

// Reads and queries.
// Opens a file for reading; -1 with errno on failure.
Fd openRead(const std::string &path);
// Opens a directory without following a link in its last component, for the *At calls.
Fd openDirectoryNoFollow(const std::string &path);
Fd openDirectoryAt(int dirFd, const std::string &name);
// Reads up to size bytes at the current position (EINTR retried); the count, 0 at the end, -1.
ssize_t readSome(int fd, void *buffer, size_t size);
// Reads up to size bytes at offset; the count (short only at the end of the file), or -1.
ssize_t readAt(int fd, void *buffer, size_t size, uint64_t offset);
// The file's size, or -1.
int64_t fileSize(int fd);
// lstat of path; type Missing when there is nothing (or it can't be read: *error gets errno).
FileInfo linkInfo(const std::string &path, int *error = nullptr);
// fstatat without following links.
FileInfo linkInfoAt(int dirFd, const std::string &name, int *error = nullptr);
// stat (following links): true when something is there.
bool pathExists(const std::string &path);
// stat (following links): true when a directory is there.
bool isDirectory(const std::string &path);
// The names of a directory's entries without "." and "..", in directory order; false when the
// directory can't be opened or read.
bool listDirectory(const std::string &path, std::vector<std::string> *names);
bool listDirectoryFd(int dirFd, std::vector<std::string> *names);

// Syncs the directory that holds path, so that a rename into it lasts; 0, or -1.
int syncDirectoryOf(const std::string &path);

// The whole content of a file of at most maxSize bytes; false when it can't be opened or read, or
// is larger (errno EFBIG).
bool readWholeFile(const std::string &path, std::string *content, size_t maxSize);

// Writes all bytes to a descriptor that is not a file of the installation (standard output, the
// log file), so that no file-system stand-in counts it; 0, or -1.
int writeStream(int fd, const void *data, size_t size);

// Opens a log file for writing, created (mode 0666 less the process mask) or truncated.
Fd openLog(const std::string &path);

}  // namespace oxa::sys
