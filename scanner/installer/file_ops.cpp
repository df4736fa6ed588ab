// Status texts, path names, backups, copies, whole-file content and directory creation.
#include "scanner/installer/file_ops.h"

#include <errno.h>

#include "scanner/installer/file_ops_internal.h"
#include "scanner/installer/installer_limits.h"
#include "scanner/installer/unix/oxa_fs.h"
#include "scanner/installer/unix/oxa_system.h"

namespace oxa {

namespace {

constexpr char kBackupSuffix[] = ".bak";
constexpr char kListSeparator = '|';
// Suffix of the new file that whole-file content is written into before it replaces the old.
constexpr char kNewContentSuffix[] = ".oxanew";

// The n-th backup name of a path: path.bak, then path.bak.1, path.bak.2, ...
std::string backupCandidate(const std::string &path, int n) {
  std::string name = path + kBackupSuffix;
  if (n > 0) name += "." + std::to_string(n);
  return name;
}

// Creates the first free backup name of path for writing; the descriptor, or -1 (errno set).
int createBackupFile(sys::FileSystem &fs, const std::string &path, mode_t mode,
                     std::string *backup) {
  for (int n = 0; n < limits::kBackupNameAttempts; ++n) {
    *backup = backupCandidate(path, n);
    int fd = fs.createFile(*backup, mode, true, nullptr);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Copies the open source into the open destination; 0 or the failing step's code.
int copyOpenFiles(sys::FileSystem &fs, int from, int to) {
  std::vector<char> buffer(limits::kCopyBuffer);
  for (;;) {
    ssize_t n = sys::readSome(from, buffer.data(), buffer.size());
    if (n < 0) return kFileOpCannotRead;
    if (n == 0) return kFileOpOk;
    if (fs.writeAll(to, buffer.data(), static_cast<size_t>(n)) != 0) {
      return writeErrorStatus(errno);
    }
  }
}

// Closes a written file; the copy's code when it already failed, else 0 or 8.
int closeAfter(sys::FileSystem &fs, int fd, int status) {
  int closed = fs.closeWritten(fd);
  if (status != kFileOpOk) return status;
  return closed == 0 ? kFileOpOk : kFileOpCannotClose;
}

}  // namespace

const char *fmErrorToString(int code) {
  static const char *const texts[] = {
      "Ok",
      "Cannot open file for reading",
      "Cannot open file for writing",
      "Cannot create file",
      "Cannot read file",
      "Cannot write file",
      "Cannot write file (out of space)",
      "Access denied",
      "Cannot close file",
      "Cannot rename file",
      "Cannot delete file",
      "Cannot create directory",
      "Cannot remove directory",
      "Cannot change file permissions",
  };
  if (code < 0 || code >= static_cast<int>(sizeof texts / sizeof texts[0])) return "Unknown error";
  return texts[code];
}

int writeErrorStatus(int error) {
  if (error == EACCES || error == EPERM) return kFileOpAccessDenied;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return kFileOpOutOfSpace;
  return kFileOpCannotWrite;
}

std::string getBackupName(const Installer &, const std::string &path) {
  return backupCandidate(path, 0);
}

std::string makeFileName(const std::string &directory, const std::string &name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string makeFileName_new(const std::string &directory, const std::string &name) {
  return name.empty() ? directory : makeFileName(directory, name);
}

bool hasTrailingPathSeparator(const std::string &path) {
  return path.empty() || path.back() == '/';
}

void addToList(std::string &list, const std::string &name) {
  list += kListSeparator;
  list += name;
  list += kListSeparator;
}

bool isInList(const std::string &list, const std::string &name) {
  std::string framed = kListSeparator + name + kListSeparator;
  return list.find(framed) != std::string::npos;
}

int backupFile(Installer &installer, const std::string &path) {
  sys::FileSystem &fs = installer.fs();
  sys::Fd source = sys::openRead(path);
  if (!source.valid()) return kFileOpCannotOpenRead;
  sys::FileInfo info = sys::linkInfo(path);
  std::string backup;
  int fd = createBackupFile(fs, path, info.mode != 0 ? info.mode : kNewFileMode, &backup);
  if (fd < 0) return kFileOpCannotOpenWrite;
  int status = closeAfter(fs, fd, copyOpenFiles(fs, source.get(), fd));
  if (status != kFileOpOk) {
    (void)fs.remove(backup);
    return status;
  }
  installer.logEvent(kEventBackup, path, backup);
  installer.logEvent(kEventCreated, path);
  return kFileOpOk;
}

int moveToBackup(Installer &installer, const std::string &path) {
  if (!installer.backupEnabled()) return kFileOpOk;
  sys::FileInfo info = sys::linkInfo(path);
  if (info.type == sys::FileType::Missing) return kFileOpOk;
  // The run's own file needs no keeping: the rollback deletes or restores it all the same.
  if (installer.ownsFile(path)) return kFileOpOk;
  for (int n = 0; n < limits::kBackupNameAttempts; ++n) {
    std::string backup = backupCandidate(path, n);
    if (installer.fs().renameNoReplace(path, backup) == 0) {
      installer.logEvent(kEventBackup, path, backup);
      return kFileOpOk;
    }
    if (errno != EEXIST) return kFileOpCannotRename;
  }
  return kFileOpCannotRename;
}

int copyFile(Installer &installer, const std::string &source, const std::string &destination) {
  int status = moveToBackup(installer, destination);
  if (status != kFileOpOk) return status;
  sys::Fd from = sys::openRead(source);
  if (!from.valid()) return kFileOpCannotOpenRead;
  sys::FileSystem &fs = installer.fs();
  int fd = fs.createFile(destination, kNewFileMode, false, nullptr);
  if (fd < 0) return kFileOpCannotOpenWrite;
  installer.logEvent(kEventCreated, destination);
  return closeAfter(fs, fd, copyOpenFiles(fs, from.get(), fd));
}

int copyFileContents(sys::FileSystem &fs, const std::string &source, const std::string &destination,
                     mode_t mode) {
  sys::Fd from = sys::openRead(source);
  if (!from.valid()) return kFileOpCannotOpenRead;
  int fd = fs.createFile(destination, mode, false, nullptr);
  if (fd < 0) return kFileOpCannotOpenWrite;
  return closeAfter(fs, fd, copyOpenFiles(fs, from.get(), fd));
}

int changeFileMode(Installer &installer, const std::string &path, mode_t mode) {
  sys::FileInfo old = sys::linkInfo(path);
  if (installer.fs().changeMode(path, mode) != 0) return kFileOpCannotChmod;
  if (old.mode != (mode & 07777)) installer.logModeChange(path, old.mode);
  return kFileOpOk;
}

int writeNewContent(sys::FileSystem &fs, const std::string &path, const std::string &text,
                    mode_t mode, bool keepExistingMode, bool durable) {
  sys::FileInfo old = sys::linkInfo(path);
  if (keepExistingMode && old.type == sys::FileType::Regular) mode = old.mode;
  // Only a file that others may already rely on must survive a crash whole; a new one is synced
  // like the extracted files are: not at all.
  bool sync = durable && old.type != sys::FileType::Missing;
  std::string fresh = path + kNewContentSuffix;
  // A leftover of a run that was killed is ours to replace.
  (void)fs.remove(fresh);
  int fd = fs.createFile(fresh, mode, true, nullptr);
  if (fd < 0) return errno == EACCES ? kFileOpAccessDenied : kFileOpCannotOpenWrite;
  int status = kFileOpOk;
  if (fs.writeAll(fd, text.data(), text.size()) != 0 || (sync && fs.sync(fd) != 0)) {
    status = writeErrorStatus(errno);
  }
  status = closeAfter(fs, fd, status);
  if (status == kFileOpOk && fs.rename(fresh, path) != 0) status = kFileOpCannotRename;
  if (status != kFileOpOk) {
    (void)fs.remove(fresh);
  } else if (sync) {
    // The rename is durable once the directory is.
    (void)sys::syncDirectoryOf(path);
  }
  return status;
}

int replaceFileContent(Installer &installer, const std::string &path, const std::string &text,
                       mode_t mode, bool keepExistingMode, bool *failedInBackup) {
  if (failedInBackup != nullptr) *failedInBackup = false;
  bool existed = sys::linkInfo(path).type != sys::FileType::Missing;
  bool owned = installer.ownsFile(path);
  bool backedUp = false;
  if (existed && installer.backupEnabled() && !owned) {
    int status = backupFile(installer, path);
    if (status != kFileOpOk) {
      if (failedInBackup != nullptr) *failedInBackup = true;
      return status;
    }
    backedUp = true;
  }
  // A file the run made itself goes with any rollback; nothing relies on it yet.
  int status = writeNewContent(installer.fs(), path, text, mode, keepExistingMode, !owned);
  // Without a backup the rollback deletes the file; a failed write left the old one in place.
  if (status == kFileOpOk && !backedUp && !owned) installer.logEvent(kEventCreated, path);
  return status;
}

int createDirectory(const std::string &path, mode_t mode, sys::FileSystem &fs) {
  return fs.makeDirectory(path, mode != 0 ? mode : 0755) == 0 ? 0 : -1;
}

int removeDirectory(const std::string &path, sys::FileSystem &fs) {
  return fs.removeDirectory(path) == 0 ? 0 : -1;
}

int createLevels(Installer &installer, const std::string &path, mode_t mode, bool whole, int *count,
                 KnownDirectories *known) {
  if (count != nullptr) *count = 0;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) {
      if (!whole) break;
      slash = path.size();
    }
    std::string built = path.substr(0, slash);
    at = slash + 1;
    if (built.empty() || (known != nullptr && known->count(built) != 0)) continue;
    sys::FileInfo info = sys::linkInfo(built);
    if (info.type == sys::FileType::Missing) {
      if (createDirectory(built, mode, installer.fs()) != 0) return kFileOpCannotCreateDir;
      installer.logEvent(kEventDirectory, built);
      if (count != nullptr) ++*count;
      info.type = sys::FileType::Directory;
    }
    // A link that another user made (in a directory open to all) must not take the new
    // directories elsewhere; the system's own links (root's, or this user's) are followed.
    if (info.type == sys::FileType::Link && info.owner != 0 &&
        info.owner != sys::effectiveUserId()) {
      return kFileOpCannotCreateDir;
    }
    // A file where a directory must go.
    if (info.type != sys::FileType::Directory && !sys::isDirectory(built)) {
      return kFileOpCannotCreateDir;
    }
    if (known != nullptr && info.type == sys::FileType::Directory) known->insert(built);
  }
  return kFileOpOk;
}

int createPath(Installer &installer, const std::string &path, mode_t mode) {
  return createLevels(installer, path, mode, false, nullptr, nullptr);
}

int createPathNew(Installer &installer, const std::string &path, mode_t mode, int *count) {
  return createLevels(installer, path, mode, true, count, nullptr);
}

int enumerateFiles(const std::string &directory, std::vector<std::string> &names) {
  size_t before = names.size();
  if (!sys::listDirectory(directory, &names)) names.resize(before);
  return static_cast<int>(names.size() - before);
}

}  // namespace oxa
