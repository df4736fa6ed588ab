// The configurator's file steps.
#include "scanner/config/config_steps.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "scanner/config/config_files.h"
#include "scanner/config/config_keys.h"
#include "scanner/config/config_modes.h"
#include "scanner/features/feature_file.h"

namespace oxaconfig {

namespace {

// The value of a key of a key=value file, or the fallback; false when the file cannot be
// opened, and *missing then tells whether it is not there at all.
bool readKey(const std::string &path, const char *key, const std::string &fallback,
             std::string *value, bool *missing) {
  os::TextStream stream(os::openForReading(path, missing), "r");
  if (!stream.valid()) return false;
  *value = getString(stream.get(), nullptr, key, fallback.c_str());
  return true;
}

// A home directory is pasted into the properties file and every path of the run: it must name
// something and must not hold a line break or another control character.
bool isUsableHome(const std::string &home) {
  if (home.empty()) return false;
  return std::none_of(home.begin(), home.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

// The removal script is run by a shell: the text pasted into it must not be able to end a word
// or start anything the shell would act on.
bool isSafeScriptText(const std::string &text) {
  static const char kShellSpecial[] = " \t\"'`$\\;&|<>(){}[]*?~!#";
  return std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
           strchr(kShellSpecial, c) != nullptr;
  });
}

}  // namespace

int readOxaVars(Settings &s) {
  const std::string &registry = *s.oxaRegistryFileName;
  const std::string &destination = *s.oxaDestinationDirectory;
  bool missing = false;
  std::string home;
  if (!readKey(registry, kHomeDirectoryKey, "", &home, &missing) && !missing) {
    printf("Error opening %s\n", registry.c_str());
    return -1;
  }
  // A missing registry stays missing: an empty one written here would hide the installation
  // from the agent. A key without a value names no home either.
  s.oxaHomeDirectory = home.empty() ? destination : home;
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
      std::string line = std::string(kCommonDirKey) + "=" + s.oxaHomeDirectory + "\n";
      (void)writeNewFile(path.c_str(), line, kCommonDirFileMode);
    }
  }
  (void)oxa::sys::systemFileSystem().remove(templatePath);

  std::string common;
  bool missing = false;
  if (!readKey(path, kCommonDirKey, s.oxaHomeDirectory, &common, &missing)) {
    printf("Error opening %s\n", path.c_str());
    return 1;
  }
  s.pernithCommonDir = common;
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
  s.oxaCacheDir = makeFileName(s.oxaHomeDirectory, kCacheDir);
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

void setupOxaBinPath(const std::string &home) {
  std::string value = home + "/" + kBinDir;
  const char *old = os::environment("LD_LIBRARY_PATH");
  // An empty old value would add an empty entry, which stands for the working directory.
  if (old != nullptr && *old != '\0') value += std::string(":") + old;
  (void)os::setEnvironment("LD_LIBRARY_PATH", value.c_str());
}

int updateScripts(const Settings &s, const std::string &text) {
  std::string script = makeFileName(s.oxaHomeDirectory, kRemovalScript);
  if (!isSafeScriptText(text)) {
    printf("ERROR: unsafe text '%s' not written into %s\n", text.c_str(), script.c_str());
    return -1;
  }
  return replaceInFile(script.c_str(), kCommonDirToken, text.c_str());
}

int setLogVars(Settings &s) {
  const std::string &common = s.pernithCommonDir.value_or("");
  std::string logDir = common;
  std::replace(logDir.begin(), logDir.end(), '\\', '/');
  logDir += "/OXA/logs";
  setupOxaBinPath(s.oxaHomeDirectory);
  std::string program = makeFileName(s.oxaHomeDirectory, kControlProgram);
  int status = os::runProgram(program.c_str(), {program, "-s", kCommonTracePathKey, logDir});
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
    std::string properties = makeFileName(home, kPropertiesFile);
    std::string tracePath;
    bool missing = false;
    if (!readKey(properties, kCommonTracePathKey, "", &tracePath, &missing)) tracePath.clear();
    if (!tracePath.empty() && tracePath != logsDir) {
      printf("Updating logs dir='%s'\n", tracePath.c_str());
      // Each level made gets exactly the mode.
      (void)createPathNew(tracePath.c_str(), s.CommonLogDirMode, nullptr);
    }
  }
  return result;
}

}  // namespace oxaconfig
