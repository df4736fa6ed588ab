// Running a scanner program: its argument vector per scan kind, the check that a program run as
// root is root's own, the run without a shell in the program directory, and the judging of its
// exit status into the agent error-status bits.
#include <limits.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "agent/cache/agent_status.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/scan/scan_internal.h"
#include "agent/common/scan/scan_limits.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"

namespace qor::scan {

namespace {

using qor::sys::os;

// Builds a scanner's command line, runs it and turns the exit status into agent error bits.
// invokeOXAscanner leads: buildCommand collects the arguments from the kind's row and the path
// builders, scannerRunAllowed decides whether the program may start, CommandLine runs it, and
// judge handles a run that did not succeed. The kind's old error bits are cleared after the run
// and before judging, so the bits set afterwards describe the latest run. resetOXAcache uses the
// same command class and permission check but touches no error bits.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// The argument vector, and the command text that the trace shows (paths in double quotes).
class CommandLine {
 public:
  // The quotes go into the trace text only. A path added as quoted reaches the program without
  // them, because the arguments are passed as a vector and no shell would strip them.
  void add(const std::string &word, bool quoted = false) {
    argv_.push_back(word);
    if (!text_.empty()) text_ += ' ';
    text_ += quoted ? "\"" + word + "\"" : word;
  }
  const std::string &text() const { return text_; }
  // Runs it in the program directory and waits; zyl_system's result and the status.
  int run(int flags, int *status) const {
    // The pointers borrow from the strings in argv_, which stay unchanged during the call; the
    // closing null marks the end of the vector.
    std::vector<const char *> argv;
    for (const std::string &a : argv_) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return zyl_system_argv(0, argv.data(), OXAcfgDir, flags, status);
  }

