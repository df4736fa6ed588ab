// The command table and the classes of command results.
#include "agent/main/command_table.h"

#include "agent/cache/prop_cache.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/main/task_manager.h"

namespace {
constexpr int kPlugInStatus = 1 << 0;  // runs while the agent is not registered
constexpr int kNormalStatus = 1 << 1;  // runs while it is
constexpr int kBoth = kPlugInStatus | kNormalStatus;
constexpr int kNever = 0;
constexpr int32_t kAtOnce = -1;
}  // namespace

// clang-format off
const DefCommand defCommands[COMMAND_COUNT] = {
  {CMD_CHECK_CONNECTION_STATUS, "Check Connection Status (ping preferred)", zylAgentCheckConnCommand,
   defSchedule, 0, kBoth, kPlugInStatus, 1, 360, NO_TASK, 1},
  {CMD_PLUG_IN, "Plug In", zylAgentGetNodeCommand,
   defSchedule, 1, kBoth, kPlugInStatus, 60, 180, TASK_PLUGIN, 0},
  {CMD_CERTIFICATE_POLLING, "Certificate Polling", zylCertificatePollingCommand,
   defSchedule, 0, kBoth, kPlugInStatus, kAtOnce, 3600, NO_TASK, 1},
  {CMD_DOWNLOAD_PARAMETERS, "Download Parameters", zylAgentDownloadParametersCommand,
   defSchedule, 1, kNormalStatus, kNormalStatus, 60, 600, TASK_PARAMETERS, 0},
  {CMD_INVENTORY_SCAN, "Inventory Scan", zylScanInventoryCommand,
   invScanSchedule, 0, kBoth, kNever, kAtOnce, 0, TASK_SW_SCAN, 0},
  {CMD_HARDWARE_SCAN, "System Configuration Update", zylSystemConfigurationUpdateCommand,
   defSchedule, 0, kNormalStatus, kNormalStatus, 1800, 1800, TASK_HW_SCAN, 1},
  {CMD_FULL_HARDWARE_SCAN, "Inventory HW Scan", zylSystemFullHWScanCommand,
   invScanSchedule, 0, kBoth, kNever, kAtOnce, 0, TASK_FULL_HW_SCAN, 0},
  {CMD_UPLOAD_DATA, "Upload Data", zylAgentUploadDataCommand,
   defSchedule, 1, kBoth, kPlugInStatus, kAtOnce, 50400, TASK_UPLOAD, 0},
  {CMD_RESET_CACHE, "Reset Cache", zylAgentResetCacheCommand,
   defSchedule, 0, kBoth, kNever, kAtOnce, 0, TASK_RESET_CACHE, 0},
  {CMD_USE_SNAPSHOT, "Use Snapshot Mode", zylSystemUseSnapshotCommand,
   defSchedule, 0, kBoth, kNever, 0, 300, TASK_USE_SNAPSHOT, 0},
  {CMD_USE_REPORT, "Use Report Mode", zylSystemUseReportCommand,
   defSchedule, 0, kBoth, kNever, 0, 86400, TASK_USE_REPORT, 0},
  {CMD_SELF_UPDATE, "Check For New Agent (SelfUpdate)", zylAgentCheckForNewAgentCommand,
   defSchedule, 1, kNormalStatus, kNever, kAtOnce, 21600, NO_TASK, 0},
};
// clang-format on
const int defCommandsNum = COMMAND_COUNT;

int getCommandID(CommandFunction fn) {
  for (int i = 0; i < defCommandsNum; ++i)
    if (fn != nullptr && defCommands[i].fn == fn) return i;
  return -1;
}

int getCmdsCacheIdForCommand(int id) {
  // ResetCache has no key: its schedule is not kept over a restart. The key after UploadData
  // (DeleteData) is never written.
  if (id >= CMD_CHECK_CONNECTION_STATUS && id <= CMD_UPLOAD_DATA)
    return CHECK_CONNECTION_STATUS_CMD_ID + id;
  if (id >= CMD_USE_SNAPSHOT && id <= CMD_SELF_UPDATE) return USE_SNAPSHOT_CMD_ID + (id - CMD_USE_SNAPSHOT);
  return -1;
}

CommandResultClass commandResultClass(int result) {
  switch (result) {
    case 1:
    case 4:
      return CMD_CLASS_SUCCESS;
    case 2:
      return CMD_CLASS_SUCCESS_END;
    case 0:
    case 3:
    case 6:
    case 7:
    case 9:
    case 10:
    case 12:
      return CMD_CLASS_RETRY;
    default:
      // A negative result (a failure passed on from below) is a failure to retry, not a stop.
      return result < 0 ? CMD_CLASS_RETRY : CMD_CLASS_STOP;
  }
}
