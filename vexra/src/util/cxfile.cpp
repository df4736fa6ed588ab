// File and file-name operations of the system layer.
#include "vexra/src/util/cxfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vexra/src/util/nysstring.h"

namespace {
// A localised name, or false when it cannot be had.
bool localName(const char *name, char (&target)[CX_FILENAME_LOCAL_SIZE]) {
  return CxFileNameLocalize(name, target, sizeof target) == 1;
}

// Stops at the NUL or after n bytes, whichever comes first, because a name copied by
// CxFileNameGetNative has no NUL when it fills the whole target.
void slashes(char *text, std::size_t n) {
  for (std::size_t i = 0; i < n && text[i] != '\0'; ++i)
    if (text[i] == '\\') text[i] = '/';
}
}  // namespace

int CxFileNameLocalize(const char *source, char *target, std::size_t size) {
  if (source == nullptr || target == nullptr || size == 0) return 0;
  std::size_t len = std::strlen(source);
  // The NUL needs a byte too: a target of 255 bytes takes 254 characters at most.
  if (len >= size) return 0;
  std::memcpy(target, source, len + 1);
  slashes(target, len);
  return 1;
}

int CxFileNameGetNative(const char *source, char *target, std::size_t size) {
  if (source == nullptr || target == nullptr) return 0;
  NysStringNCpy(target, source, size);
  slashes(target, size);
  return 1;
}

CxStatus CxFileOpen(std::int32_t *fd, const char *name, int flags) {
  return CxFileOpenMode(fd, name, flags, CX_FILE_DEFAULT_MODE);
}

CxStatus CxFileOpenMode(std::int32_t *fd, const char *name, int flags, mode_t mode) {
  if (fd == nullptr || name == nullptr) return cxStatusBadArgument();
  char local[CX_FILENAME_LOCAL_SIZE];
  // A name that does not fit leaves -1 in the handle, so the caller cannot go on with an old
  // descriptor.
  if (!localName(name, local)) {
    *fd = -1;
    return cxStatusBadArgument();
  }
  int result;
  do {
    // The mode counts only when flags contain O_CREAT, and the process's umask is taken off it.
    result = open(local, flags | O_LARGEFILE, mode);
  } while (result < 0 && errno == EINTR);
  *fd = result;
  return result < 0 ? cxStatusErrno() : cxStatusOk();
}

CxStatus CxFileOpenToRead(std::int32_t *fd, const char *name, std::uint64_t maxBytes) {
  CxStatus status = CxFileOpen(fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (!cxStatusIsOk(status)) return status;
  struct stat st {};
  // The open descriptor is checked, not the name, so the file examined is the one that will be
  // read even if the name changes meanwhile. A size equal to maxBytes passes: with a limit of 100,
  // 100 bytes are accepted and 101 give EFBIG. The file may still grow after this check.
  if (fstat(*fd, &st) != 0)
    status = cxStatusErrno();
  else if (!S_ISREG(st.st_mode))
    status = cxStatusError(EINVAL);
  else if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
    status = cxStatusError(EFBIG);
  if (!cxStatusIsOk(status)) {
    close(*fd);
    *fd = -1;
    return status;
  }
  // Regular files never block; reads behave as usual without the flag.
  int flags = fcntl(*fd, F_GETFL);
  // When the flags cannot be read or set, the open still counts as a success and the descriptor
  // stays non-blocking.
  if (flags >= 0) fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK);
  return status;
}

