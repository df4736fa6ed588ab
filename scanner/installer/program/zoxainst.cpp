// zoxainst: installs, upgrades, removes or reports the scanner package, each change as one
// transaction that is committed on success and rolled back on failure.
#include <locale.h>

#include "scanner/installer/extraction.h"
#include "scanner/installer/file_ops.h"
#include "scanner/installer/install_fresh.h"
#include "scanner/installer/install_update.h"
#include "scanner/installer/installer.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/path_modes.h"
#include "scanner/installer/program/command_line.h"
#include "scanner/installer/scanner_control.h"
#include "scanner/installer/settings.h"
#include "scanner/installer/uninstall.h"
#include "scanner/installer/unix/oxa_system.h"
#include "sysroot/sysroot.h"

namespace oxa {
namespace {

constexpr char kDefaultInstallDir[] = "/opt/pernith/oxa";
constexpr char kPerUserInstallDir[] = "pernith/oxa";
constexpr char kProbeFile[] = "$_OXA_$";
// Registry check results beyond those of loadOxaIniFromFile.
constexpr int kHomeNotWritable = 5;
constexpr int kControlProgramMissing = 6;
// A registered home that the run refuses to touch (it ends with exit status 1).
constexpr int kHomeRefused = -1;

std::string getDefaultInstallDir(bool local) {
  std::string dir = qor::sysrootPath(kDefaultInstallDir);
  if (!local) return dir;
  std::string home = getHomeDir();
  if (home.empty()) {
    logLine("*** Error: cannot retrieve home directory for current user.");
    return dir;
  }
  return makeFileName(home, kPerUserInstallDir);
}

void displayInstallInfo(bool local) {
  std::string path = getOxaIniFilename(local);
  logLine("INI file = " + path);
  OxaIni ini;
  if (loadOxaIniFromFile(path, &ini) != 0) {
    logLine("Not installed");
    return;
  }
  logLine("Install dir = " + ini.homeDir);
  logLine("Install version = " + getVersionString(ini.version));
  logLine("Exploiter list = " + ini.exploiters);
}

int queryInfo() {
  logLine(std::string("OXA installer version: ") + kVersionStamp);
  logLine(std::string("Default install type: ") + getInstallTypeName(!isUserAdministrator()));
  logLine("Pernith common dir = " + getPernithCommonDir());
  logLine("\nStatus of shared (global) installation:");
  displayInstallInfo(false);
  logLine("\nStatus of installation for current user:");
  displayInstallInfo(true);
  return 0;
}

// The package's version and build date from the version stamp.
void stampInto(OxaIni *ini) {
  ini->version = OxaVersion();
  int32_t defaults[] = {2, 1, 0, 0};
  for (int i = 0; i < 4; ++i) ini->version.parts[i] = defaults[i];
  std::string stamp = kVersionStamp;
  size_t underscore = stamp.find('_');
  OxaVersion parsed;
  if (underscore != std::string::npos && stamp.find('.', underscore) != std::string::npos &&
      parseVersionString(stamp.c_str() + underscore + 1, &parsed) == 0 && parsed.parts[0] >= 1) {
    ini->version = parsed;
    ini->version.parts[4] = 0;
  }
  if (stamp.size() >= 10 && stamp[2] == '/' && stamp[5] == '/') ini->buildDate = stamp.substr(0, 8);
}

// Refuses a value that would be pasted into scripts and properties with characters of its own.
bool checkPathValue(const char *what, const std::string &value) {
  if (isSafePathValue(value)) return true;
  logLine(std::string("*** Error: ") + what + " holds characters that are not allowed: '" + value +
          "'");
  return false;
}

// The registered home is where an update extracts the package and what its scripts are given:
// an empty one (or "/") would put the package's directories at the root of the system.
bool checkRegisteredHome(const std::string &home) {
  if (home.find_first_not_of('/') == std::string::npos) {
    logLine("*** Error: the registered OXA home is not a directory of its own: '" + home + "'");
    return false;
  }
  return checkPathValue("the registered OXA home", home);
}

// The registry check: 0 a usable registered installation, else why not (1 to 3 from the
// reader, 5 its home is not writable, 6 its control program is missing or empty), or
// kHomeRefused for a registered home that nothing may be done in.
int checkRegistry(OxaIni *existing) {
  std::string path = getOxaIniFilename(settings().localInstall);
  logLine("Looking for INI file: " + path);
  int code = loadOxaIniFromFile(path, existing);
  if (existing->configRoot.empty()) existing->configRoot = existing->homeDir;
  if (code != 0) {
    logLine("INI file not found or outdated (code=" + std::to_string(code) + ")");
    return code;
  }
  logLine("INI file found, verifying...");
  if (!checkRegisteredHome(existing->homeDir)) return kHomeRefused;
  std::string probe = makeFileName(existing->homeDir, kProbeFile);
  int fd = sys::systemFileSystem().createFile(probe, kNewFileMode, false, nullptr);
  if (fd < 0) {
    logLine("*** Error: cannot create file in INI home dir.");
    return kHomeNotWritable;
  }
  (void)sys::systemFileSystem().closeWritten(fd);
  (void)sys::systemFileSystem().remove(probe);
  std::string control = makeFileName(existing->homeDir, kZprobcfgExe);
  sys::FileInfo info = sys::linkInfo(control);
  if (!sys::pathExists(control)) {
    logLine("*** Error: cannot find " + control + " in INI home dir.");
    return kControlProgramMissing;
  }
  if (info.type == sys::FileType::Regular && info.size < 1) {
    logLine("*** Error: found " + control + " with invalid size.");
    return kControlProgramMissing;
  }
  logLine("OXA directory verified ok");
  return 0;
}

int doInstallOrUpdate(bool iniValid, Installer &installer, OxaIni &existing, OxaIni &incoming,
                      const std::string &indexPath, bool disableScanners) {
  bool restart = false;
  int result = iniValid ? updateExistingInstallation(installer, existing, incoming, indexPath,
                                                     disableScanners, &restart)
                        : performFreshInstallation(installer, incoming, indexPath, true);
  (void)changeFileMode(installer, indexPath, kIndexFileMode);
  if (result != 0) {
    logLine("Installation failed, rolling back");
    installer.rollbackEventLog();
  } else {
    logLine("Installation successful, committing changes");
    installer.commitEventLog();
  }
  // Only now: the scanners must not run while the rollback puts their files back.
  if (restart && enableScanners(existing.homeDir) != 0) {
    logLine("*** Error: could not restart OXA.");
  }
  return result;
}

int privateAction(char command, const std::string &dir) {
  logLine("Now perform privateMode");
  if (command == 'i') {
    logLine("Performing private installation");
    Installer privateInstaller(false);
    OxaIni privateIni;
    privateIni.homeDir = dir;
    std::string index = makeFileName(dir, kOxaFileIndex);
    logLine("Performing private installation to " + dir);
    int result = performFreshInstallation(privateInstaller, privateIni, index, false);
    logLine("PrivMode Action finished with RC: " + std::to_string(result));
    if (result != 0) {
      privateInstaller.rollbackEventLog();
    } else {
      privateInstaller.commitEventLog();
    }
    return result;
  }
  (void)stopOxaBeforeUpdate(dir, true, true);
  int result = 0;
  if (isRemovableHome(dir)) {
    Installer privateInstaller(false);
    (void)clearAndRemoveDir(privateInstaller, dir, "", true);
  }
  logLine("Performing private remove");
  if (!reportRemains(dir)) result = 10;
  return result;
}

int run(int argc, char **argv) {
  Settings &s = settings();
  if (!isUserAdministrator()) s.localInstall = true;
  if (argc == 2 && std::string(argv[1]) == "t") return queryInfo();
  if (argc < 3) return usage();
  CommandLine line;
  int status = readCommandLine(argc, argv, &line);
  if (status != 0) return status;
  OxaIni incoming;
  stampInto(&incoming);
  incoming.exploiters = line.exploiter;
  logLine(std::string("OXA version: ") + kVersionStamp);
  logLine(std::string("Install type: ") + getInstallTypeName(s.localInstall));
  logLine(std::string("Register exploiter: ") + (s.skipExploiterRegistration ? "no" : "yes"));
  logLine("Default dest: " + getDefaultInstallDir(s.localInstall));
  logLine("INI location: " + getOxaIniFilename(s.localInstall));
  bool targetGiven = !line.targetDir.empty();
  std::string target = targetGiven ? line.targetDir : getDefaultInstallDir(s.localInstall);
  if (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target == "/") {
    logLine("*** Error: the target directory must not be /");
    return 1;
  }
  if (!checkPathValue("the target directory", target) ||
      !checkPathValue("the Pernith common dir", getPernithCommonDir())) {
    return 1;
  }
  incoming.homeDir = target;
  OxaIni existing;
  int code = checkRegistry(&existing);
  if (code == kHomeRefused) return 1;
  bool iniValid = code == 0;
  char command = line.command;
  if (line.privateMode) {
    logLine("Private mode enabled");
    if (command == 'i') {
      logLine("Changing Global install to remove");
      command = 'r';
    }
  }
  if (code == kControlProgramMissing) {
    // A registered installation without its control program: updated or removed all the same,
    // whatever its programs answer.
    logLine(command == 'i' ? "OXA broken in existing location, forcing update."
                           : "OXA broken in existing location, removing it; stop errors ignored.");
    s.forceUpgrade = command == 'i';
    s.ignoreUpdateErrors = true;
    iniValid = true;
  }
  if (incoming.configRoot.empty()) {
    incoming.configRoot = !existing.configRoot.empty() ? existing.configRoot : target;
  }
  std::string home = iniValid ? existing.homeDir : target;
  if (iniValid && targetGiven && target != existing.homeDir) {
    logLine("Warning: OXA is installed in " + existing.homeDir + "; the target directory " +
            target + " is not used, " + existing.homeDir + " is updated");
  }
  bool homeExisted = sys::pathExists(home);
  // The cache goes whenever the release is replaced, the forced update of a broken one too.
  bool refreshCache = iniValid && (s.forceUpgrade || isUpgrade(existing, incoming));
  std::string indexPath = makeFileName(home, kOxaFileIndex);
  logLine("Log file is: " + indexPath);
  Installer installer;
  int result;
  if (command == 'r') {
    if (iniValid) {
      result = performUninstall(installer, existing, incoming, indexPath);
    } else {
      logLine("*** Error: INI file not found: nothing to remove.");
      result = code;
    }
    if (result == 0) {
      logLine("Uninstallation successful, removing temporary files");
      installer.commitEventLog();
    } else {
      installer.rollbackEventLog();
    }
  } else if (!isInstallationCompatible(s.localInstall, home)) {
    result = -1;
  } else {
    result = doInstallOrUpdate(iniValid, installer, existing, incoming, indexPath, true);
    if (result == 0) {
      logLine("currentOxaHome = '" + home + "' currentCfgHome = '" + home + "'");
      bool includeHome = !homeExisted || (s.applySingleUserMode && !s.localInstall);
      PathModeList modes = installPathModes(home, getOxaIniLocation(s.localInstall), includeHome);
      UmaskScope mask;
      applyPathModes(modes, s.localInstall);
    }
    if (result == 0 && refreshCache) (void)clearAndRemoveFiles(installer, home, kCacheDir, false);
  }
  if (line.privateMode) result = privateAction(line.command, line.targetDir);
  logLine("Done.");
  return result != 0 ? 1 : 0;
}

}  // namespace
}  // namespace oxa

int main(int argc, char **argv) {
  setlocale(LC_ALL, "C");
  // Every file gets its mode when it is made; the inherited mask is not trusted to be sane.
  (void)oxa::sys::setUmask(oxa::kDefaultUmask);
  oxa::sys::ignoreFileSizeSignal();
  return oxa::run(argc, argv);
}
