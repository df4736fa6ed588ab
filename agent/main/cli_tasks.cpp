// The daemon's option handlers that run a scheduled command's work at once, under the task
// permission that keeps it apart from the commands thread, and turn its result into an exit code;
// and the scheduling of an inventory scan.
#include <string.h>

#include <initializer_list>

#include "agent/common/scan/scan.h"
#include "agent/common/trace/trace.h"
#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/command_functions.h"
#include "agent/main/params.h"
#include "agent/main/scan_commands.h"
#include "agent/main/scheduler.h"
#include "agent/main/task_manager.h"
#include "agent/main/upload_commands.h"

namespace {

// One row of a handler's translation table: what the command returned, and the exit code the
// option reports for it.
struct ResultMap {
  int result;
  int exitCode;
};

// The exit code of a command's result; other for every result not listed (-1 among them: no
// task permission).
int mapResult(int result, std::initializer_list<ResultMap> map, int other) {
  // The first matching row wins, so a result listed twice would use its earlier row. With the rows
  // of execSyncSwScan, 47 matches the third and gives AGENT_SW_SCAN_INCOMPLETE, while 5 matches
  // none and gives other.
  for (const ResultMap &m : map)
    if (m.result == result) return m.exitCode;
  return other;
}

}  // namespace

// Every failure becomes AGENT_BUSY, whatever caused it, and scheduleInventory hands that code on
// to its caller.
int execResetOXAcache(void) {
  if (resetOXAcache() != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "execResetOXAcache: Reset OXA cache error");
    return AGENT_BUSY;
  }
  return AGENT_OK;
}

int execPlugin(char[][kCliParmSize], int) {
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "runPlugin : entry");
  int rc = executeSerializedCommand(TASK_PLUGIN, zylAgentGetNodeCommand, nullptr);
  // Results 0 and 3 are listed although they are failures, because an unlisted result would come
  // out as AGENT_USAGE_ERROR instead of AGENT_FAILED.
  return mapResult(rc, {{1, AGENT_OK},
                    {2, AGENT_OK},
                    {0, AGENT_FAILED},
                    {3, AGENT_FAILED},
                    {6, AGENT_SERVER_INTERNAL_PROBLEM},
                    {7, AGENT_CLOCK_NOT_ALIGNED},
                    {9, AGENT_BUSY},
                    {12, AGENT_UNKNOWN_TO_SERVER}},
                   AGENT_USAGE_ERROR);
}

// The cache is reset first, and a failed reset returns before anything is scheduled. After a good
// reset the exit code is the one of scheduleCLICommands, since the scan itself has not been waited
// for.
int scheduleInventory(char[][kCliParmSize], int) {
  int rc = execResetOXAcache();
  if (rc != AGENT_OK) {
    ZYL_ERROR(TRACE_AGENT_CLI,
              "scheduleInventory : oxa cache cannot be scratched, probably because zprobsw is running");
    return rc;
  }
  return scheduleCLICommands(zylScanInventoryCommand);
}

int execSyncSwScan(char parms[][kCliParmSize], int parm_num) {
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "execSyncSwScan : entry");
  // The command gets a pointer into the caller's array, not a copy, so the array must stay
  // unchanged while the command runs. Without an argument it gets nullptr.
  void *argument = parms != nullptr && parm_num > 0 ? parms[0] : nullptr;
  int rc = executeSerializedCommand(TASK_SW_SCAN, zylScanInvFunctionSynchCommand, argument);
  return mapResult(rc, {{1, AGENT_OK},
                    {14, AGENT_SW_SCAN_INCOMPLETE},
                    {47, AGENT_SW_SCAN_INCOMPLETE},
                    {16, AGENT_SCAN_UPLOAD_FAILED},
                    {17, AGENT_ACTIVITY_BUSY}}, AGENT_USAGE_ERROR);
}

// Besides serving its own option, this is called by setConfigValue with "hw" as the single
// argument once detection has been switched on; the exit code then becomes the result of -set.
int execSyncHwScan(char parms[][kCliParmSize], int parm_num) {
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "execSyncHwScan : entry");
  // A rescan asked for by a service answer inside a running synchronous scan would wait for its
  // own task permission.
  if (syncHwScanRunning()) {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI,
                  "Hardware scan command is currently pending(plugin, upload_vm_hierarchies, upload_measures), cannot run another one in the same time.");
    return AGENT_HW_SCAN_PENDING;
  }
  void *argument = parms != nullptr && parm_num > 0 ? parms[0] : nullptr;
  int rc = executeSerializedCommand(TASK_HW_SCAN, zylSyncHwScanCommand, argument);
  // The rows keep the failures apart: 18 for the scan, 19 for the plugin, 20 for the upload, and
  // 22 for a scan that was done but not uploaded.
  return mapResult(rc, {{1, AGENT_OK},
                    {18, AGENT_HW_SCAN_INCOMPLETE},
                    {19, AGENT_SCAN_PLUGIN_FAILED},
                    {20, AGENT_SCAN_UPLOAD_FAILED},
                    {22, AGENT_HW_DONE_NOT_UPLOADED}}, AGENT_USAGE_ERROR);
}

