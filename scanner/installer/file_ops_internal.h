// What the file operations share among their source files.
#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_set>

#include "scanner/installer/installer.h"

namespace oxa {

// Directories known to exist as real directories (never links), so that a walk over many paths
// of one tree asks the system about each level once.
using KnownDirectories = std::unordered_set<std::string>;

// Creates the missing directories among the prefixes of path that end before each "/" (and path
// itself when whole), each recorded D; *count (when given) counts them. known (when given) is
// consulted and filled. 0 or 11.
int createLevels(Installer &installer, const std::string &path, mode_t mode, bool whole, int *count,
                 KnownDirectories *known);

}  // namespace oxa
