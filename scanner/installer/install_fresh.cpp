// The fresh installation and the steps it shares with the update.
#include "scanner/installer/install_fresh.h"

#include "scanner/installer/extraction.h"
#include "scanner/installer/file_ops.h"
#include "scanner/installer/installer.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/scanner_control.h"
#include "scanner/installer/settings.h"
#include "scanner/installer/text_file.h"
#include "scanner/installer/unix/oxa_system.h"

namespace oxa {

namespace {

// Builds a new installation as a chain of steps in which a nonzero result skips the guarded steps
// after it and leaves the undoing to the caller's rollback. The order matters: extraction comes
// before the token replacement in the property files and scripts, and the registry and the
// install-type file are written only when everything before them succeeded. Files are rewritten
// through the Installer, which keeps the undo log. The compatibility check reads back the
// install-type file that such a run leaves behind.
const char *const kInstallScripts[] = {"rmdirs.bat", "zprobcfg.sh", "rmdirs.sh", "createlib.sh",
                                       "removelib.sh"};
// Owner and group get full access and others none; it applies when the real user is not root.
constexpr mode_t kNonRootCacheMode = 0770;
constexpr mode_t kRegistryDirMode = 0755;
constexpr mode_t kFlagFileMode = 0644;

std::string installTypeFile(const std::string &dir) {
  return makeFileName(makeFileName(dir, kAuxDirInstall), kInstallProps);
}

std::string flagFile(const std::string &home) {
  return makeFileName(makeFileName(home, kCfgDir), kSingleUserModeFile);
}

}  // namespace

const char *getInstallTypeName(bool local) {
  return local ? kValueInstallLocal : kValueInstallGlobal;
}

int getExistingInstallType(const std::string &dir) {
  TextLines lines;
  if (loadTextFile(lines, installTypeFile(dir)) != 0) return 0;
  std::string *line = findKeyInText(lines, kKeyInstallType);
  // The null test must come first, since a missing key has no line to take a value from. Such a
  // file gives 2 and so counts as global.
  return line != nullptr && valueOfLine(*line) == kValueInstallLocal ? 1 : 2;
}

bool isInstallationCompatible(bool local, const std::string &dir) {
  int type = getExistingInstallType(dir);
  // With type 1 on disk, a local run passes and a global one is refused with a message naming
  // "local"; type 0 accepts both.
  if (type == 0 || (type == 1 && local) || (type == 2 && !local)) return true;
  logLine("*** Error: incompatible install type");
  logLine(std::string("OXA already installed as ") + getInstallTypeName(type == 1) + " in " + dir);
  return false;
}

bool isUserAdministrator() { return sys::realUserId() == 0; }

int loadPropertyFile(const char *intro, const std::string &path, TextLines &lines) {
  logLine(intro + path);
  int status = loadTextFile(lines, path);
  if (status != 0) logLine("Could not load property file");
  return status;
}

int customizePropertyFile(Installer &installer, const std::string &path,
                          const std::vector<std::pair<std::string, std::string>> &tokens) {
  TextLines lines;
  int status = loadPropertyFile("Customizing property file: ", path, lines);
  if (status != 0) return status;
  // The pairs are applied in the order given, so text brought in by one pair is still subject to
  // the pairs after it.
  for (const auto &[token, value] : tokens) searchAndReplaceString(lines, token, value);
  status = saveTextFile(installer, lines, path);
  if (status != 0) logLine("Could not save property file");
  return status;
}

int updateVariablesInScriptFile(Installer &installer, const std::string &script,
                                const std::string &home, const std::string &commonDir) {
  std::string path = makeFileName(makeFileName(home, kAuxDirInstall), script);
  logLine("Updating file with variables " + path);
  // The list names both .bat and .sh scripts, so an absent one counts as done and returns 0 before
  // any load is tried.
  if (!sys::pathExists(path)) {
    logLine("Script do not exists" + path);
    return 0;
  }
  logLine("Updating: " + path);
  TextLines lines;
  int status = loadTextFile(lines, path);
  if (status != 0) return status;
  searchAndReplaceString(lines, kTokenOxaDestDir, home);
  searchAndReplaceString(lines, kTokenOxaCfgRoot, home);
  searchAndReplaceString(lines, kTokenPernithCommonDir, commonDir);
  status = saveTextFile(installer, lines, path);
  if (status != 0) logLine("Could not save script file " + path);
  return status;
}

void updateInstallScripts(Installer &installer, const std::string &home) {
  std::string common = getPernithCommonDir();
  // The status is dropped for each script, so one that cannot be rewritten neither stops the
  // others nor fails the installation.
  for (const char *script : kInstallScripts) {
    (void)updateVariablesInScriptFile(installer, script, home, common);
  }
}

int saveOxaIni(Installer &installer, const OxaIni &ini) {
  std::string path = getOxaIniFilename(settings().localInstall);
  logLine("Saving INI file to " + path);
  return saveOxaIniToFile(installer, path, ini);
}

void readSingleUserFlagFile(const std::string &home) {
  // Only whether the file opens counts; its content is not read. The handle is a temporary that is
  // gone at the end of this statement.
  if (!sys::openRead(flagFile(home)).valid()) return;
  logLine("Single user mode file found");
  switchOnSingleUserMode();
}

void createSingleUserFlagFile(Installer &installer, const std::string &home,
                              const std::string &indexPath) {
  if (!settings().createSingleUserModeFile) return;
  std::string flag = flagFile(home);
  logLine("Creating single user mode flag file: " + flag);
  // The content is empty because the file's presence is the whole signal. It is listed in the
  // index only after it was written, so the index does not gain a file that failed.
  if (replaceFileContent(installer, flag, "", kFlagFileMode) != kFileOpOk) {
    logLine("Unable to create single user mode flag file");
    return;
  }
  (void)addToIndex(installer, indexPath, flag);
}

int performFreshInstallation(Installer &installer, OxaIni &ini, const std::string &indexPath,
                             bool registerIni) {
  Settings &s = settings();
  const std::string home = ini.homeDir;
  readSingleUserFlagFile(home);
  logLine("Performing fresh install on " + home + " (config=" + makeFileName(home, kCfgDir) + ")");
  int result = extractOxaFiles(s.qbkPackage, installer, ini, true, &indexPath);
  if (result == 0) {
    UmaskScope mask;
    // Root takes the configurable mode from the settings, any other user the fixed 0770.
    mode_t mode = isUserAdministrator() ? s.cacheDirRootMode : kNonRootCacheMode;
    result = makeDirectory(installer, home, kCacheDir, mode);
    if (result != 0) logLine(std::string("Cannot create subdir: ") + kCacheDir);
  }
  if (result == 0) {
    UmaskScope mask;
    result = makeDirectory(installer, makeFileName(home, kBinDir), kEtcDir, s.etcDirMode);
    if (result != 0) logLine(std::string("Cannot create subdir: ") + kEtcDir);
  }
  // Whatever nonzero status the helper gives is turned into -1 here, unlike the two directory
  // steps above, which pass theirs on.
  if (result == 0 && createExtraDirectories(installer, home) != 0) {
    logLine("Cannot create extra directories!");
    result = -1;
  }
  std::string config = makeFileName(home, kCfgDir);
  if (result == 0) {
    result = customizePropertyFile(installer, makeFileName(config, kOxaProps),
                                   {{kTokenOxaDestDir, home},
                                    {kTokenOxaCfgRoot, home},
                                    {kTokenFileSeparator, "/"},
                                    {kTokenFscannerMode, s.fileScannerMode}});
  }
  if (result == 0) {
    result = customizePropertyFile(installer, makeFileName(config, kTraceProps),
                                   {{kTokenOxaDestDir, home}, {kTokenOxaCfgRoot, home}});
  }
  if (result == 0) updateInstallScripts(installer, home);
  if (result == 0 && registerIni) {
    // Clearing comes before the ":" is added, so a skipped registration stores ":" alone, while an
    // id such as "A1" is stored as "A1:".
    if (s.skipExploiterRegistration) ini.exploiters.clear();
    ini.exploiters += ":";
    UmaskScope mask;
    (void)createPath(installer, getOxaIniFilename(s.localInstall), kRegistryDirMode);
    result = saveOxaIni(installer, ini);
  }
  if (result == 0) {
    // Recorded like everything else, so that a failure after it leaves no trace of the run.
    std::string typeFile = installTypeFile(home);
    // The form must stay key=value with the name from getInstallTypeName, because
    // getExistingInstallType compares the value with the same constant: a local run reads back as
    // 1, a global one as 2.
    std::string line =
        std::string(kKeyInstallType) + "=" + getInstallTypeName(s.localInstall) + "\n";
    if (replaceFileContent(installer, typeFile, line, kInstallTypeFileMode) != kFileOpOk) {
      logLine("Could not create file " + typeFile);
      result = -1;
    } else {
      (void)addToIndex(installer, indexPath, typeFile);
    }
  }
  createSingleUserFlagFile(installer, home, indexPath);
  // Applies to global installations only. The status is dropped, so a failure to set the common
  // trace path does not fail an otherwise complete installation.
  if (result == 0 && !s.localInstall) (void)setCommonTracePath(installer, ini, home);
  return result;
}

}  // namespace oxa