int execFullHwScan(char parms[][kCliParmSize], int parm_num) {
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "execFullHwScan : entry");
  void *argument = parms != nullptr && parm_num > 0 ? parms[0] : nullptr;
  int rc = executeSerializedCommand(TASK_FULL_HW_SCAN, zylFullHwScanCommand, argument);
  // Just 1 and 18 are told apart here. A 20, which execSyncHwScan maps to
  // AGENT_SCAN_UPLOAD_FAILED, would give AGENT_USAGE_ERROR.
  return mapResult(rc, {{1, AGENT_OK}, {18, AGENT_HW_SCAN_INCOMPLETE}}, AGENT_USAGE_ERROR);
}

int execSelfUpdate(char parms[][kCliParmSize], int parm_num) {
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "execSelfUpdate : entry");
  // The count must be exactly one: with two arguments the command gets nullptr, whereas the scan
  // handlers would take the first.
  void *context = parms != nullptr && parm_num == 1 ? parms[0] : nullptr;
  int rc = executeSerializedCommand(TASK_SELF_UPDATE, zylAgentCheckForNewAgentCommand, context);
  // No result maps to AGENT_OK: a successful run answers either that the update starts or that the
  // agent is current.
  return mapResult(rc, {{1, AGENT_UPDATE_STARTS}, {4, AGENT_IS_CURRENT}}, AGENT_USAGE_ERROR);
}

int getNewParameters(char parms[][kCliParmSize], int parm_num) {
  if (parms == nullptr || parm_num < 1) return AGENT_FAILED;
  char directory[kCliParmSize];
  // The whole slot but its last byte is copied and then terminated, so strlen below stays inside
  // the buffer even if the argument fills its slot.
  memcpy(directory, parms[0], kCliParmSize - 1);
  directory[kCliParmSize - 1] = '\0';
  size_t length = strlen(directory);
  // One trailing separator of either kind is cut for the check: "/tmp/p/" is tested as "/tmp/p".
  // The length test keeps an empty string from being indexed at -1.
  if (length > 0 && (directory[length - 1] == '/' || directory[length - 1] == '\\'))
    directory[length - 1] = '\0';
  if (checkPath(directory) != 1) {
    ZYL_ERROR(TRACE_AGENT_CLI, "the directory does not exist. Exiting...");
    return AGENT_FAILED;
  }
  // The command receives the argument as it was typed; the trimmed copy served only the directory
  // check.
  int rc = executeSerializedCommand(TASK_PARAMETERS, zylAgentDownloadParametersCommand, parms[0]);
  return mapResult(rc, {{1, AGENT_OK},
                    {3, AGENT_NOT_RUN},
                    {6, AGENT_SERVER_INTERNAL_PROBLEM},
                    {12, AGENT_UNKNOWN_TO_SERVER}}, AGENT_USAGE_ERROR);
}

int readParametersFile(char parms[][kCliParmSize], int parm_num) {
  if (parms == nullptr || parm_num < 2) return AGENT_FAILED;
  // The structure lives on this stack frame and points into parms, which works because the result
  // is awaited before the function returns.
  ParametersSource source = {parms[0], parms[1]};
  int rc = executeSerializedCommand(TASK_PARAMETERS, zylAgentReadParametersCommand, &source);
  return rc == CMD_RESULT_OK ? AGENT_OK : AGENT_FAILED;
}

int prepareUpload(char[][kCliParmSize], int parm_num) {
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "start of function");
  int rc;
  // The count acts as a switch here, and the arguments are not read. processCommand passes 1 when
  // the daemon did not answer as running, which selects the direct call; 0 takes the route through
  // the task permission.
  if (parm_num > 0) {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI,
                  "The daemon is not running. Calling zylAgentPrepareUpload locally.");
    rc = zylAgentPrepareUpload(nullptr, nullptr);
  } else {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "Executing zylAgentPrepareUpload on daemon.");
    rc = executeSerializedCommand(TASK_PREPARE_UPLOAD, zylAgentPrepareUpload, nullptr);
  }
  // All results but CMD_RESULT_OK collapse into AGENT_FAILED, a refused task permission included.
  return rc == CMD_RESULT_OK ? AGENT_OK : AGENT_FAILED;
}
