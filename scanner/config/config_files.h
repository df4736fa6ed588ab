// The configurator's file utilities: opening files for editing, copying, replacing a text in a
// file with a backup, joining paths, creating and emptying directory trees, changing modes.
#pragma once

#include <sys/types.h>

#include <string>

#include "scanner/config/config_limits.h"
#include "scanner/config/unix/config_os.h"
#include "scanner/features/feature_file.h"
#include "scanner/installer/file_ops.h"

namespace oxaconfig {

// The directory, a "/" unless it ends with one, and the name; makeFileName_new gives the
// directory alone for an empty name. The same joins as the installer's.
using oxa::makeFileName;
using oxa::makeFileName_new;

// Opens the file for reading and writing: a missing file is created empty with the mode (by
// default private to its owner), an existing one must be writable. Invalid on failure.
[[nodiscard]] os::Fd openFile(const char *path, mode_t creationMode = kNewEditFileMode);
// 0 when the access is allowed, else -1; how is 0 (existence), 2 (writing) or another access
// mode of the system.
[[nodiscard]] int checkAccess(const char *path, int how);
// The system's open.
[[nodiscard]] os::Fd openBinFile(const char *path, int flags, mode_t mode);

// copyFile's results.
constexpr int kCopyOk = 0;
constexpr int kCopyOpenFailed = -1;
constexpr int kCopyReadFailed = -2;
constexpr int kCopyWriteFailed = -3;
constexpr int kCopyNoPath = -4;

// Copies the source to the destination, which is created or truncated with the mode. The
// source is opened first: when it cannot be read the destination is not touched.
[[nodiscard]] int copyFile(const char *source, const char *destination, mode_t mode);

// Writes the text as the whole content of the file with the mode: into a new file that is
// synced and renamed over the path, so that a failure leaves nothing half written. False on any
// failure.
[[nodiscard]] bool writeNewFile(const char *path, const std::string &text, mode_t mode);

// The text with the first, or every, occurrence of the pattern replaced; after a replacement the
// search goes on behind the inserted text. The pattern is not empty.
std::string replaceSubstring(const char *text, const char *pattern, const char *replacement,
                             bool all);

// Replaces every occurrence of the pattern in every line of the file, keeping its mode. The
// file is renamed to its backup and written anew from it; on any failure the backup is put back
// and -1 returned, on success it is removed and 0 returned. Prints its failures.
[[nodiscard]] int replaceInFile(const char *path, const char *pattern, const char *replacement,
                                oxa::sys::FileSystem &fs = oxa::sys::systemFileSystem());

// Removes the entries of the directory (those of its sub-directories too when recursing), and
// the directory itself unless keepDirectories; with keepDirectories every directory stays and
// only the other entries go (without recursion an empty sub-directory goes too). A link is
// removed, never followed. Prints nothing; true when every removal succeeded.
[[nodiscard]] bool deleteTree(const char *path, bool recurse, bool keepDirectories);

// Creates every missing level of the path with exactly the mode (0 stands for 0777); *created
// (when given) counts them. True when the whole path exists at the end; the empty path is true.
[[nodiscard]] bool createPathNew(const char *path, mode_t mode, int *created);
// The same walk, creating only the levels that a "/" follows.
[[nodiscard]] bool createPath(const char *path, mode_t mode);
[[nodiscard]] bool changeFileMode(const char *path, mode_t mode);

// Moves a file or directory tree to the path that replacing the first occurrence of oldText by
// newText in its absolute path gives: copies, gives the copies their modes and removes the
// sources. 0, or -1 for a failure (the result of the last entry moved for a directory). Prints
// its failures.
[[nodiscard]] int moveDir(const Features::File &source, const char *oldText, const char *newText);

}  // namespace oxaconfig
