// The configurator's file steps.
#include "scanner/config/config_steps.h"

#include <errno.h>
#include <stdio.h>

#include <algorithm>

#include "scanner/config/config_files.h"
#include "scanner/config/config_keys.h"
#include "scanner/config/config_modes.h"
#include "scanner/features/feature_file.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/scanner_control.h"
#include "scanner/installer/text_file.h"

namespace oxaconfig {

namespace {

// A home directory is pasted into the properties file and into every path of the run, which the
// root agent trusts: it must name a directory of its own (not the root, whose modes the lists
// would change), and hold no control or shell character.
bool isUsableHome(const std::string &home) {
  return home.find_first_not_of('/') != std::string::npos && oxa::isSafePathValue(home);
}

}  // namespace

int readOxaVars(Settings &s) {
  const std::string &registry = *s.oxaRegistryFileName;
  oxa::OxaIni ini;
  // Only the home matters here: a registry without one (or with a version the installer would
  // refuse) leaves the -h directory.
  if (oxa::loadOxaIniFromFile(registry, &ini) == 1) {
    // A missing registry stays missing: an empty one written here would hide the installation
    // from the agent.
    int error = 0;
    if (oxa::sys::linkInfo(registry, &error).type != oxa::sys::FileType::Missing ||
        error != ENOENT) {
      printf("Error opening %s\n", registry.c_str());
      return -1;
    }
  }
  s.oxaHomeDirectory = ini.homeDir.empty() ? *s.oxaDestinationDirectory : ini.homeDir;
  if (!isUsableHome(s.oxaHomeDirectory)) {
    printf("Error: invalid home directory '%s'\n", s.oxaHomeDirectory.c_str());
    return -1;
  }
  return 0;
}

int readLogVars(Settings &s) {
  const std::string &path = *s.logPropertiesFileName;
  std::string templatePath = makeFileName(s.oxaHomeDirectory, kCommonDirTemplate);
  if (!oxa::sys::pathExists(path)) {
    Features::File file(path.c_str());
    Features::File parent(file.getParent());
    if (parent.getPath().length() > 0 && !parent.exists()) {
      (void)parent.mkdirs(kDirectoryPermissions);
    }
    if (copyFile(templatePath.c_str(), path.c_str(), kCommonDirFileMode) != kCopyOk) {
      // Without the template the file names the directory this run falls back to, so that
      // every later reader agrees with it.
      std::string line = std::string(oxa::KeyPernithCommonDir) + "=" + s.oxaHomeDirectory + "\n";
      (void)writeNewFile(path.c_str(), line, kCommonDirFileMode);
    }
  }
  (void)oxa::sys::systemFileSystem().remove(templatePath);

  // Read by the installer's rules for this file, so that both programs find the same directory.
  oxa::TextLines lines;
  if (oxa::loadTextFile(lines, path) != 0) {
    printf("Error opening %s\n", path.c_str());
    return 1;
  }
  bool found = std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
    return oxa::findKeyValSeparator(line) && oxa::keyOfLine(line) == oxa::KeyPernithCommonDir;
  });
  s.pernithCommonDir = found ? oxa::getValueForKey(lines, oxa::KeyPernithCommonDir)
                             : s.oxaHomeDirectory;
  return 0;
}

namespace {

struct PropertyDefault {
  const char *key;
  const char *value;  // a fixed text, or none for a path below the cache directory
  const char *cacheSub;
};

// In the order in which they are checked and written.
const PropertyDefault kPropertyDefaults[] = {
    {"vpdscanner.default_config_file", "config.xml", nullptr},
    {"hwscanner.config_file", "OxaHWConfig.xml", nullptr},
    {"xfsscanner.timeout", "180", nullptr},
    {"hwscanner.usb.preferwmi", "false", nullptr},
    {"hwscanner.hpux.full_node_npar", "", nullptr},
    {"hwscanner.node_active_cores", "", nullptr},
    {"fscanner.provider_remote_cache.home", nullptr, ""},
    {"fscanner.provider_remote_cache.globalCache", "false", nullptr},
    {"swscanner.assume_remote_filesystems", "", nullptr},
    {"hwscanner.changepriority", "normal", nullptr},
    {"swscanner.changepriority", "normal", nullptr},
    {"fscanner.changepriority", "normal", nullptr},
    {"vpdscanner.changepriority", "normal", nullptr},
    {"zprobuse.cache_dir", nullptr, "zprobuse"},
    {"zprobuse.changepriority", "normal", nullptr},
    {"zprobnet.cache_dir", nullptr, "zprobnet"},
    {"lsof.bin", "", nullptr},
    {"zprobnet.changepriority", "normal", nullptr},
    {"swscanner.cputhreshold", "0:0:0:0", nullptr},
    {"fsscanner.cputhreshold", "0:0:0:0", nullptr},
    {"fscanner.excludeDirs", "", nullptr},
    {"swcanner.excludeDirs", "", nullptr},
    {"swscanner.firsttimeonly", "false", nullptr},
};

// One setKey with replacement; a rewritten file is cut to its new length and synced.
bool writeProperty(FILE *stream, const char *key, const std::string &value) {
  long result = setKey(stream, key, value.c_str(), true);
  if (result == kSetKeyFailed) return false;
  if (result <= kSetKeyKept) return true;
  return os::truncateDescriptor(fileno(stream), static_cast<off_t>(result)) &&
         oxa::sys::systemFileSystem().sync(fileno(stream)) == 0;
}

}  // namespace

