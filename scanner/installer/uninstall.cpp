// Uninstallation.
#include "scanner/installer/uninstall.h"

#include "scanner/installer/extraction.h"
#include "scanner/installer/file_ops.h"
#include "scanner/installer/install_fresh.h"
#include "scanner/installer/installer.h"
#include "scanner/installer/installer_limits.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/scanner_control.h"
#include "scanner/installer/settings.h"
#include "sysroot/sysroot.h"

namespace oxa {

namespace {

// The status of a removal that left something behind or was refused.
constexpr int kNotRemoved = 10;

// One stage of the removal; sub is relative to the home, and an empty sub means the home itself.
struct Step {
  enum Kind { Clear, ClearRecursive, Remove } kind;
  std::string sub;
};

// Subdirectories come before their parents, because a directory cleared without recursion can go
// only once those below it are gone. New entries have to keep this order.
std::vector<Step> removalSteps(bool withIndex) {
  const std::string cliDir = std::string(kAuxDirInstall) + "/YLW_CLI";
  const std::string cliPlat = cliDir + "/" + kInterp;
  const std::string msgCat = cliPlat + "/msg_cat";
  // With an index, cleanFilesFromList has already dealt with the listed files, and these
  // directories only need removing. Without one, their files have to be cleared here.
  const Step::Kind dirs = withIndex ? Step::Remove : Step::Clear;
  std::vector<Step> steps = {{Step::Clear, "_uninst"}, {dirs, cliPlat + "/bin"},
                             {dirs, cliPlat + "/lib"}, {dirs, msgCat + "/C"},
                             {Step::Clear, msgCat},    {Step::Clear, cliPlat},
                             {Step::Clear, cliDir},    {Step::Clear, kAuxDirInstall}};
  for (const char *scanner :
       {"zprobhw", "zprobuse", "zprobnet", "zprobfs", "zprobsw", "zprobvpd"}) {
    steps.push_back({Step::Clear, std::string("bin/etc/") + scanner});
  }
  steps.push_back({Step::Clear, "bin/etc"});
  for (const char *bin : {"bin/plugins", "bin/customscanners", "bin"}) steps.push_back({dirs, bin});
  steps.push_back({Step::ClearRecursive, kPropertiesDir});
  if (!withIndex) steps.push_back({Step::Clear, "config/xss"});
  steps.push_back({Step::ClearRecursive, kCfgDir});
  // Not recursive, unlike the steps around it: a subdirectory in logs survives and keeps both logs
  // and the home in place.
  steps.push_back({Step::Clear, kLogDir});
  steps.push_back({Step::ClearRecursive, kCacheDir});
  // The home comes last, when everything below it has had its turn.
  steps.push_back({dirs, ""});
  return steps;
}

// Logs every path below dir, depth first, without following links.
void logTreeBelow(const std::string &dir, int depth) {
  std::vector<std::string> names;
  // An unreadable directory and one at the depth limit are still named by the caller, but nothing
  // below them is listed.
  if (depth >= limits::kDeleteTreeDepth || !sys::listDirectory(dir, &names)) return;
  for (const std::string &name : names) {
    std::string path = makeFileName(dir, name);
    logLine("  " + path);
    if (sys::linkInfo(path).type == sys::FileType::Directory) logTreeBelow(path, depth + 1);
  }
}

}  // namespace

// The result of the deletion is dropped on purpose of the callers' flow: 0 comes back in any case,
// and what could not be deleted shows up in reportRemains.
int clearAndRemoveDir(Installer &installer, const std::string &base, const std::string &sub,
                      bool recursive) {
  (void)deleteTree(sub.empty() ? base : makeFileName(base, sub), recursive, false, installer.fs());
  return 0;
}

int clearAndRemoveFiles(Installer &installer, const std::string &base, const std::string &sub,
                        bool recursive) {
  (void)deleteTree(sub.empty() ? base : makeFileName(base, sub), recursive, true, installer.fs());
  return 0;
}

bool isRemovableHome(const std::string &home) {
  // The place as the system sees it, below the system root.
  std::string inside = home;
  std::string root = zyl_sysroot();
  // With a system root /tmp/r, the home /tmp/r/opt/pernith/oxa is judged as /opt/pernith/oxa.
  // Comparing with the slash included keeps a neighbour such as /tmp/r2 from matching.
  if (!root.empty() && inside.compare(0, root.size() + 1, root + "/") == 0) {
    inside = inside.substr(root.size());
  }
  while (inside.size() > 1 && inside.back() == '/') inside.pop_back();
  // "/" and the system's top-level directories (/usr, /opt, /home, ...) are never a home.
  bool topLevel = inside.empty() || inside == "/" || inside.find('/', 1) == std::string::npos;
  const char *why = nullptr;
  // "/opt/" has been cut to "/opt", which has no second slash and is refused; "/opt/oxa" goes on
  // to the next checks. A relative name without a slash is refused here too.
  if (topLevel) {
    why = "a system directory";
  } else if (sys::linkInfo(home).type != sys::FileType::Directory) {
    why = "not a directory";
  } else if (!sys::pathExists(makeFileName(home, kOxaFileIndex)) &&
             !sys::pathExists(makeFileName(makeFileName(home, kAuxDirInstall), kInstallProps))) {
    // Either of the two files is enough, so a home that has lost one of them can still be removed.
    why = "without the files of an OXA installation";
  }
  if (why == nullptr) return true;
  logLine("*** Error: refusing to remove " + home + ": " + why);
  return false;
}

// Judges the outcome by what is on the disk and not by the results of the single steps, which
// performUninstall ignores.
bool reportRemains(const std::string &home) {
  sys::FileType type = sys::linkInfo(home).type;
  if (type == sys::FileType::Missing) return true;
  logLine("*** Error: OXA was not removed completely, left in place:");
  logLine("  " + home);
  if (type == sys::FileType::Directory) logTreeBelow(home, 0);
  return false;
}

int performUninstall(Installer &installer, OxaIni &existing, const OxaIni &incoming,
                     const std::string &indexPath) {
  Settings &s = settings();
  const std::string &exploiter = incoming.exploiters;
  // A copy, because existing is handed on below to functions that may change it.
  const std::string home = existing.homeDir;
  if (!isExploiterInOxaIni(existing, exploiter)) {
    logLine("OXA not installed for exploiter " + exploiter + ", nothing to do");
    // ":" is the empty list. Nobody is left who could ask for the removal under a registered name,
    // so any exploiter may go ahead with it.
    if (existing.exploiters != ":") return 0;
    logLine("Exploiter list empty, ok to remove anyway");
  }
  // 1 means that other exploiters remain: "9901-Q58:A1:" without 9901-Q58 is "A1:". Only the
  // registry is saved then, and the shared files stay for the others.
  if (removeExploiterFromOxaIni(existing, exploiter) == 1) {
    logLine("Exploiter list not empty, updating INI file only");
    return saveOxaIni(installer, existing);
  }
  // Comes before the stop, so no step is taken in a refused home. The registry on disk is still
  // unchanged at this point.
  if (!isRemovableHome(home)) return kNotRemoved;
  setupOxaBinPath(home);
  // The scanners are stopped while the home is still complete; if that fails, the run returns with
  // nothing deleted and the registry intact.
  int status = stopOxaBeforeUpdate(home, false, true);
  if (status != 0) {
    logLine("Could not shutdown OXA.");
    return status;
  }
  if (!indexPath.empty()) apply_fix_to_oxa_files(existing, indexPath);
  bool listed = cleanFilesFromList(indexPath, home);
  // A failing step doesn't end the loop. The later ones still run, so as much as possible goes,
  // and the check at the end decides on the status.
  for (const Step &step : removalSteps(listed)) {
    std::string path = step.sub.empty() ? home : makeFileName(home, step.sub);
    if (step.kind == Step::Remove) {
      (void)removeDirectory(path, installer.fs());
    } else {
      (void)clearAndRemoveDir(installer, home, step.sub, step.kind == Step::ClearRecursive);
    }
  }
  // Only a shared installation has a part in the common directory. Its logs go before the
  // directory that holds them, and the common directory itself stays.
  if (!s.localInstall) {
    std::string common = getPernithCommonDir();
    (void)clearAndRemoveDir(installer, common, std::string(kOxaCommonDir) + "/" + kLogDir, false);
    (void)clearAndRemoveDir(installer, common, kOxaCommonDir, false);
  }
  (void)deleteFile(getOxaIniFilename(s.localInstall), installer.fs());
  // The directory follows the registry file deleted just above, since it can go only when empty.
  std::string registryDir = getOxaIniLocation(s.localInstall);
  (void)removeDirectory(registryDir, installer.fs());
  logLine("RMDIR: " + registryDir);
  return reportRemains(home) ? 0 : kNotRemoved;
}

}  // namespace oxa
