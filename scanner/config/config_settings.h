// What one run of the configurator knows: its options, what its steps found, and the directory
// modes that single-user mode changes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "scanner/config/config_limits.h"
#include "scanner/installer/settings.h"

namespace oxaconfig {

struct Settings {
  // From the command line; a text option that was not given has no value.
  std::optional<std::string> oxaRegistryFileName;      // -c
  std::optional<std::string> oxaDestinationDirectory;  // -h
  std::optional<std::string> logPropertiesFileName;    // -l
  std::optional<std::string> oxaVersionStr;            // -v
  std::optional<std::string> oxaBuildDateStr;          // -b
  bool oxaInstall = false;                             // -i true
  bool oxaUpgrade = false;                             // -u true
  bool oxaQbkInstall = false;                          // -s true
  bool oxaIsmpInstall = false;                         // -p true
  // -r true, and then the flag file of the scanner home.
  bool oxaSingleUserMode = false;

  // Found by the steps.
  std::string oxaHomeDirectory;
  // Unset until the common-directory file has been read.
  std::optional<std::string> pernithCommonDir;
  std::string oxaPropsFileName;
  std::string oxaCacheDir;

  // Directory modes; single-user mode makes them private. (Modes are set exactly, so no umask
  // has to be changed around them.)
  mode_t CacheDirMode = oxa::kSharedDirMode;
  mode_t EtcDirMode = oxa::kSharedDirMode;
  mode_t LogDirMode = oxa::kSharedDirMode;
  mode_t CommonLogDirMode = oxa::kSharedDirMode;

  // The common directory when it is known and not empty.
  const std::string *knownCommonDir() const {
    return pernithCommonDir && !pernithCommonDir->empty() ? &*pernithCommonDir : nullptr;
  }
};

// Reads the options into settings; the number of the required options -c, -h, -l and -v that
// were not given (each counted once), or 1 without any argument.
[[nodiscard]] int initArgs(int argc, const char *const *argv, Settings &settings);

}  // namespace oxaconfig
