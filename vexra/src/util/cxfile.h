// Files, file names, paths and directories of the logging library's system layer.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "vexra/src/util/cx_limits.h"
#include "vexra/src/util/cxstatus.h"

// Status of a named file, times in seconds since 1970-01-01 UTC.
struct CxFileInfo {
  std::int64_t size;
  std::int64_t changeTime;
  std::int64_t modifyTime;
  std::int64_t accessTime;
};

// What a file is, how many names it has (0 once every name was removed), its size, which file
// it is (device and inode: two names of one file give the same pair), its owner's user id and
// its permission bits (07777).
enum CxFileType { CX_FILE_REGULAR, CX_FILE_DIRECTORY, CX_FILE_OTHER };
struct CxFileStatus {
  CxFileType type;
  std::int64_t links;
  std::int64_t size;
  std::uint64_t device;
  std::uint64_t inode;
  std::uint32_t owner;
  std::uint32_t permissions;
};

// A watch of an open file's name: it tells, without a look-up of the name, whether the name may
// have stopped standing for the file (renamed, removed, replaced). fd and wd are -1 while there is
// no watch; a record of all zero bytes must be given -1 in both before its first use.
struct CxWatchRing;
struct CxFileWatch {
  std::int32_t fd;
  std::int32_t wd;
  std::uint32_t forks;  // the process's fork count when the watch was made
  CxWatchRing *ring;    // shows an event without a system call; NULL where it cannot be had
};
// Watches the file at name, which the caller has just opened (it must still check that the name
// stands for its file: the name may have changed between the open and the watch).
CxStatus CxFileWatchStart(CxFileWatch *watch, const char *name);
// 0 nothing happened to the watched file since the start or the last call; 1 something may have
// (the name must be looked up); -1 the watch cannot tell (none, or made before a fork).
int CxFileWatchChanged(CxFileWatch *watch);
void CxFileWatchStop(CxFileWatch *watch);

// A normalised path ('/' separators) held by value.
struct CxFilePath {
  char path[CX_FILEPATH_SIZE];
  std::int32_t length;         // index of the NUL; -1 when no valid path is held
  std::int32_t lastSeparator;  // index of the last '/', -1 when none
};

// Directories (the handle is NULL while closed).
CxStatus CxDirectoryOpen(DIR **dir, const char *path);
// The next entry's name into name (size bytes, always terminated, cut to size - 1 bytes); the end
// of the directory is a success with an empty name.
CxStatus CxDirectoryGetNext(DIR **dir, char *name, std::size_t size);
CxStatus CxDirectoryClose(DIR **dir);

// Files (the handle is -1 while closed). Names are localised first.
CxStatus CxFileOpen(std::int32_t *fd, const char *name, int flags);
CxStatus CxFileOpenMode(std::int32_t *fd, const char *name, int flags, mode_t mode);
// Opens a file that outside input may name for reading: without blocking (a FIFO does not hang),
// a regular file only (code EINVAL otherwise), at most maxBytes long (code EFBIG otherwise);
// links are followed.
CxStatus CxFileOpenToRead(std::int32_t *fd, const char *name, std::uint64_t maxBytes);
// One read (repeated only when interrupted); count 0 at the end of the file.
CxStatus CxFileRead(std::int32_t *fd, void *buffer, std::size_t size, std::size_t *count);
// Writes all of the data, going on after short writes and interruptions; count is what was
// written, also when it fails part-way (a write that makes no progress fails with EIO).
CxStatus CxFileWrite(std::int32_t *fd, const void *data, std::size_t length, std::size_t *count);
CxStatus CxFileSeek(std::int32_t *fd, std::int64_t offset, int whence);
// Empties the file and leaves the position at 0; 22 when it is not empty afterwards.
CxStatus CxFileTrunc(std::int32_t *fd);
// Cuts the file back to size bytes and leaves the position there.
CxStatus CxFileTruncTo(std::int32_t *fd, std::int64_t size);
// Takes back the written bytes that a write failing part-way left: when they still end the file,
// it is cut back to where they began (nothing is cut when bytes were written behind them). size
// receives the file's size afterwards.
CxStatus CxFileTakeBack(std::int32_t *fd, std::size_t written, std::int64_t *size);
CxStatus CxFileGetSize(std::int32_t *fd, std::int64_t *size);
CxStatus CxFileGetStatus(std::int32_t *fd, CxFileStatus *status);
CxStatus CxFileFlush(std::int32_t *fd);
CxStatus CxFileClose(std::int32_t *fd);
CxStatus CxFileNameGetSize(const char *name, std::int64_t *size);
// The status of the file a name stands for; a symbolic link is described itself unless
// followLinks is set.
CxStatus CxFileNameGetStatus(const char *name, CxFileStatus *status, bool followLinks = false);
CxStatus CxFileNameRemove(const char *name);
CxStatus CxFileNameRename(const char *from, const char *to);
CxStatus CxFileNameGetInfo(CxFileInfo *info, const char *name);
// Copies the name into target (size bytes) with '/' for every backslash: 1, or 0 for a NULL
// pointer, a size of 0 or a name that does not fit.
int CxFileNameLocalize(const char *source, char *target, std::size_t size);
// Copies at most size bytes (strncpy) and turns the backslashes among them into '/': 1, or 0.
int CxFileNameGetNative(const char *source, char *target, std::size_t size);

// Paths.
int CxInitFilePath(CxFilePath *path, const char *text);
// 0 a directory, 20 something else, the error number when its status cannot be read, 22 bad record.
std::int32_t CxFilePathIsDir(const CxFilePath *path);
std::int32_t CxFilePathExists(const CxFilePath *path);
int CxFilePathParent(const CxFilePath *path, CxFilePath *parent);
// Creates the directory and its missing parents, each with the mode; 0 when it exists afterwards.
std::int32_t CxFilePathMkdirs(const CxFilePath *path, mode_t mode);
