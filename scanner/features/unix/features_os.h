// The system calls of the configurator's class library that the scanner tools' shared platform
// layer (scanner/installer/unix) has no twin of: the access test, the status that follows a
// link, directory creation under the umask, and the working directory.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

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
// The working directory, however long.
[[nodiscard]] bool workingDirectory(std::string *path);

}  // namespace Features::os
