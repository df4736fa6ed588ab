// File operations of the system layer that never follow symbolic links and never block on
// special files.
#include "vexra/src/util/cxfile_nofollow.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// With O_NOFOLLOW the open fails on a link instead of entering its target, and O_DIRECTORY makes
// it fail on anything else that is not a directory.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

CxEntryType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return CX_ENTRY_REGULAR;
  if (S_ISDIR(mode)) return CX_ENTRY_DIRECTORY;
  if (S_ISLNK(mode)) return CX_ENTRY_LINK;
  return CX_ENTRY_OTHER;
}

// The values are matched by position, so they must keep the field order of CxFileInfo, where the
// change time comes before the modify time.
CxFileInfo infoOf(const struct stat &st) {
  return CxFileInfo{st.st_size, st.st_ctime, st.st_mtime, st.st_atime};
}

int openRetrying(int dirfd, const char *name, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(dirfd, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the localised name and keeps it only when it is a regular file.
CxStatus openRegular(std::int32_t *fd, const char *name, int flags, mode_t mode) {
  if (fd == nullptr) return cxStatusBadArgument();
  *fd = -1;
  char local[CX_FILENAME_LOCAL_SIZE];
  if (CxFileNameLocalize(name, local, sizeof local) != 1 || local[0] == '\0')
    return cxStatusBadArgument();
  // O_NOFOLLOW covers the last component only; links among the directories before it are still
  // followed. O_NONBLOCK keeps the open of a FIFO from waiting for its other end.
  int opened = openRetrying(AT_FDCWD, local, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (opened < 0) return cxStatusErrno();
  struct stat st {};
  CxStatus status = cxStatusOk();
  if (fstat(opened, &st) != 0) status = cxStatusErrno();
  else if (!S_ISREG(st.st_mode)) status = cxStatusBadArgument();
  if (!cxStatusIsOk(status)) {
    close(opened);
    return status;
  }
  // Regular files never block; later reads and writes behave as usual without the flag.
  int current = fcntl(opened, F_GETFL);
  if (current >= 0) fcntl(opened, F_SETFL, current & ~O_NONBLOCK);
  *fd = opened;
  return cxStatusOk();
}

// Walks the open directory (taken over and closed here).
void walk(int dirfd, const std::string &prefix, int depthLeft, const CxWalkVisitor &visit) {
  // On success the stream owns dirfd and closedir closes it; on failure it is still ours to close.
  // The number stays usable for the calls relative to it while the stream is open.
  DIR *dir = fdopendir(dirfd);
  if (dir == nullptr) {
    close(dirfd);
    return;
  }
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(dir);
    if (entry == nullptr) break;
    const char *name = entry->d_name;
    // Following these would walk the same directory again or climb out of it.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = prefix.empty() ? std::string(name) : prefix + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      // With maxDepth 2, the file a/b is visited, but the directory a/c is not entered, so a/c/d
      // is not seen.
      if (depthLeft <= 1) continue;
      // Opened without following links although the type was just checked: the name may have
      // become a link since. Each level keeps its descriptor open during the recursion, so the
      // depth also bounds how many are in use.
      int child = openRetrying(dirfd, name, kDirFlags, 0);
      if (child >= 0) walk(child, path, depthLeft - 1, visit);
      continue;
    }
    visit(path.c_str(), infoOf(st), typeOf(st.st_mode));
  }
  closedir(dir);
}

}  // namespace

CxStatus CxFileNameGetLinkInfo(CxFileInfo *info, CxEntryType *type, const char *name) {
  if (info == nullptr || type == nullptr || name == nullptr || name[0] == '\0')
    return cxStatusBadArgument();
  struct stat st {};
  if (lstat(name, &st) != 0) return cxStatusErrno();
  *info = infoOf(st);
  *type = typeOf(st.st_mode);
  return cxStatusOk();
}

CxStatus CxFileOpenRegular(std::int32_t *fd, const char *name) {
  return openRegular(fd, name, O_RDONLY, 0);
}

CxStatus CxFileCreateRegular(std::int32_t *fd, const char *name, mode_t mode) {
  // O_TRUNC is left out because the open itself would then empty the file before its type is
  // checked.
  CxStatus status = openRegular(fd, name, O_RDWR | O_CREAT, mode);
  if (!cxStatusIsOk(status)) return status;
  // Emptied only once it is known to be a regular file of its own.
  status = CxFileTrunc(fd);
  if (!cxStatusIsOk(status)) CxFileClose(fd);
  return status;
}

CxStatus CxDirectoryWalkNoFollow(const char *directory, int maxDepth, const CxWalkVisitor &visit) {
  if (directory == nullptr || directory[0] == '\0' || maxDepth < 1 || !visit)
    return cxStatusBadArgument();
  int top = openRetrying(AT_FDCWD, directory, kDirFlags, 0);
  if (top < 0) return cxStatusErrno();
  // Success means only that the top directory could be opened; what was skipped below it is not
  // reported.
  walk(top, std::string(), maxDepth, visit);
  return cxStatusOk();
}

CxStatus CxFileRemoveBelow(const char *directory, const char *relativePath) {
  if (directory == nullptr || directory[0] == '\0' || relativePath == nullptr)
    return cxStatusBadArgument();
  int dirfd = openRetrying(AT_FDCWD, directory, kDirFlags, 0);
  if (dirfd < 0) return cxStatusErrno();
  std::string rest = relativePath;
  CxStatus status = cxStatusOk();
  for (;;) {
    std::size_t slash = rest.find('/');
    std::string part = rest.substr(0, slash);
    // An empty part arises from a leading, trailing or doubled slash and from an empty path.
    // Refusing it together with the dot names keeps every step going strictly downwards.
    if (part.empty() || part == "." || part == "..") {
      status = cxStatusBadArgument();
      break;
    }
    // For "logs/x.txt" the first round opens "logs" and leaves "x.txt"; the second finds no slash
    // and removes that name relative to the open directory.
    if (slash == std::string::npos) {
      struct stat st {};
      if (fstatat(dirfd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) status = cxStatusErrno();
      else if (!S_ISREG(st.st_mode)) status = cxStatusBadArgument();
      else if (unlinkat(dirfd, part.c_str(), 0) != 0) status = cxStatusErrno();
      break;
    }
    int next = openRetrying(dirfd, part.c_str(), kDirFlags, 0);
    if (next < 0) {
      status = cxStatusErrno();
      break;
    }
    // The parent can be closed only now, since the child was opened relative to it. One directory
    // is held from round to round, and the close after the loop releases the last.
    close(dirfd);
    dirfd = next;
    rest.erase(0, slash + 1);
  }
  close(dirfd);
  return status;
}
