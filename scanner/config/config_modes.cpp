// Permission lists and their application, single-user mode and the uninstaller directory.
#include "scanner/config/config_modes.h"

#include <stdio.h>

#include "scanner/config/config_files.h"
#include "scanner/features/feature_file.h"
#include "scanner/installer/installer.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/scanner_control.h"

namespace oxaconfig {

namespace {

constexpr const char kAll[] = "all";

// The registry file's directory: the text before the last "oxa.ini" less the separator in front
// of it; empty for a path that starts with the name. None when the path does not name it.
std::optional<std::string> registryDirectory(const Settings &s) {
  if (!s.oxaRegistryFileName) return std::nullopt;
  const std::string &path = *s.oxaRegistryFileName;
  size_t at = path.rfind(oxa::OxaIniName);
  if (at == std::string::npos) return std::nullopt;
  return at == 0 ? std::string() : path.substr(0, at - 1);
}

// Settles single-user mode from the flag file or -r, and makes the directory modes private.
void singleUserStep(Settings &s) {
  std::string flag = makeFileName(s.oxaHomeDirectory, kSingleUserFlagFile);
  if (oxa::sys::pathExists(flag)) {
    s.oxaSingleUserMode = true;
  } else if (s.oxaSingleUserMode) {
    oxa::sys::FileSystem &fs = oxa::sys::systemFileSystem();
    int fd = fs.createFile(flag, kPackageFileMode, false, nullptr);
    if (fd < 0 || fs.closeWritten(fd) != 0) {
      printf("Warning! Failed to create SingleUserMode flag file\n");
    }
  }
  if (!s.oxaSingleUserMode) return;
  printf("Updating dirs access modes for single user mode\n");
  s.CacheDirMode = oxa::kSingleUserDirMode;
  s.EtcDirMode = oxa::kSingleUserDirMode;
  s.LogDirMode = oxa::kSingleUserDirMode;
  s.CommonLogDirMode = oxa::kSingleUserDirMode;
}

}  // namespace

void applyPathModes(const PathModeList &list, bool local) {
  const char *wanted = local ? "local" : "global";
  for (const PathMode &entry : list) {
    if (entry.scope != kAll && entry.scope != wanted) continue;
    // An empty base names no directory: the sub-path alone is the path, not one at the root.
    if (entry.baseDir.empty() && entry.subPath.empty()) continue;
    const char *base = entry.baseDir.empty() ? "." : entry.baseDir.c_str();
    // Below the base the walk follows no link: several of these directories are writable by
    // everybody, and a link planted there must not hand its target the entry's mode.
    os::ModeResult done = os::setModeBelow(base, entry.subPath, entry.mode);
    if (done == os::ModeResult::kFailed) {
      std::string path = entry.baseDir.empty() ? entry.subPath
                                               : makeFileName_new(entry.baseDir, entry.subPath);
      printf("unable to change permission to '%s' file/directory\n", path.c_str());
    }
  }
}

PathModeList modeList(const Settings &s, bool install) {
  const std::string &home = s.oxaHomeDirectory;
  PathModeList list = {
      {home, "", 0755, kAll},
      {home, "cache_data", s.CacheDirMode, kAll},
      {home, "bin", 0755, kAll},
      {home, "config", 0755, kAll},
      {home, "bin/etc", s.EtcDirMode, kAll},
  };
  if (!install) {
    for (const char *scanner : {"zprobfs", "zprobhw", "zprobvpd", "zprobsw", "zprobcfg"}) {
      list.push_back({home, std::string("bin/etc/") + scanner, s.EtcDirMode, kAll});
    }
  }
  const PathMode rest[] = {
      {home, "bin/plugins", 0755, kAll},
      {home, "install", 0750, kAll},
      {home, "_uninst", 0750, kAll},
      {home, "config/xss", 0755, kAll},
      {home, "config/Oxa.properties", 0644, kAll},
      {home, "config/OxaTrace.properties", 0644, kAll},
      {home, "config/OxaHWConfig.xml", 0644, kAll},
      {home, "install/oxa_install.properties", 0640, kAll},
      {home, "install/zprobcfg.sh", 0750, kAll},
      {home, "logs", s.LogDirMode, kAll},
  };
  list.insert(list.end(), std::begin(rest), std::end(rest));
  if (const std::string *common = s.knownCommonDir()) {
    list.push_back({*common, "/OXA", s.EtcDirMode, kAll});
    list.push_back({*common, "/OXA/logs", s.EtcDirMode, kAll});
  }
  if (std::optional<std::string> regdir = registryDirectory(s)) {
    list.push_back({*regdir, "", 0755, kAll});
    list.push_back({*regdir, oxa::OxaIniName, oxa::kRegistryFileMode, kAll});
  }
  return list;
}

void setUpdateMode(Settings &settings) {
  singleUserStep(settings);
  oxaconfig::applyPathModes(modeList(settings, false), false);
}

void setInstallMode(Settings &settings) {
  singleUserStep(settings);
  oxaconfig::applyPathModes(modeList(settings, true), false);
}

void setIsmpMode(const Settings &settings) {
  std::string uninstaller = makeFileName(settings.oxaHomeDirectory, kUninstallerDir);
  Features::File directory(uninstaller.c_str());
  if (!directory.exists()) (void)directory.mkdirs(kDirectoryPermissions);
  oxaconfig::applyPathModes({{settings.oxaHomeDirectory, kUninstallerDir, 0750, kAll}}, false);
}

bool createDirectoryPath(const std::string &path) {
  // The installer's creation of the common directory, under a private undo log that is dropped.
  oxa::Installer scratch(false);
  return oxa::createDirectoryPath(scratch, path) == oxa::kFileOpOk;
}

}  // namespace oxaconfig
