// Removal of what older releases left behind: the old agent stopped, its caches, the older
// software-distribution component, old scanner results and marker files, and the directories of
// the oldest agent generation. Only computed paths are removed, and never a link, the root or a
// directory directly below it.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_containers.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/install/qorsetup.h"
#include "agent/main/service_control.h"
#include "sysroot/sysroot.h"

using namespace qor::setup;
using qor::sys::os;

namespace {

// Paths of a List of getFiles are this long.
constexpr size_t kListedPathSize = 1024;

// The callers pass the number of names as a literal (2, 7 and 1), so a change to one of these
// three tables needs the same change at its call in cleanUpOlderReleases.
const char *const kOldMarkers[] = {"QVXAGENT0701.SYS2", "QORAGENT0203.sys2"};
const char *const kOldResults[] = {"matched_signatures.xml", "signatures.xml", "zprober_hw.xml",
                                   "scanner_hw_full.xml",    "scanner_sw.xml", "zprober_hw_full.xml",
                                   "zprober_sw.xml"};
const char *const kMobilityFiles[] = {"qor_mobility.cfg"};

// Whether a directory may be removed: an absolute path, deeper than one level below the root
// (the system's root, or the root the tool runs under), that is no link.
bool removableDirectory(const std::string &path) {
  // The depth is counted on a copy without the tool's own root, while the link test at the end
  // uses the full path.
  std::string inside = path;
  const char *root = zyl_sysroot();
  size_t rootLength = strlen(root);
  // The character after the prefix must be '/' or the end. With the root "/mnt/r", "/mnt/r/opt/q"
  // becomes "/opt/q", but "/mnt/rx/opt" keeps its text.
  if (rootLength > 0 && inside.compare(0, rootLength, root) == 0 &&
      (inside.size() == rootLength || inside[rootLength] == '/'))
    inside.erase(0, rootLength);
  if (inside.empty() || inside[0] != '/') return false;
  int components = 0;
  // Empty parts and "." do not count: "/opt//./q/" has two components, "/opt/" has one and is
  // refused below.
  for (size_t i = 0; i < inside.size();) {
    size_t next = inside.find('/', i);
    std::string part = inside.substr(i, next == std::string::npos ? std::string::npos : next - i);
    // With ".." in the path the count would say nothing about the real depth: "/opt/q/.." names a
    // top-level directory.
    if (part == "..") return false;
    if (!part.empty() && part != ".") ++components;
    if (next == std::string::npos) break;
    i = next + 1;
  }
  if (components < 2) return false;
  // With a slash at the end lstat would follow a link to its directory and not report the link
  // itself, so the slashes go first. A lone "/" would be kept.
  std::string noSlash = path;
  while (noSlash.size() > 1 && noSlash.back() == '/') noSlash.pop_back();
  struct stat st;
  // A path that cannot be examined counts as no link. Both callers have tested with exists()
  // before.
  return os().lstat(noSlash.c_str(), &st) != 0 || !S_ISLNK(st.st_mode);
}

// lstat does not follow a link, so a link whose target is gone still exists here. A lookup that
// fails for another reason counts as absent, as does the empty text of a join that was too long.
bool exists(const std::string &path) {
  struct stat st;
  return os().lstat(path.c_str(), &st) == 0;
}

// The older software-distribution component and what it names as its directory.
void removeDistributionComponent(const RunState &run) {
  // One byte less than kParamSize leaves room for the closing zero when the path is copied to a
  // buffer of that size.
  std::string component = joinWithSlash(run.oldBaseDir, "utilities/ylwcli", kParamSize - 1);
  if (component.empty() || !exists(component)) {
    ZYL_TRACE_MIN(TRACE_INSTALL,
                  "YLWCLI was not found, assumming ylwcli directory does not exist...");
    return;
  }
  char dir[kParamSize];
  if (get_directory_ylwdis(component.c_str(), dir, sizeof dir) != 1) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "Warning: Cannot get ylwdis directory...");
    return;
  }
  // The directory comes from another program's output, so the checks in remove_directory decide
  // whether it may go. With fatal 0 a refusal is traced and the run continues.
  remove_directory(dir, nullptr, 0);
}

