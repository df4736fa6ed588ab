// The program-wide names, modes and switches of the scanner-package installer: the layout of the
// package and of an installed home, the modes its directories get, and the switches the command
// line and the single-user flag file set.
#pragma once

#include <sys/types.h>

#include <string>

namespace oxa {

// Version stamp of this installer: build date yy/mm/dd, then the release name.
constexpr char kVersionStamp[] = "12/07/02oxa_2.7.0.2013";

// Package and home layout.
constexpr char kInterp[] = "solaris2-ix86";                               // platform in the package
constexpr char kQbkFileRoot[] = "/kesta/builds/12/OXA/oxa_pkgs/images/";  // + kInterp + "/"
constexpr char kBinDir[] = "bin";
constexpr char kPropertiesDir[] = "properties";
constexpr char kCfgDir[] = "config";
constexpr char kBinPluginsDir[] = "plugins";
constexpr char kBinCustomScannersDir[] = "customscanners";
constexpr char kCfgXssDir[] = "xss";
constexpr char kAuxDirInstall[] = "install";
constexpr char kEtcDir[] = "etc";
constexpr char kOxaCommonDir[] = "OXA";
constexpr char kLogDir[] = "logs";
constexpr char kCacheDir[] = "cache_data";
constexpr char kOxaProps[] = "Oxa.properties";
constexpr char kTraceProps[] = "OxaTrace.properties";
constexpr char kInstallProps[] = "oxa_install.properties";
constexpr char kSingleUserModeFile[] = "SingleUserMode";  // in kCfgDir
constexpr char kZprobcfgExe[] = "bin/zprobcfg";           // relative to a home
constexpr char kZprobfsExe[] = "bin/zprobfs";
constexpr char kTraceFilePathKey[] = "trace_file_path";
constexpr char kOxaFileIndex[] = "OXA_files";
// Tokens replaced in installed files.
constexpr char kTokenOxaDestDir[] = "$(OXA_DestinationDir)";
constexpr char kTokenOxaCfgRoot[] = "$(OXA_ConfigRootDirectory)";
constexpr char kTokenPernithCommonDir[] = "$(PernithCommonDir)";
constexpr char kTokenFileSeparator[] = "$(FileSeparator)";
constexpr char kTokenFscannerMode[] = "$(fscanner_mode)";
// Install-type file.
constexpr char kKeyInstallType[] = "OXA_InstallType";
constexpr char kValueInstallGlobal[] = "global";
constexpr char kValueInstallLocal[] = "local";

// Modes of what the installer makes. Directories that the programs of several users write (the
// logs, the cache, the common log directories, bin/etc) are shared but sticky, so nobody deletes
// another's files; what holds programs that root runs is writable by its owner only.
constexpr mode_t kSharedDirMode = 01777;
constexpr mode_t kSingleUserDirMode = 0755;
constexpr mode_t kProgramDirMode = 0755;
// The mask the installer runs under: never 0, since every file gets its mode when it is made.
constexpr mode_t kDefaultUmask = 022;
// Modes of the files the installer writes itself.
constexpr mode_t kRegistryFileMode = 0644;
constexpr mode_t kIndexFileMode = 0644;
constexpr mode_t kInstallTypeFileMode = 0640;

struct Settings {
  std::string qbkPackage;                          // -s
  std::string fileScannerMode = "provider_cache";  // -f
  mode_t globalFilesUmask = kDefaultUmask;
  mode_t etcDirMode = kSharedDirMode;
  mode_t cacheDirRootMode = kSharedDirMode;
  mode_t commonLogDirMode = kSharedDirMode;
  mode_t logDirMode = kSharedDirMode;
  mode_t pernithCommonDirMode = kSharedDirMode;
  bool applySingleUserMode = false;
  bool createSingleUserModeFile = false;  // -r
  bool localInstall = false;
  bool skipExploiterRegistration = false;  // -n
  bool ignoreNonFatalErrors = false;       // -z after -eeo
  bool ignoreUpdateErrors = false;         // a forced update of a broken installation
  bool forceUpgrade = false;               // the same: the upgrade runs whatever the versions
};

// The settings of this process.
Settings &settings();

// The single-user modes (-r, or a flag file found): the mask 022 and 0755 for the directories that
// are shared otherwise.
void switchOnSingleUserMode();

// The entry-name prefix of the package's members: kQbkFileRoot + kInterp + "/".
std::string packagePrefix();

// Sets the process mask to the installer's mask for its lifetime, then puts the old one back.
class UmaskScope {
 public:
  UmaskScope();
  ~UmaskScope();
  UmaskScope(const UmaskScope &) = delete;
  UmaskScope &operator=(const UmaskScope &) = delete;

 private:
  mode_t old_;
};

}  // namespace oxa