 private:
  std::vector<std::string> argv_;
  std::string text_;
};

// Any failure to examine the path counts as no. A root-owned file with mode 0755 passes; 0775 does
// not, because the group's write bit is set.
bool rootsOwn(const char *path, bool directory) {
  struct stat st;
  if (os().stat(path, &st) != 0) return false;
  bool kind = directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  return kind && st.st_uid == 0 && (st.st_mode & kOthersWrite) == 0;
}

std::string parentOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  // "/opt/x/prog" gives "/opt/x", "/prog" gives "/", and a bare "prog" gives ".", so the result is
  // never empty.
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The kind's command line; 0, 1 (no configuration yet) or -1 (logged). *config receives the
// configuration file's path for the judging of status 2.
int buildCommand(int scanType, const ScanKind &k, CommandLine *cmd, std::string *config) {
  std::string program;
  if (!scannerProgram(scanType, &program)) {
    ZYL_ERROR(TRACE_INVENTORY,
              "Error - scanner path could not be determined or scanner does not exist");
    return -1;
  }
  // Must come first: the first word added becomes the program's argv[0].
  cmd->add(program, true);
  if (k.mode != nullptr) cmd->add(k.mode);
  if (k.zip) cmd->add("-zip");
  if (k.configOption != nullptr) {
    int rc = configFile(scanType, config);
    // Only the software kinds can give 1 here. It is passed up unchanged so that the run is
    // skipped and not counted as a failure.
    if (rc == 1) {
      ZYL_TRACE_MIN(TRACE_INVENTORY,
                    "Config file path could not be determined and there is no default config for "
                    "this type of scan, wait till config file will be downloaded.");
      return 1;
    }
    if (rc != 0) {
      ZYL_ERROR(TRACE_INVENTORY, "Error - config file path could not be determined");
      return -1;
    }
    if (scanType == SCAN_USE_SETUP && !fileExists(config->c_str())) {
      ZYL_ERROR(TRACE_INVENTORY, "Error - config file could not be determined");
      return -1;
    }
    cmd->add(k.configOption);
    cmd->add(*config, true);
  }
  if (k.catalogList != nullptr) {
    // The list is written anew for each run. A missing catalogue also gives -1 after the stored
    // version has been lowered, so this run stops, and a later one starts from the lower version.
    int rc = createFileWithCatalogPaths(scanType);
    if (rc != 0) {
      ZYL_ERROR(TRACE_INVENTORY, "Error - file with catalog paths could not be created, rc=%d", rc);
      return -1;
    }
    std::string list;
    if (!inputFile(scanType, &list) || !fileExists(list.c_str())) {
      ZYL_ERROR(TRACE_INVENTORY, "Error - input file path could not be determined, rc=%d", -1);
      return -1;
    }
    cmd->add("-g");
    cmd->add(list, true);
    // Warnings are asked for only at the highest trace level. They are optional, so a path that
    // cannot be built is logged and the scan still goes ahead.
    if (zylIsLoggable(traceLoggers[TRACE_INVENTORY], ZYL_TRACE_LEVEL_MAX)) {
      std::string warnings;
      if (warningFile(scanType, &warnings)) {
        cmd->add("-e");
        cmd->add(warnings, true);
      } else {
        ZYL_ERROR(TRACE_INVENTORY, "Error - warnings file path could not be determined, rc=%d", -1);
      }
    }
  }
  if (k.output) {
    std::string out;
    if (!outputFile(scanType, &out)) {
      ZYL_ERROR(TRACE_INVENTORY, "Error - output file path could not be determined, rc=%d", -1);
      return -1;
    }
    cmd->add("-o");
    cmd->add(out, true);
  }
  if (k.productId) {
    cmd->add("-id");
    cmd->add(ZYL_USE_PRODUCT_ID, true);
  }
  // The limit is measured on the trace text, which includes the added quotes and the spaces
  // between words.
  if (cmd->text().size() > kScanCommandMax) {
    ZYL_ERROR(TRACE_INVENTORY, "Error - scanner command line longer than %d characters: %s",
              static_cast<int>(kScanCommandMax), cmd->text().c_str());
    return -1;
  }
  return 0;
}

// A status other than 0 into the kind's bits.
void judge(int scanType, const ScanKind &k, int status, const std::string &config) {
  ZYL_ERROR(TRACE_INVENTORY, "OXA scanner: execution failed with return code %d.", status);
  // Setup is left out on purpose of the test for 51: for that kind a status of 51 is an ordinary
  // failure.
  bool use = scanType == SCAN_USE_SNAPSHOT || scanType == SCAN_USE_REPORT;
  if (status == 0) return;  // not started, or the wait ended by the shutdown
  if (status == 2) {
    // The snapshot and report kinds have neither a corrupt bit nor a corrupt text, so they must
    // return before the text is used as a format.
    if (k.corruptBit == 0) return;
    setAgentErrors(k.corruptBit);
    ZYL_ERROR(TRACE_INVENTORY, k.corruptText, config.c_str());
    // With the corrupt file gone, the next setup run finds it missing, and configFile then resets
    // the stored version to 0.
    if (scanType == SCAN_USE_SETUP && zyl_fremove(config.c_str()) != 0)
      ZYL_ERROR(TRACE_INVENTORY, "Error: Failed to remove file: %s ", config.c_str());
  } else if (status == 3) {
    setAgentErrors(ERR_CATALOG_CORRUPTED);
    ZYL_ERROR(TRACE_INVENTORY, "OXA scanner: Catalog corrupted.");
  } else if (status == 51 && use) {
    ZYL_TRACE_MIN(TRACE_INVENTORY,
                  "Use snapshot or report returned rc=51. This means OXA cache was reset. Forcing "
                  "use setup...");
    // The cleared mark is written out at once, and no failure bit is set for this status.
    setAgentCacheIntValue(USE_SCAN_PERFORMED_ID, 0);
    writeAllToAgentCache();
  } else {
    setAgentErrors(k.failureBit);
    // Status 9 changes only the wording of the message; the bit set is the same as for any other
    // failure.
    ZYL_ERROR(TRACE_INVENTORY, k.failureText, status == 9 ? "timeout occured" : "failed");
  }
}

}  // namespace

bool scannerRunAllowed(const std::string &program) {
  // The ownership rule applies only when the effective user is root; for other users the check
  // ends here.
  if (os().effectiveUser() != 0) return true;
  // A program that cannot be resolved cannot be executed either; its start fails and says so.
  char resolved[PATH_MAX];
  if (os().realPath(program.c_str(), resolved) == nullptr) return true;
  // The program is checked where its links lead, and so is the directory it lies in. The directory
  // of the path as given is checked as well, because that is where a link could be replaced by
  // another.
  if (rootsOwn(resolved, false) && rootsOwn(parentOf(resolved).c_str(), true) &&
      rootsOwn(parentOf(program).c_str(), true))
    return true;
  ZYL_ERROR(TRACE_INVENTORY,
            "OXA scanner: %s is not run: as root the agent runs only a program that root owns, in "
            "a directory that root owns, neither writable by group or others.",
            program.c_str());
  return false;
}

}  // namespace qor::scan

