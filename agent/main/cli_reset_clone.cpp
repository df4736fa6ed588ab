// The command-line options that stop the daemon to change its stored state: -resetcache (the
// caches, scanner files and pending results go, then the agent starts again) and -clone (the
// agent's identity and data go once the option is reported, for an image to be copied).
#include <string.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/main_limits.h"
#include "agent/main/service.h"
#include "agent/main/service_control.h"

namespace {

using qor::sys::os;

// processCommand of one option, as the program's own command line would give it.
int runOption(const char *option) {
  char program[] = "qoragent";
  char text[kAgentCommandNameSize];
  strncpy(text, option, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  char *argv[] = {program, text, nullptr};
  return processCommand(2, argv);
}

void waitForDaemonExit() {
  int64_t deadline = os().monotonicNanos() + qor::agent::kDaemonExitSeconds * 1000000000LL;
  while (isDaemonRunning() == 1 && os().monotonicNanos() < deadline)
    os().sleepMillis(qor::agent::kDaemonExitPollMillis);
}

}  // namespace

int execResetCache(char[][kCliParmSize], int) {
  ZYL_TRACE_MIN(TRACE_START_STOP, "execResetCache - entry");
  if (zyl_system_init() != 0) {
    ZYL_ERROR(TRACE_START_STOP, "execResetCache - error during system init");
    return AGENT_FAILED;
  }
  char install[qor::agent::kInstallDirSize];
  if (getAgentInstallDir(install, sizeof install) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "Error while reading agent installation dir");
    zyl_system_shutdown();
    return AGENT_FAILED;
  }
  std::string directory = install;
  if (directory.empty() || directory.back() != '/') directory += '/';
  if (stopService(directory.c_str()) != SERVICE_OK) {
    ZYL_TRACE_MIN(TRACE_START_STOP, "execResetCache - exit");
    zyl_system_shutdown();
    return AGENT_FAILED;
  }
  // The stop is answered before the old daemon's process has ended; a start before then would
  // find it still holding the lock.
  waitForDaemonExit();
  for (const char *dir : {cacheDir, scannerDir, uploadDir}) {
    ZYL_TRACE_MIN(TRACE_START_STOP, "Removing %s", dir);
    if (checkPath(dir) == 1 && zyl_rmdir(dir) != 0)
      ZYL_TRACE_MIN(TRACE_START_STOP, "Warning - dir %s not removed", dir);
  }
  // The agent stays stopped when it cannot start again: that is a failure the caller must see
  // (the scheduled reset retries, an operator reads message 15), not a success.
  int rc = runOption("-g");
  if (rc != AGENT_OK)
    ZYL_ERROR(TRACE_START_STOP, "execResetCache - error while starting agent after cache reset");
  zyl_system_shutdown();
  ZYL_TRACE_MIN(TRACE_START_STOP, "execResetCache - exit");
  return rc == AGENT_OK ? AGENT_OK : AGENT_FAILED;
}

int prepareAgentClone(char[][kCliParmSize], int) {
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "start of function");
  int rc = runOption("-e");
  if (rc != AGENT_STOPPED && rc != AGENT_NOT_RUNNING) {
    ZYL_ERROR(TRACE_AGENT_CLI, "Error while trying to stop the agent. No cleanup done.");
    ZYL_TRACE_MID(TRACE_AGENT_CLI, "Exiting function.");
    return AGENT_FAILED;
  }
  // Its files go once the stopped daemon's process has ended: it writes its last log lines late.
  waitForDaemonExit();
  cloneCmdDeleteFiles = 1;
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "Exiting function.");
  return AGENT_OK;
}