void removeOldResults(const RunState &run) {
  std::string scanner = joinWithSlash(run.oldDataDir, "scanner", kListedPathSize - 1);
  List *files = createList(kListedPathSize);
  if (files == nullptr || scanner.empty()) {
    deleteList(files);
    return;
  }
  int found = getFiles(files, scanner.c_str(), "mif");
  ZYL_TRACE_MIN(TRACE_INSTALL, "Found %d mif file(s) in '%s' directory", found, scanner.c_str());
  // The walk starts with a null position and continues from the last element. The list must live
  // until the end, because path points into it.
  for (void *e = getNext(files, nullptr); e != nullptr; e = getNext(files, e)) {
    const char *path = static_cast<const char *>(e);
    // A file that stays behind gives a warning and the loop goes on.
    if (zyl_fremove(path) != 0) ZYL_TRACE_MIN(TRACE_INSTALL, "Warning: failed to remove file: %s", path);
  }
  deleteList(files);
}

}  // namespace

namespace qor::setup {

// A slash is inserted only when neither side has one: "/opt/q" and "cache" give "/opt/q/cache". If
// both have one, both stay. An empty base gives the name alone, and a result longer than max gives
// "", which callers must tell from a path.
std::string joinWithSlash(const std::string &base, const std::string &name, size_t max) {
  std::string path = base;
  if (!name.empty()) {
    if (!path.empty() && path.back() != '/' && name.front() != '/') path += '/';
    path += name;
  }
  return path.size() > max ? std::string() : path;
}

}  // namespace qor::setup

// A directory that does not exist is a success, so a repeated run passes. A path that is too long,
// one that is refused and a failed removal all reach the error trace at the end, where fatal
// decides between SETUP_CACHE_NOT_REMOVED and 0.
int remove_directory(const char *base, const char *name, int fatal) {
  std::string path = joinWithSlash(base, name != nullptr ? name : "", kParamSize - 1);
  if (path.empty()) {
    ZYL_ERROR(TRACE_INSTALL, "Error: directory path %s%s too long", base, name != nullptr ? name : "");
  } else if (!exists(path)) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "directory: %s does not exists, %s", path.c_str(), strerror(ENOENT));
    return 0;
  } else if (!removableDirectory(path)) {
    ZYL_ERROR(TRACE_INSTALL, "Error: %s is a link, the root or a top-level directory: not removed",
              path.c_str());
  } else if (zyl_rmdir(path.c_str()) == 0) {
    return 0;
  }
  ZYL_ERROR(TRACE_INSTALL, "Error: failed to remove %s directory", path.c_str());
  return fatal ? SETUP_CACHE_NOT_REMOVED : 0;
}

// With fatal set, the first failure ends the loop and the later names are not tried. Without it
// the loop goes through the whole table and the result is 0.
int remove_file_list(const char *base, const char *sub, const char *const *names, int count,
                     int fatal) {
  std::string dir = sub != nullptr ? joinWithSlash(base, sub, kParamSize - 1) : base;
  for (int i = 0; i < count; ++i) {
    std::string path = joinWithSlash(dir, names[i], kParamSize - 1);
    // A missing file is skipped without a trace and is no failure.
    if (path.empty() || !exists(path)) continue;
    ZYL_TRACE_MIN(TRACE_INSTALL, "Try to remove %s file", path.c_str());
    if (zyl_fremove(path.c_str()) == 0) {
      ZYL_TRACE_MIN(TRACE_INSTALL, "Successfully deleted file %s", path.c_str());
      continue;
    }
    ZYL_ERROR(TRACE_INSTALL, "Error: failed to remove file: %s ", path.c_str());
    if (fatal) return SETUP_OLD_MARKER_NOT_REMOVED;
  }
  return 0;
}

