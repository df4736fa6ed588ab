// The synchronous scans of the command line: each scan, then the registration and the upload of
// its results, stopping at the first failing step.
#include <atomic>

#include "agent/common/scan/scan.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/scan_commands.h"
#include "agent/main/upload_commands.h"

namespace {

// A count rather than a flag: when two scans overlap, the end of one must not make the other look
// finished.
std::atomic<int> g_syncHwScans{0};

// Marks a synchronous hardware scan as running for its scope.
class SyncHwScan {
 public:
  SyncHwScan() { g_syncHwScans.fetch_add(1); }
  ~SyncHwScan() { g_syncHwScans.fetch_sub(1); }
  // A copy would subtract on destruction without having added, so the count would drop while a
  // scan still runs.
  SyncHwScan(const SyncHwScan &) = delete;
  SyncHwScan &operator=(const SyncHwScan &) = delete;
};

}  // namespace

bool syncHwScanRunning(void) { return g_syncHwScans.load() > 0; }

int zylSyncHwScanCommand(CommandSchedule *, void *) {
  // Lives until the function returns, so the registration and the upload count as part of the
  // running scan, and the early returns release it too.
  SyncHwScan running;
  // Here 0 is the failure and any other result lets the sequence go on.
  if (runOXAtask(SCAN_HW, 1) == 0) {
    ZYL_ERROR(TRACE_INVENTORY, "The hardware scan has failed.");
    return SCAN_SYNC_SCAN_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_INVENTORY, "The hardware scan was successful.");
  if (doPlugin() == 0) return SCAN_SYNC_PLUGIN_FAILED;
  if (zylAgentUploadDataCommand(nullptr, nullptr) != CMD_RESULT_OK) return SCAN_SYNC_UPLOAD_FAILED;
  return CMD_RESULT_OK;
}

int zylFullHwScanCoreFunction(void) {
  int rc = runOXAtask(SCAN_FULL_HW, 1);
  if (rc != 0) return 1;
  ZYL_ERROR(TRACE_INVENTORY, "Error %d from execution of runOXAtask", rc);
  ZYL_ERROR(TRACE_INVENTORY, "The full hardware scan has failed.");
  return 0;
}

int zylFullHwScanCommand(CommandSchedule *, void *) {
  if (zylFullHwScanCoreFunction() == 0) {
    ZYL_ERROR(TRACE_INVENTORY, "The hardware scan has failed.");
    return SCAN_SYNC_SCAN_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_INVENTORY, "The full hardware scan was successful.");
  if (doPlugin() == 0) return SCAN_SYNC_PLUGIN_FAILED;
  // uploadData reports success as 0, while the upload command used by the other scans is compared
  // with CMD_RESULT_OK.
  if (uploadData(SCAN_FULL_HW, uploadDir, 1) != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "zylFullHwScanCommand - Uploading Full HW scan data failed!");
    return SCAN_SYNC_UPLOAD_FAILED;
  }
  return CMD_RESULT_OK;
}

int zylScanInvFunctionSynchCommand(CommandSchedule *, void *) {
  // Claims the flag in one step. If it already held 1, another scan owns it and clears it, so this
  // path leaves it alone.
  if (scanning.exchange(1) == 1) {
    ZYL_ERROR(TRACE_INVENTORY, "The software inventory is already being scanned.");
    return SCAN_SW_ALREADY_RUNNING;
  }
  if (resetOXAcache() != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "Error: reset OXA cache has failed with rc = %d ", 7);
    // scanInvFunction, which otherwise clears the flag, is not reached here; left at 1, later
    // inventories would be refused as already running.
    scanning.store(0);
    return SCAN_SW_RESET_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_INVENTORY, "Reset OXA cache was successful.");
  // Clears the flag before it returns, so another inventory can start while the upload below is
  // still under way.
  int result = scanInvFunction();
  // The results go up even when the scans failed: earlier ones may be waiting.
  if (zylAgentUploadDataCommand(nullptr, nullptr) != CMD_RESULT_OK) return SCAN_SW_UPLOAD_FAILED;
  return result;
}
