// The Linux system calls behind the scanner-package tools' file operations.
#include "scanner/installer/unix/oxa_fs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::sys {

// Turns Linux file calls into results with one convention: -1, false or an invalid Fd on failure,
// with errno telling why. The FileSystem methods make the changes, and free functions do the reads
// and queries, with Fd owning the descriptors that these open. createFile hands out a bare
// descriptor instead, which the caller writes with writeAll, flushes with sync and gives up with
// closeWritten. Where cleanup follows a failure, the first errno is saved and put back, so that
// the cleanup can't hide the cause.
Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd &Fd::operator=(Fd &&other) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep its number.
  // release() leaves the other object at -1, so only one of the two ever closes it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

namespace {

FileInfo infoOf(const struct stat &st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.type = FileType::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FileType::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FileType::Link;
  } else {
    info.type = FileType::Other;
  }
  // Drops the file type bits, which info.type already holds: 0100644 becomes 0644.
  info.mode = st.st_mode & 07777;
  info.size = static_cast<uint64_t>(st.st_size);
  info.owner = st.st_uid;
  return info;
}

// Opens an existing file for truncation: never a link, and never anything but a regular file (a
// FIFO would block the open, a device would be written to).
int openExistingForTruncate(const std::string &path) {
  // There is no O_TRUNC here, because the type must be known before anything is changed.
  // O_NONBLOCK keeps the open from waiting on a FIFO.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  } else if (ftruncate(fd, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  // The flag was needed for the open only; later writes get the usual blocking mode.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int writeAllBytes(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  // One write may take only a part: if 4096 of 10000 bytes are taken, p moves on by 4096 and 5904
  // remain. A size of 0 succeeds without a call.
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A write that takes nothing without an error would repeat forever, so it is reported as a
    // full disk.
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int FileSystem::createFile(const std::string &path, mode_t mode, bool exclusive, bool *created) {
  if (created != nullptr) *created = false;
  // Trying O_EXCL first tells for certain whether this call made the file. A link at path, even a
  // dangling one, gives EEXIST and is then refused by the O_NOFOLLOW of the second open.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
  bool isNew = fd >= 0;
  if (fd < 0 && errno == EEXIST && !exclusive) fd = openExistingForTruncate(path);
  if (fd < 0) return -1;
  // The mask may have taken bits away, and an existing file keeps its old bits otherwise.
  if (fchmod(fd, mode & 07777) != 0) {
    int error = errno;
    ::close(fd);
    // Only a file made by this call is removed; one that was there before stays.
    if (isNew) ::unlink(path.c_str());
    errno = error;
    return -1;
  }
  if (created != nullptr) *created = isNew;
  return fd;
}

int FileSystem::writeAll(int fd, const void *data, size_t size) {
  return writeAllBytes(fd, data, size);
}

int FileSystem::sync(int fd) { return ::fsync(fd); }

int FileSystem::closeWritten(int fd) { return ::close(fd); }

int FileSystem::rename(const std::string &from, const std::string &to) {
  return ::rename(from.c_str(), to.c_str());
}

int FileSystem::renameNoReplace(const std::string &from, const std::string &to) {
  // The kernel checks and renames in one step, so nothing can appear at the target in between; an
  // existing target gives EEXIST.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int FileSystem::remove(const std::string &path) {
  if (::unlink(path.c_str()) == 0) return 0;
  // unlink refuses a directory with EISDIR on Linux and EPERM by POSIX; other errors are final.
  if (errno != EISDIR && errno != EPERM) return -1;
  int error = errno;
  if (::rmdir(path.c_str()) == 0) return 0;
  // EPERM can also concern a plain file, such as an immutable one. rmdir then only says ENOTDIR,
  // so the more telling first error is restored.
  if (errno == ENOTDIR) errno = error;
  return -1;
}

int FileSystem::removeAt(int dirFd, const std::string &name, bool directory) {
  return ::unlinkat(dirFd, name.c_str(), directory ? AT_REMOVEDIR : 0);
}

int FileSystem::makeDirectory(const std::string &path, mode_t mode) {
  // An existing directory fails here with EEXIST, before the chmod, and so keeps its mode.
  if (::mkdir(path.c_str(), mode & 07777) != 0) return -1;
  // mkdir applies the mask and ignores the sticky and set-id bits on some systems.
  if (::chmod(path.c_str(), mode & 07777) != 0) {
    int error = errno;
    ::rmdir(path.c_str());
    errno = error;
    return -1;
  }
  return 0;
}

int FileSystem::removeDirectory(const std::string &path) { return ::rmdir(path.c_str()); }

int FileSystem::changeMode(const std::string &path, mode_t mode) {
  return ::fchmodat(AT_FDCWD, path.c_str(), mode & 07777, AT_SYMLINK_NOFOLLOW);
}

FileSystem &systemFileSystem() {
  static FileSystem fs;
  return fs;
}

Fd openRead(const std::string &path) { return Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

Fd openDirectoryNoFollow(const std::string &path) {
  return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Fd openDirectoryAt(int dirFd, const std::string &name) {
  return Fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

ssize_t readSome(int fd, void *buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    // errno means something only after a negative result, so the count is tested first.
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t readAt(int fd, void *buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  char *p = static_cast<char *>(buffer);
  while (done < size) {
    // pread leaves the descriptor's position alone, so readers that share one descriptor don't
    // move each other.
    ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The end of the file gives a short count: 30 bytes asked for with 10 left returns 10.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int64_t fileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

FileInfo linkInfo(const std::string &path, int *error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // With the error the caller can tell a path that is absent (ENOENT) from one that could not be
    // examined; the type is Missing in both cases.
    if (error != nullptr) *error = errno;
    return FileInfo{};
  }
  if (error != nullptr) *error = 0;
  return infoOf(st);
}

FileInfo linkInfoAt(int dirFd, const std::string &name, int *error) {
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (error != nullptr) *error = errno;
    return FileInfo{};
  }
  if (error != nullptr) *error = 0;
  return infoOf(st);
}

bool pathExists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool listDirectoryFd(int dirFd, std::vector<std::string> *names) {
  // closedir closes the descriptor it was given, so it gets a copy and the caller's stays open.
  // Both share one read position, hence the rewind before reading.
  int copy = ::dup(dirFd);
  if (copy < 0) return false;
  DIR *dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  ::rewinddir(dir);
  bool ok = true;
  for (;;) {
    // readdir returns null at the end and on an error alike; only an errno cleared before the call
    // tells them apart.
    errno = 0;
    struct dirent *entry = ::readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    std::string name = entry->d_name;
    // Names are added to what the vector already holds, and those read before an error stay in it.
    if (name != "." && name != "..") names->push_back(name);
  }
  ::closedir(dir);
  return ok;
}

bool listDirectory(const std::string &path, std::vector<std::string> *names) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.valid() && listDirectoryFd(dir.get(), names);
}

int syncDirectoryOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  // "/opt/x/a" gives "/opt/x", "/a" gives "/" and "a" gives ".".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0 ? 0 : -1;
}

bool readWholeFile(const std::string &path, std::string *content, size_t maxSize) {
  content->clear();
  Fd file = openRead(path);
  if (!file.valid()) return false;
  char buffer[8192];
  for (;;) {
    ssize_t n = readSome(file.get(), buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    // Checked before appending, so content never exceeds maxSize, while a file of exactly maxSize
    // bytes passes. With a limit of 10000, a first block of 8192 leaves room for 1808 more.
    if (content->size() + static_cast<size_t>(n) > maxSize) {
      errno = EFBIG;
      return false;
    }
    content->append(buffer, static_cast<size_t>(n));
  }
}

int writeStream(int fd, const void *data, size_t size) { return writeAllBytes(fd, data, size); }

Fd openLog(const std::string &path) {
  return Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

}  // namespace oxa::sys
