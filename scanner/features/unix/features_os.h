// The system calls of the configurator's class library: path tests, directory creation and
// listing, renames and removals, over narrow (byte) paths.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace Features::os {

// What the class library asks of a path's status.
struct PathStatus {
  bool isDirectory = false;
  bool isSymbolicLink = false;
  int64_t size = 0;
  int64_t accessTime = 0;
};

enum class Access { kExists, kRead, kWrite };

// The system's access test of the path for the real user.
[[nodiscard]] bool canAccess(const char *path, Access how);
// The status of the path, following a final link when follow is true.
[[nodiscard]] bool pathStatus(const char *path, bool follow, PathStatus *status);
// One directory with the mode, under the process umask.
[[nodiscard]] bool makeDirectory(const char *path, mode_t mode);
[[nodiscard]] bool renamePath(const char *from, const char *to);
[[nodiscard]] bool removeFile(const char *path);
[[nodiscard]] bool removeDirectory(const char *path);
// Appends the names of the directory's entries but "." and ".." in the system's order; false
// (names unchanged) when the directory cannot be read.
[[nodiscard]] bool listDirectory(const char *path, std::vector<std::string> *names);
// Appends the names of the entries of an open directory stream but "." and ".."; false when
// reading failed part way (what was read is appended all the same).
[[nodiscard]] bool readNames(DIR *dir, std::vector<std::string> *names);
// The working directory, however long.
[[nodiscard]] bool workingDirectory(std::string *path);

}  // namespace Features::os
