// The permission modes that the configurator gives the scanner package after an installation
// or update, with single-user mode and the uninstaller directory.
#pragma once

#include <string>
#include <vector>

#include "scanner/config/config_settings.h"

namespace oxaconfig {

// One entry of a permission list: the path base joined with subPath (the base itself when
// subPath is empty), the mode it gets, and the install scope it applies to ("all", "global"
// or "local").
struct PathMode {
  std::string baseDir;
  std::string subPath;
  unsigned mode = 0;
  std::string scope;
};
using PathModeList = std::vector<PathMode>;

// Sets the mode of every entry of the wanted scope that exists, in list order; a failure is
// printed and the walk goes on.
void applyPathModes(const PathModeList &list, bool local);

// The permission list of an update (also of a package-block installation and of a run without
// a mode), or with install the shorter one of a fresh installation.
PathModeList modeList(const Settings &settings, bool install);

// Single-user step, then the update list.
void setUpdateMode(Settings &settings);
// Single-user step, then the install list.
void setInstallMode(Settings &settings);
// Creates <home>/_uninst when missing and gives it its mode.
void setIsmpMode(const Settings &settings);

// Creates a shared directory with every missing level; true when it exists at the end.
[[nodiscard]] bool createDirectoryPath(const std::string &path);

}  // namespace oxaconfig
