// The permission modes that the configurator gives the scanner package after an installation
// or update, with single-user mode and the uninstaller directory.
#pragma once

#include <string>
#include <vector>

#include "scanner/config/config_settings.h"
#include "scanner/installer/path_modes.h"

namespace oxaconfig {

// The installer's permission-list record: base, sub-path, mode and scope.
using oxa::PathMode;
using oxa::PathModeList;

// The configurator's own walk of a list: sets the mode of every entry of the wanted scope that
// exists, in list order, without following a link below the entry's base; a failure is printed
// on standard output and the walk goes on.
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