namespace qor::setup {

// Called for upgrades only. The agent is stopped before its files go, so that it does not use or
// recreate them during the removal. A failed stop, cache removal or marker removal ends the run;
// the other removals are attempts whose results are ignored.
int cleanUpOlderReleases(const RunState &run) {
  ZYL_TRACE_MIN(TRACE_INSTALL, "Try to stop agent");
  int rc = stopService(run.installDir);
  if (rc != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Stop Service error (rc=%d)", rc);
    printNlsMsg(MSG_NOT_STOPPED);
    return SETUP_STOP_FAILED;
  }
  // Caches of another release are rebuilt by the new agent.
  if (strcmp(run.oldVersion, kCacheCompatibleVersion) != 0 &&
      remove_directory(run.oldDataDir, "cache", 1) != 0) {
    printNlsMsg(MSG_PRIVILEGES);
    return SETUP_CACHE_NOT_REMOVED;
  }
  removeDistributionComponent(run);
  if (exists(joinWithSlash(run.oldBaseDir, "ylwdis_tmp", kParamSize - 1)))
    remove_directory(run.oldBaseDir, "ylwdis_tmp", 0);
  removeOldResults(run);
  // The last argument makes these markers fatal, unlike the scanner results and the mobility file
  // below.
  if (remove_file_list(run.oldBaseDir, nullptr, kOldMarkers, 2, 1) != 0) {
    printNlsMsg(MSG_PRIVILEGES);
    return SETUP_OLD_MARKER_NOT_REMOVED;
  }
  remove_file_list(run.oldDataDir, "scanner", kOldResults, 7, 0);
  char cfgDir[kParamSize];
  retrieveCfgDir(cfgDir);
  remove_file_list(cfgDir, nullptr, kMobilityFiles, 1, 0);
  return SETUP_OK;
}

// Nothing here can fail the run: a refused or failed removal is traced and SETUP_OK returned.
int removeOldestGeneration(const RunState &run) {
  ZYL_TRACE_MIN(TRACE_INSTALL, "Start delete HVQ Agent directories - hvqtmp and hvqagent - if "
                               "exists from previous releases");
  remove_directory(run.oldBaseDir, "hvqtmp", 0);
  std::string hvq = joinWithSlash(run.oldBaseDir, "hvqagent", kParamSize - 1);
  if (hvq.empty() || !exists(hvq)) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "Stat info for directory %s: %s. Skipping", hvq.c_str(),
                  strerror(ENOENT));
    return SETUP_OK;
  }
  // This directory is removed by a command and not through remove_directory, so the same check has
  // to be made here.
  if (!removableDirectory(hvq)) {
    ZYL_ERROR(TRACE_INSTALL, "Error: %s is a link, the root or a top-level directory: not removed",
              hvq.c_str());
    return SETUP_OK;
  }
  ZYL_TRACE_MIN(TRACE_INSTALL, "Found hvqagent directory, wait couple of seconds for hvqagent java "
                               "process to be terminated");
  // The wait comes after the checks, so a system without this directory loses no time. Deleting at
  // once could meet a process that still writes there.
  os().sleepMillis(kOldestAgentWaitMillis);
  // The path is one argument of its own, so a blank in it does not split it. The joined text in
  // command serves the trace alone.
  const char *argv[] = {"/bin/rm", "-rf", hvq.c_str(), nullptr};
  std::string command = "rm -rf " + hvq;
  int exitCode = -1;
  if (zyl_system_argv(0, argv, nullptr, ZYL_WAITPID_PROCESS, &exitCode) != 1 || exitCode != 0)
    ZYL_ERROR(TRACE_INSTALL, "Error running command: %s, with errno:%d", command.c_str(), errno);
  return SETUP_OK;
}

}  // namespace qor::setup
