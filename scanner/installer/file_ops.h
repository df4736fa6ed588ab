// The file operations of the scanner-package tools. Every change goes through the Installer's
// file system and is recorded in its event log, so that a rollback restores the tree and a commit
// removes the backups. Operations return FileOpStatus codes and print nothing, except the delete
// operations, which log each path they delete.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "scanner/installer/installer.h"
#include "scanner/installer/unix/oxa_fs.h"

namespace oxa {

class ZipFile;
struct ZipEntry;

enum FileOpStatus : int {
  kFileOpOk = 0,
  kFileOpCannotOpenRead = 1,
  kFileOpCannotOpenWrite = 2,
  kFileOpCannotCreate = 3,
  kFileOpCannotRead = 4,
  kFileOpCannotWrite = 5,
  kFileOpOutOfSpace = 6,
  kFileOpAccessDenied = 7,
  kFileOpCannotClose = 8,
  kFileOpCannotRename = 9,
  kFileOpCannotDelete = 10,
  kFileOpCannotCreateDir = 11,
  kFileOpCannotRemoveDir = 12,
  kFileOpCannotChmod = 13,
};

// Mode of a file created without a mode of its own.
constexpr mode_t kNewFileMode = 0644;

// "Ok", "Cannot open file for reading", ... for codes 0 to 13; "Unknown error" for any other.
const char *fmErrorToString(int code);
// A failed write by its system error: access refused 7, no space (or file too large) 6, else 5.
int writeErrorStatus(int error);

// Names.
// The backup name of a path: path + ".bak".
std::string getBackupName(const Installer &installer, const std::string &path);
// directory + "/" (unless it already ends with one) + name; an empty directory gives "/" + name.
std::string makeFileName(const std::string &directory, const std::string &name);
// As makeFileName, but an empty name gives the directory unchanged.
std::string makeFileName_new(const std::string &directory, const std::string &name);
// True when the last "/" is the last character, or the path is empty.
bool hasTrailingPathSeparator(const std::string &path);
// List text: names framed by "|" on both sides (|a||b|).
void addToList(std::string &list, const std::string &name);
bool isInList(const std::string &list, const std::string &name);

// Backups and copies.
// Copies the file to a backup name of its own and records B(path), then C(path), once the copy is
// complete (a rollback deletes what replaced the file, then puts the copy back). 0 or the copy's
// code; a partial backup is deleted.
[[nodiscard]] int backupFile(Installer &installer, const std::string &path);
// When backups are on and the file exists and is not the run's own: renames it to a backup name
// that no file holds yet and records B(path). A directory is moved aside whole (a commit deletes
// it with its content). 0 (also when there was nothing to keep), 9.
[[nodiscard]] int moveToBackup(Installer &installer, const std::string &path);
// moveToBackup(destination), then a copy of the content into a new destination (mode 0644),
// recorded C(destination) as soon as it is opened.
[[nodiscard]] int copyFile(Installer &installer, const std::string &source,
                           const std::string &destination);
// Copies source's content into destination (created with mode, or truncated); nothing recorded.
[[nodiscard]] int copyFileContents(sys::FileSystem &fs, const std::string &source,
                                   const std::string &destination, mode_t mode = kNewFileMode);
// Sets the permission bits (never through a link); recorded M with the old bits, so a rollback
// puts them back. 0 or 13.
[[nodiscard]] int changeFileMode(Installer &installer, const std::string &path, mode_t mode);

// Whole-file content: the text goes into a new file beside path, which is renamed over it, so
// that a failure leaves the old file whole; when it replaces a file and durable is set, the new
// file and the directory are synced, so that a crash leaves the old content or the new. The new
// file gets mode, or with keepExistingMode the mode of a file already there. Nothing recorded;
// 0, 2, 5, 6, 7, 8 or 9.
[[nodiscard]] int writeNewContent(sys::FileSystem &fs, const std::string &path,
                                  const std::string &text, mode_t mode,
                                  bool keepExistingMode = false, bool durable = true);
// writeNewContent under the event log: an existing file is first kept by backupFile (when
// backups are on and the file is not the run's own); a file without a backup is recorded
// C(path). *failedInBackup (when given) tells whether a failure came from the backup.
[[nodiscard]] int replaceFileContent(Installer &installer, const std::string &path,
                                     const std::string &text, mode_t mode,
                                     bool keepExistingMode = false, bool *failedInBackup = nullptr);

// Directories.
// One directory with exactly mode (0: 0755); 0, or -1. Not recorded.
[[nodiscard]] int createDirectory(const std::string &path, mode_t mode,
                                  sys::FileSystem &fs = sys::systemFileSystem());
// Removes one empty directory; 0, or -1. Not recorded.
[[nodiscard]] int removeDirectory(const std::string &path,
                                  sys::FileSystem &fs = sys::systemFileSystem());
// Creates every missing directory of path up to its last "/", each recorded D; 0, or 11 (also
// when something other than a directory stands where one must be).
[[nodiscard]] int createPath(Installer &installer, const std::string &path, mode_t mode);
// As createPath, also creating the text after the last "/"; *count (when given) is the number
// of directories created.
[[nodiscard]] int createPathNew(Installer &installer, const std::string &path, mode_t mode,
                                int *count);
// Appends the names of a directory's entries (without "." and "..") in directory order; the
// number appended (0 when the directory cannot be opened).
int enumerateFiles(const std::string &directory, std::vector<std::string> &names);

// Extraction.
// Writes one member to path with exactly mode (0: 0644): moveToBackup, a new file recorded C
// once it is opened (never through a link), the member's bytes checked against its size and
// CRC-32. 0, 1 (no stream), 2, 4 (damaged member), 5, 6, 7, 8, 9.
[[nodiscard]] int extractFile(Installer &installer, const ZipFile &zip, const ZipEntry &entry,
                              const std::string &path, mode_t mode);
// Extracts every member whose name starts with prefix (and is not in the exclusion list) into
// target, in archive order: a name ending in "/" becomes a directory, any other a file, each
// with mode and the missing directories above it. A name whose rest after the prefix holds a
// NUL or a "." or ".." component, or that would be written through a link below target, fails
// with 7. Each written file's path is appended to listOut. 0 or the first failing code; what was
// done before a failure stays recorded for the caller's rollback.
[[nodiscard]] int extractFiles(Installer &installer, const ZipFile &zip, const std::string &prefix,
                               const std::string &target, mode_t mode,
                               const std::string *exclusions, std::vector<std::string> *listOut);

// Deletion (not recorded: what is deleted is not brought back).
// Logs "DEL: " and the path, removes the file (or an empty directory); 0, or -1.
int deleteFile(const std::string &path, sys::FileSystem &fs = sys::systemFileSystem());
// Deletes a directory's entries (sub-trees too when recursive) and, unless keepDir, the
// directory itself, logging "RMDIR: " for each removed directory (and "DEL: " for each other
// entry) when logDeletions. Works through directory descriptors without following links, so a
// link is deleted, never what it points to; path itself must not be a link. True when
// everything asked was deleted.
bool deleteTree(const std::string &path, bool recursive, bool keepDir,
                sys::FileSystem &fs = sys::systemFileSystem(), bool logDeletions = true);

}  // namespace oxa