int updateOxaPropsFile(Settings &s) {
  s.oxaPropsFileName = makeFileName(s.oxaHomeDirectory, kPropertiesFile);
  s.oxaCacheDir = makeFileName(s.oxaHomeDirectory, oxa::kCacheDir);
  os::TextStream stream(openFile(s.oxaPropsFileName.c_str(), kPackageFileMode), "r+");
  if (!stream.valid()) {
    printf("Error opening %s\n", s.oxaPropsFileName.c_str());
    return 1;
  }
  FILE *f = stream.get();
  bool ok = writeProperty(f, "version", s.oxaVersionStr.value_or(""));
  if (ok && s.oxaBuildDateStr) ok = writeProperty(f, "build_date", *s.oxaBuildDateStr);
  for (const PropertyDefault &d : kPropertyDefaults) {
    if (!ok) break;
    if (!getString(f, nullptr, d.key, nullptr).empty()) continue;
    std::string value = d.value != nullptr ? std::string(d.value)
                        : *d.cacheSub == '\0' ? s.oxaCacheDir
                                              : makeFileName(s.oxaCacheDir, d.cacheSub);
    ok = writeProperty(f, d.key, value);
  }
  ok = stream.close() && ok;
  return ok ? 0 : 1;
}

int updateScripts(const Settings &s, const std::string &text) {
  std::string script = makeFileName(s.oxaHomeDirectory, kRemovalScript);
  // The script is run by a shell as root: a text the shell would act on is not pasted into it.
  if (!oxa::isSafePathValue(text)) {
    printf("ERROR: unsafe text '%s' not written into %s\n", text.c_str(), script.c_str());
    return -1;
  }
  return replaceInFile(script.c_str(), oxa::kTokenPernithCommonDir, text.c_str());
}

int setLogVars(Settings &s) {
  const std::string &common = s.pernithCommonDir.value_or("");
  std::string logDir = common;
  std::replace(logDir.begin(), logDir.end(), '\\', '/');
  logDir += "/OXA/logs";
  oxa::setupOxaBinPath(s.oxaHomeDirectory);
  std::string program = makeFileName(s.oxaHomeDirectory, oxa::kZprobcfgExe);
  int status = os::runProgram(program, {"-s", kCommonTracePathKey, logDir});
  if (status == 0) return updateScripts(s, common);
  printf("Unable to set pernith common dir %s as OXA log dir.\n", logDir.c_str());
  (void)updateScripts(s, "");
  return status;
}

bool updateCommonTracePath(const Settings &s, const std::string &home) {
  bool result = false;
  std::string logsDir;
  if (const std::string *common = s.knownCommonDir()) {
    bool made = createDirectoryPath(*common);
    printf("Updated Pernith Common Dir='%s' result=%d\n", common->c_str(), made ? 1 : 0);
    logsDir = makeFileName_new(*common, "/OXA/logs");
    // Below the shared common directory no link is followed, neither to create nor to set a
    // mode.
    bool logsMade = os::makeDirectoriesBelow(common->c_str(), "OXA/logs", s.CommonLogDirMode);
    printf("Updated OXA Common Logs Dir='%s' result=%d\n", logsDir.c_str(), logsMade ? 1 : 0);
    result = made && logsMade;
    if (s.oxaSingleUserMode) {
      bool oxaSet = os::setModeBelow(common->c_str(), "OXA", s.CommonLogDirMode) ==
                    os::ModeResult::kChanged;
      bool logsSet = os::setModeBelow(common->c_str(), "OXA/logs", s.CommonLogDirMode) ==
                     os::ModeResult::kChanged;
      result = oxaSet && logsSet;
    }
  }
  if (s.oxaSingleUserMode) {
    std::string tracePath = oxa::readCommonTracePath(makeFileName(home, kPropertiesFile));
    if (!tracePath.empty() && tracePath != logsDir) {
      printf("Updating logs dir='%s'\n", tracePath.c_str());
      // Each level made gets exactly the mode.
      (void)createPathNew(tracePath.c_str(), s.CommonLogDirMode, nullptr);
    }
  }
  return result;
}

}  // namespace oxaconfig
