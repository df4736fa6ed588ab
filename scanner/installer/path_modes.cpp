// The path-mode list and its walk.
#include "scanner/installer/path_modes.h"

#include "scanner/installer/file_ops.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/settings.h"

namespace oxa {

// Builds the list of permission modes for an installed home and its registry directory, and
// applies such a list to the disk. installPathModes() only collects entries from its arguments and
// the settings; nothing changes until applyPathModes() walks them. The local flag given to that
// walk picks between entries meant for shared and for per-user installations. The walk returns no
// status, so a refused change shows only in the log and the remaining entries are still handled.
void applyPathModes(const PathModeList &list, bool local, sys::FileSystem &fs) {
  for (const PathMode &entry : list) {
    if (entry.scope != "all" && entry.scope != (local ? "local" : "global")) continue;
    std::string path = makeFileName(entry.baseDir, entry.subPath);
    if (sys::linkInfo(path).type == sys::FileType::Missing) continue;
    if (fs.changeMode(path, entry.mode) != 0) {
      logLine("Unable to change permissions to '" + path + "' file/directory");
    }
  }
}

PathModeList installPathModes(const std::string &home, const std::string &registryDir,
                              bool includeHome) {
  // The modes are copied into the entries, so settings changed after this call don't affect a list
  // already built.
  const Settings &s = settings();
  const mode_t etc = s.etcDirMode;
  PathModeList list;
  // Without this entry the home's own mode is left as it is, while the paths below it are still
  // set.
  if (includeHome) list.emplace_back(home, "", kProgramDirMode, "all");
  // The two cache entries have opposite scopes, so exactly one applies: a per-user installation
  // gets 0770, a shared one the mode from the settings.
  list.insert(list.end(),
              {
                  {home, kCacheDir, s.cacheDirRootMode, "global"},
                  {home, kCacheDir, 0770, "local"},
                  {home, "config", 0755, "all"},
                  {home, "config/xss", 0755, "all"},
                  {home, "config/Oxa.properties", 0644, "all"},
                  {home, "config/OxaTrace.properties", 0644, "all"},
                  {home, "config/OxaHWConfig.xml", 0644, "all"},
                  {home, "bin", kProgramDirMode, "all"},
                  // The agent runs custom scanners as root: only their owner may change them.
                  {home, "bin/customscanners", kProgramDirMode, "all"},
                  {home, "bin/etc", etc, "all"},
                  {home, "bin/etc/zprobfs", etc, "all"},
                  {home, "bin/etc/zprobhw", etc, "all"},
                  {home, "bin/etc/zprobuse", etc, "all"},
                  {home, "bin/etc/zprobnet", etc, "all"},
                  {home, "bin/etc/zprobvpd", etc, "all"},
                  {home, "bin/etc/zprobsw", etc, "all"},
                  {home, "bin/etc/zprobcfg", etc, "all"},
                  {home, "bin/plugins", 0755, "all"},
                  {home, "install", 0750, "all"},
                  {home, "install/oxa_install.properties", 0640, "all"},
                  {home, "install/zprobcfg.sh", 0750, "all"},
                  {home, kLogDir, s.logDirMode, "all"},
                  {home, "_uninst", 0750, "all"},
                  {registryDir, "", 0755, "all"},
                  {registryDir, OxaIniName, kRegistryFileMode, "all"},
              });
  return list;
}

}  // namespace oxa
