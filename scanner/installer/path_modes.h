// The permission modes of an installed scanner home and of the registry, from one fixed list.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "scanner/installer/unix/oxa_fs.h"

namespace oxa {

// One path (a base directory and a path below it, "" for the base itself), the mode it must have
// and the installations it applies to: "all", "global" (shared only) or "local" (per-user only).
struct PathMode {
  PathMode() = default;
  PathMode(std::string base, std::string sub, mode_t bits, std::string appliesTo)
      : baseDir(std::move(base)),
        subPath(std::move(sub)),
        mode(bits),
        scope(std::move(appliesTo)) {}
  std::string baseDir;
  std::string subPath;
  mode_t mode = 0;
  std::string scope;
};

using PathModeList = std::vector<PathMode>;

// Sets the mode of every entry whose scope fits (local: per-user installation), in list order; a
// missing path is skipped silently, a link is never followed, a refused change is logged
// ("Unable to change permissions to '<path>' file/directory") and skipped.
void applyPathModes(const PathModeList &list, bool local,
                    sys::FileSystem &fs = sys::systemFileSystem());

// The list for an installed home and the registry directory, with the program's current modes.
// includeHome: the home itself gets 0755 (a new home, or single-user mode on a shared one).
PathModeList installPathModes(const std::string &home, const std::string &registryDir,
                              bool includeHome);

}  // namespace oxa