CxStatus CxFileRead(std::int32_t *fd, void *buffer, std::size_t size, std::size_t *count) {
  if (fd == nullptr || buffer == nullptr || count == nullptr) return cxStatusBadArgument();
  ssize_t n;
  do {
    // May deliver fewer bytes than asked for, so a caller that wants them all must call again. A
    // failure also sets the count to 0; only the status tells it from the end of the file.
    n = read(*fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  *count = n < 0 ? 0 : static_cast<std::size_t>(n);
  return n < 0 ? cxStatusErrno() : cxStatusOk();
}

CxStatus CxFileWrite(std::int32_t *fd, const void *data, std::size_t length, std::size_t *count) {
  if (fd == nullptr || data == nullptr || count == nullptr) return cxStatusBadArgument();
  const char *bytes = static_cast<const char *>(data);
  std::size_t done = 0;
  // Each round goes on behind what is already written: if 4 of 10 bytes went out, the next call
  // starts at offset 4 and asks for 6. A length of 0 succeeds without calling write.
  while (done < length) {
    ssize_t n = write(*fd, bytes + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *count = done;
      return cxStatusErrno();
    }
    // Without this exit, done would not grow and the loop could run forever.
    if (n == 0) {
      *count = done;
      return cxStatusError(EIO);
    }
    done += static_cast<std::size_t>(n);
  }
  *count = done;
  return cxStatusOk();
}

CxStatus CxFileSeek(std::int32_t *fd, std::int64_t offset, int whence) {
  if (fd == nullptr) return cxStatusBadArgument();
  return lseek(*fd, static_cast<off_t>(offset), whence) < 0 ? cxStatusErrno() : cxStatusOk();
}

CxStatus CxFileTrunc(std::int32_t *fd) {
  if (fd == nullptr) return cxStatusBadArgument();
  CxStatus result = cxStatusOk();
  // ftruncate does not move the position. If it stayed behind the new end, the next write without
  // O_APPEND would leave a gap of zero bytes at the start.
  if (lseek(*fd, 0, SEEK_SET) < 0) result = cxStatusErrno();
  else if (ftruncate(*fd, 0) != 0) result = cxStatusErrno();
  struct stat st {};
  // Runs even after a failed step, and its own failure replaces the earlier error: a file that
  // still holds bytes reports 22 whatever ftruncate said.
  if (fstat(*fd, &st) != 0) result = cxStatusErrno();
  else if (st.st_size != 0) result = cxStatusBadArgument();
  return result;
}

CxStatus CxFileTruncTo(std::int32_t *fd, std::int64_t size) {
  if (fd == nullptr || size < 0) return cxStatusBadArgument();
  // A size beyond the present end does not fail as such: ftruncate then extends the file with zero
  // bytes.
  if (ftruncate(*fd, static_cast<off_t>(size)) != 0) return cxStatusErrno();
  return lseek(*fd, static_cast<off_t>(size), SEEK_SET) < 0 ? cxStatusErrno() : cxStatusOk();
}

CxStatus CxFileTakeBack(std::int32_t *fd, std::size_t written, std::int64_t *size) {
  if (fd == nullptr || size == nullptr) return cxStatusBadArgument();
  // The position is just behind the bytes written, with or without O_APPEND.
  const off_t end = lseek(*fd, 0, SEEK_CUR);
  struct stat st {};
  if (end < 0 || fstat(*fd, &st) != 0) return cxStatusErrno();
  *size = st.st_size;
  // Fewer bytes before the position than were written means the count does not belong to this file
  // position; the start computed below would be negative.
  if (static_cast<std::uint64_t>(end) < written) return cxStatusBadArgument();
  // Bytes behind them are someone else's record: then nothing is cut.
  if (st.st_size != end) return cxStatusOk();
  // If 30 bytes went behind a file of 100, end and file size are both 130 and the cut goes back to
  // 100. Had another writer made the size 150, the check above would have returned with 150 in
  // size. When the cut reports an error, size keeps the value read before it.
  const std::int64_t begin = static_cast<std::int64_t>(end) - static_cast<std::int64_t>(written);
  CxStatus status = CxFileTruncTo(fd, begin);
  if (cxStatusIsOk(status)) *size = begin;
  return status;
}

CxStatus CxFileGetSize(std::int32_t *fd, std::int64_t *size) {
  if (size == nullptr) return cxStatusBadArgument();
  CxFileStatus status{};
  CxStatus result = CxFileGetStatus(fd, &status);
  if (cxStatusIsOk(result)) *size = status.size;
  return result;
}

namespace {
// The status of a descriptor (name "" and AT_EMPTY_PATH) or of a name. The times are not asked
// for: on file systems with fine-grained time stamps, a query of the change time makes the next
// write store a fresh one, which costs a log record an inode update.
CxStatus fileStatus(int dir, const char *name, int flags, CxFileStatus *status) {
  struct statx sx {};
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_SIZE | STATX_INO | STATX_UID;
  mode_t mode = 0;
  // The same directory, name and flags serve both calls, so the fallback describes the same file.
  // Only ENOSYS, a kernel without statx, leads to it; any other error is the answer for this file
  // and is returned.
  if (statx(dir, name, flags, mask, &sx) == 0) {
    mode = sx.stx_mode;
    status->links = sx.stx_nlink;
    status->size = static_cast<std::int64_t>(sx.stx_size);
    // statx gives the device in two halves. Joined by makedev they have the form of st_dev, so
    // device and inode can be compared whichever call supplied them.
    status->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    status->inode = sx.stx_ino;
    status->owner = sx.stx_uid;
  } else {
    if (errno != ENOSYS) return cxStatusErrno();
    struct stat st {};
    if (fstatat(dir, name, &st, flags) != 0) return cxStatusErrno();
    mode = st.st_mode;
    status->links = static_cast<std::int64_t>(st.st_nlink);
    status->size = st.st_size;
    status->device = st.st_dev;
    status->inode = st.st_ino;
    status->owner = st.st_uid;
  }
  status->type = S_ISREG(mode) ? CX_FILE_REGULAR : S_ISDIR(mode) ? CX_FILE_DIRECTORY : CX_FILE_OTHER;
  // Drops the file type bits and keeps the set-id, sticky and access bits: 0100644 becomes 0644.
  status->permissions = mode & 07777;
  return cxStatusOk();
}
}  // namespace

CxStatus CxFileGetStatus(std::int32_t *fd, CxFileStatus *status) {
  if (fd == nullptr || status == nullptr) return cxStatusBadArgument();
  return fileStatus(*fd, "", AT_EMPTY_PATH, status);
}

CxStatus CxFileNameGetStatus(const char *name, CxFileStatus *status, bool followLinks) {
  char local[CX_FILENAME_LOCAL_SIZE];
  // A NULL name is caught here as well, since CxFileNameLocalize returns 0 for it.
  if (status == nullptr || !localName(name, local)) return cxStatusBadArgument();
  return fileStatus(AT_FDCWD, local, followLinks ? 0 : AT_SYMLINK_NOFOLLOW, status);
}

CxStatus CxFileFlush(std::int32_t *fd) {
  if (fd == nullptr) return cxStatusBadArgument();
  // Waits until the system has passed the file's data and metadata to the storage device, so it
  // can take far longer than a write.
  return fsync(*fd) != 0 ? cxStatusErrno() : cxStatusOk();
}

CxStatus CxFileClose(std::int32_t *fd) {
  if (fd == nullptr) return cxStatusBadArgument();
  // Not repeated on EINTR, unlike the reads and writes: Linux has already released the descriptor
  // by then, and a second close could hit a number that another thread has just been given. For
  // the same reason the handle becomes -1 even on failure.
  int result = close(*fd);
  CxStatus status = result != 0 ? cxStatusErrno() : cxStatusOk();
  *fd = -1;
  return status;
}

CxStatus CxFileNameGetSize(const char *name, std::int64_t *size) {
  if (name == nullptr || size == nullptr) return cxStatusBadArgument();
  struct stat st {};
  if (stat(name, &st) != 0) return cxStatusErrno();
  *size = st.st_size;
  return cxStatusOk();
}

CxStatus CxFileNameRemove(const char *name) {
  char local[CX_FILENAME_LOCAL_SIZE];
  if (!localName(name, local)) return cxStatusBadArgument();
  // The C library's remove also deletes a directory when it is empty, not just files.
  return std::remove(local) != 0 ? cxStatusErrno() : cxStatusOk();
}

CxStatus CxFileNameRename(const char *from, const char *to) {
  char localFrom[CX_FILENAME_LOCAL_SIZE];
  char localTo[CX_FILENAME_LOCAL_SIZE];
  if (!localName(from, localFrom) || !localName(to, localTo)) return cxStatusBadArgument();
  // An existing file at the target name is replaced in one step. A target on another file system
  // fails with EXDEV; nothing is copied.
  return std::rename(localFrom, localTo) != 0 ? cxStatusErrno() : cxStatusOk();
}

CxStatus CxFileNameGetInfo(CxFileInfo *info, const char *name) {
  if (info == nullptr || name == nullptr || name[0] == '\0') return cxStatusBadArgument();
  struct stat st {};
  if (stat(name, &st) != 0) return cxStatusErrno();
  info->size = st.st_size;
  // This is the time of the last inode change (mode, owner, links or content), not the creation
  // time.
  info->changeTime = st.st_ctime;
  info->modifyTime = st.st_mtime;
  info->accessTime = st.st_atime;
  return cxStatusOk();
}
