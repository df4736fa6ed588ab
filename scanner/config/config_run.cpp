// The configurator's run: the options, the registry, then one mode of install, upgrade or
// package block (or none), the uninstaller directory, and the common trace path.
#include "scanner/config/config_run.h"

#include <stdio.h>

#include "scanner/config/config_files.h"
#include "scanner/config/config_modes.h"
#include "scanner/config/config_settings.h"
#include "scanner/config/config_steps.h"

namespace oxaconfig {

namespace {

// The common directory when readLogVars found it, else the empty text for the script token.
std::string scriptText(const Settings &s, int logVars) {
  return logVars == 0 ? s.pernithCommonDir.value_or("") : std::string();
}

int upgrade(Settings &s) {
  if (updateOxaPropsFile(s) == 0) {
    // Only the files directly in the cache go; the directory and its sub-directories stay.
    (void)deleteTree(makeFileName(s.oxaHomeDirectory, oxa::kCacheDir).c_str(), false, true);
  }
  int logVars = readLogVars(s);
  int result = updateScripts(s, scriptText(s, logVars));
  if (result == 0) setUpdateMode(s);
  return result;
}

int install(Settings &s) {
  int result = readLogVars(s);
  if (result == 0) result = setLogVars(s);
  if (result == 0) setInstallMode(s);
  return result;
}

int packageBlock(Settings &s) {
  int logVars = readLogVars(s);
  int result = updateScripts(s, scriptText(s, logVars));
  if (result == 0) setUpdateMode(s);
  return result;
}

}  // namespace

int runConfigurator(int argc, const char *const *argv) {
  Settings s;
  int result = initArgs(argc, argv, s);
  if (result != 0) return result;
  result = readOxaVars(s);
  if (result != 0) return result;

  if (!s.oxaInstall && !s.oxaUpgrade && !s.oxaQbkInstall) {
    // Without a mode the common directory is not read, and -p is not honoured.
    setUpdateMode(s);
    (void)updateCommonTracePath(s, s.oxaHomeDirectory);
    return 0;
  }
  if (s.oxaUpgrade) {
    result = upgrade(s);
  } else if (s.oxaInstall) {
    result = install(s);
  } else {
    result = packageBlock(s);
  }
  if (s.oxaIsmpInstall) setIsmpMode(s);
  if (result == 0) (void)updateCommonTracePath(s, s.oxaHomeDirectory);
  return result;
}

}  // namespace oxaconfig
