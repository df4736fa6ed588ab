// The configurator's file steps: the scanner home from the registry, the common directory, the
// properties defaults, the removal script, the control program's trace path and the common log
// directories. Each prints its own one-line messages and returns a status.
#pragma once

#include <string>

#include "scanner/config/config_settings.h"

namespace oxaconfig {

// Sets the home directory from the registry file's OXA_HomeDirectory, or from -h when the key
// or the whole file is missing (a missing registry is not created). 0, or -1 when the file
// cannot be opened.
[[nodiscard]] int readOxaVars(Settings &settings);

// Installs the common-directory file from the package's template when the system has none,
// removes the template, and sets the common directory from pernith_common_dir (the home
// directory when the key is absent). 0, or 1 when the file cannot be opened.
[[nodiscard]] int readLogVars(Settings &settings);

// Writes version, build date and the missing or empty defaults into the scanner properties. 0,
// or 1 when the file cannot be opened or a write fails.
[[nodiscard]] int updateOxaPropsFile(Settings &settings);

// Writes the text into the removal script in place of its common-directory token. 0, or -1.
[[nodiscard]] int updateScripts(const Settings &settings, const std::string &text);

// Tells the scanner's control program where its trace files go, then updates the removal
// script. 0, the script update's result, or the control program's exit status (128 + signal
// when a signal ended it, 127 when it could not be started).
[[nodiscard]] int setLogVars(Settings &settings);

// Creates the common directory and its OXA/logs directory, and in single-user mode the
// scanner's own trace path, with their modes. Whether the common part succeeded.
bool updateCommonTracePath(const Settings &settings, const std::string &home);

}  // namespace oxaconfig