using namespace qor::scan;

int invokeOXAscanner(int scanType) {
  return qor::guarded(-1, [&]() -> int {
    const ScanKind *k = scanKind(scanType);
    if (k == nullptr) {
      ZYL_ERROR(TRACE_INVENTORY,
                "Error - scanner path could not be determined or scanner does not exist");
      return -1;
    }
    CommandLine cmd;
    std::string config;
    int rc = buildCommand(scanType, *k, &cmd, &config);
    // Returns before the error bits are touched, so a command that could not be built leaves the
    // bits of the previous run standing.
    if (rc != 0) return rc;
    ZYL_TRACE_MIN(TRACE_INVENTORY, "executing OXA scanner process: command = %s",
                  cmd.text().c_str());
    std::string program;
    // The result can be ignored: buildCommand has already built this same path successfully.
    scannerProgram(scanType, &program);
    bool allowed = scannerRunAllowed(program);
    // Stays 0 when the run sets no status, which judge takes as a run that never started or was
    // cut short, and then sets no bit.
    int status = 0;
    int ended = allowed ? cmd.run(ZYL_EXEC_ARGV_PROCESS, &status) : 0;
    // Done for a refused program too, so that its failure bit replaces the older bits. It must
    // stay ahead of judge, or it would wipe out what judge sets.
    unsetAgentErrors(k->clearedBits);
    if (!allowed) {
      setAgentErrors(k->failureBit);
      return -1;
    }
    // Both parts are needed: a status of 0 alone can also mean that the program did not run to its
    // end.
    if (ended == 1 && status == 0) {
      ZYL_TRACE_MIN(TRACE_INVENTORY, "OXA scanner execution successful - status =%d", status);
      return 0;
    }
    judge(scanType, *k, status, config);
    return -1;
  });
}

int resetOXAcache(void) {
  return qor::guarded(-1, [&]() -> int {
    std::string program;
    if (!joinPath(OXAcfgDir, "zprobfs", &program)) return -1;
    CommandLine cmd;
    cmd.add(program, true);
    cmd.add("-reset");
    if (cmd.text().size() > kResetCommandMax) {
      ZYL_ERROR(TRACE_INVENTORY, "zprobfs execution failed - command longer than %d characters",
                static_cast<int>(kResetCommandMax));
      return -1;
    }
    ZYL_TRACE_MIN(TRACE_INVENTORY, "executing reset OXA cache: command = %s", cmd.text().c_str());
    // Unlike in invokeOXAscanner this starts at -1, so a refused start shows up as -1 in the
    // failure message.
    int status = -1;
    // The permission check stands first, so a refused program is never started.
    if (scannerRunAllowed(program) &&
        cmd.run(ZYL_EXEC_ARGV_PROCESS | ZYL_WAITPID_PROCESS, &status) == 1 && status == 0) {
      ZYL_TRACE_MIN(TRACE_INVENTORY, "zprobfs execution successfull - status =%d", status);
      return 0;
    }
    ZYL_ERROR(TRACE_INVENTORY, "zprobfs execution failed - status =%d", status);
    return -1;
  });
}
