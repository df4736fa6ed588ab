// The scheduled scans: the software inventory in its own thread (its task permission ends when
// the thread starts; the scanning flag keeps a second one out), the hardware scan that hands over
// only a changed result, and the full hardware scan.
#include "agent/main/scan_commands.h"

#include <stdint.h>

#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/trace/trace.h"
#include "agent/main/comm_facade.h"
#include "agent/main/main_limits.h"
#include "agent/main/task_manager.h"

std::atomic<int> scanning{0};
ZylThread *inv_thread = nullptr;

namespace {

// One software kind: the result the whole run gives after it (14 when it failed or was skipped).
int softwareScan(int kind, const char *done, const char *skipped, const char *failed) {
  int rc = runOXAtask(kind, 1);
  if (rc == CMD_RESULT_OK) {
    ZYL_TRACE_MIN(TRACE_INVENTORY, done);
    setAgentCacheIntValue(SW_SCAN_PERFORMED_ID, 1);
    writeAllToAgentCache();
    return CMD_RESULT_OK;
  }
  if (rc == CMD_RESULT_NOTHING_TO_DO)
    ZYL_TRACE_MIN(TRACE_INVENTORY, skipped);
  else
    ZYL_ERROR(TRACE_INVENTORY, failed, rc);
  return SCAN_SW_FAILED_OR_SKIPPED;
}

}  // namespace

int scanInvFunction(void) {
  scanning.store(1);
  int result = softwareScan(SCAN_LOCAL_SW, "The software inventory scan was successful.",
                            "The software inventory scan has been skipped.",
                            "Error: inventory scan has failed with rc = %d ");
  zyl_int64 remote = 0;
  if (getAgentCacheIntValue(REMOTE_SW_SCAN_ENABLED_ID, &remote) != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "%s: Could not read %s from cache.", "scanInvFunction",
              "remoteSwScaneEnabled");
    scanning.store(0);
    return 0;
  }
  if (remote != 0) {
    int rc = softwareScan(SCAN_REMOTE_SW, "The remote software inventory scan was successful.",
                          "The remote software inventory scan has been skipped.",
                          "Error: remote inventory scan has failed with rc = %d ");
    if (rc != CMD_RESULT_OK) result = rc;
  }
  scanning.store(0);
  return result;
}

int isInventoryRunning(void) { return scanning.load(); }

void *zylScanInvFunctionAsynchCommand(void *) {
  int rc = scanInvFunction();
  // Stopped by itself, so that the next InventoryScan can start it again.
  setZylThreadStatus(inv_thread, ZYL_THREAD_STOP);
  ZYL_TRACE_MIN(TRACE_INVENTORY, "The inventory thread status has been set to stopped");
  return reinterpret_cast<void *>(static_cast<intptr_t>(rc));
}

void zylScanInventoryCommandStop(void) {
  ZYL_TRACE_MIN(TRACE_INVENTORY, "Inventory thread is being stopped");
}

int zylScanInventoryCommand(CommandSchedule *, void *) {
  if (inv_thread == nullptr) {
    inv_thread = createZylThread(nullptr, zylScanInvFunctionAsynchCommand,
                                 zylScanInventoryCommandStop, nullptr);
    if (inv_thread == nullptr) {
      ZYL_ERROR(TRACE_INVENTORY, "Inventory Scan Command - Error creating scan thread");
      return CMD_RESULT_RETRY;
    }
  }
  // The test and the set are one step: a synchronous scan may ask at the same moment.
  if (scanning.exchange(1) == 1) {
    ZYL_ERROR(TRACE_INVENTORY, "Inventory Scan Command - Already scanning");
    return CMD_RESULT_RETRY;
  }
  if (startZylThread(inv_thread) != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "Inventory Scan Command - Cannot start new scan thread");
    scanning.store(0);
    return CMD_RESULT_RETRY;
  }
  return CMD_RESULT_OK;
}

void stopInventoryThread(void) {
  if (inv_thread == nullptr) return;
  stopZylThread(inv_thread);
  if (cleanZylThread(inv_thread) == 0) inv_thread = nullptr;
}

int zylSystemConfigurationUpdateCommand(CommandSchedule *, void *) {
  // A rescan the server asked for during an earlier command runs here, after that command.
  if (takeHwRescanRequest()) {
    int rc = zylSyncHwScanCommand(nullptr, nullptr);
    switch (rc) {
      case CMD_RESULT_OK:
        ZYL_TRACE_MIN(TRACE_INVENTORY,
                      "HW_RESET: Synchronous HW scan performed and uploaded successfully.");
        break;
      case SCAN_SYNC_SCAN_FAILED:
        ZYL_ERROR(TRACE_INVENTORY, "HW_RESET: HW scan failed!");
        break;
      case SCAN_SYNC_PLUGIN_FAILED:
      case SCAN_SYNC_UPLOAD_FAILED:
        ZYL_ERROR(TRACE_INVENTORY, "HW_RESET: HW scan was successfull but upload failed!");
        break;
      default:
        ZYL_ERROR(TRACE_INVENTORY, "HW_RESET: Unknown error occured!");
    }
    return rc == CMD_RESULT_OK ? CMD_RESULT_OK : CMD_RESULT_RETRY;
  }
  int rc = runOXAtask(SCAN_HW, 0);
  if (rc == CMD_RESULT_OK || rc == CMD_RESULT_NOTHING_TO_DO) {
    ZYL_TRACE_MIN(TRACE_INVENTORY, "The hardware scan was successful.");
    return CMD_RESULT_OK;
  }
  ZYL_ERROR(TRACE_INVENTORY, "The hardware scan has failed.");
  return CMD_RESULT_RETRY;
}

int zylSystemFullHWScanCommand(CommandSchedule *, void *) {
  int rc = runOXAtask(SCAN_FULL_HW, 1);
  ZYL_TRACE_MIN(TRACE_INVENTORY, "zylSystemFullHWScanCommand rc=%d", rc);
  if (rc != 0) {
    ZYL_TRACE_MIN(TRACE_INVENTORY, "The full hardware scan was successful.");
    return CMD_RESULT_OK;
  }
  ZYL_ERROR(TRACE_INVENTORY, "The full hardware scan has failed.");
  return CMD_RESULT_RETRY;
}

int runFirstHardwareScan(void) {
  ZYL_TRACE_MIN(TRACE_INVENTORY, "Run 1st HW scan after start of the Agent");
  if (acquire_task_permissions(TASK_HW_SCAN, qor::agent::kCliTaskWaitSeconds) != TASK_GRANTED) {
    ZYL_ERROR(TRACE_INVENTORY, "The hardware scan has failed.");
    return 0;
  }
  int rc = runOXAtask(SCAN_HW, 0);
  release_task_permissions(TASK_HW_SCAN);
  if (rc != 0)
    ZYL_TRACE_MIN(TRACE_INVENTORY, "The hardware scan was successful.");
  else
    ZYL_ERROR(TRACE_INVENTORY, "The hardware scan has failed.");
  return rc;
}
