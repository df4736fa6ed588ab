// The use scans: the set-up (0 -> 1 of useScanPerformed), the snapshot (1 -> 2) and the report,
// each running the step before it when that has not been done.
#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/trace/trace.h"
#include "agent/main/scan_commands.h"

namespace {

// Values of useScanPerformed; 0 stands for no successful set-up.
constexpr int kSetupDone = 1;
constexpr int kSnapshotDone = 2;

// useScanPerformed, or false (logged with the caller's name).
bool performed(const char *caller, zyl_int64 *value) {
  if (getAgentCacheIntValue(USE_SCAN_PERFORMED_ID, value) == 0) return true;
  ZYL_ERROR(TRACE_INVENTORY, "%s: Could not read %s from cache.", caller, "useScanPerformed");
  return false;
}

}  // namespace

// Callers in this file ignore the result and read useScanPerformed again, so the cached state, not
// the return value, tells them whether the set-up took effect.
int useSetupExecute(void) {
  zyl_int64 version = 0;
  if (getAgentCacheIntValue(USE_SIGNATURES_VERSION_ID, &version) != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "useSetupExecute: Could not read %s from cache.",
              "useSignaturesVersion");
    return -1;
  }
  // Version 0 means there is no use configuration to set up; useScanPerformed keeps the value it
  // had.
  if (version == 0) {
    ZYL_TRACE_MIN(TRACE_INVENTORY, "useSetupExecute: useSignaturesVersion = 0");
    return -1;
  }
  // This call reports success as 0, the reverse of the runOXAtask calls below, where 0 is the
  // failure.
  int rc = invokeOXAscanner(SCAN_USE_SETUP);
  if (rc == 0) {
    if (setAgentCacheIntValue(USE_SCAN_PERFORMED_ID, kSetupDone) != 0) {
      ZYL_ERROR(TRACE_INVENTORY, "useSetupExecute: Could not write USE_SCAN_PERFORMED to cache.");
      return -1;
    }
    ZYL_TRACE_MIN(TRACE_INVENTORY, "useSetupExecute: The use setup was successful.");
    writeAllToAgentCache();
    return 0;
  }
  // The failure path resets both cache values, and a cache error on the way is only logged: the
  // caller still gets the scanner's own result. With the version now 0, the next call ends at the
  // version test with -1.
  ZYL_ERROR(TRACE_INVENTORY, "Error: use setup has failed with rc = %d ", rc);
  if (setAgentCacheIntValue(USE_SCAN_PERFORMED_ID, 0) != 0)
    ZYL_ERROR(TRACE_INVENTORY, "useSetupExecute: Could not write USE_SETUP_PERFORMED to cache.");
  // Until the parameters bring a new use configuration, no set-up is tried again.
  if (setAgentCacheIntValue(USE_SIGNATURES_VERSION_ID, 0) != 0)
    ZYL_ERROR(TRACE_INVENTORY,
              "useSetupExecute: Could not write USE_SIGNATURES_VERSION_ID to cache.");
  writeAllToAgentCache();
  return rc;
}

int zylSystemUseSnapshotCommand(CommandSchedule *, void *) {
  const char *self = "zylSystemUseSnapshotCommand";
  zyl_int64 state = 0;
  // An unreadable state before any work is worth a retry; once the set-up has been tried, the same
  // error ends with CMD_RESULT_OK_END instead.
  if (!performed(self, &state)) return CMD_RESULT_RETRY;
  ZYL_TRACE_MID(TRACE_INVENTORY, "%s=%d", "useScanPerformed", static_cast<int>(state));
  // Only state 0 needs the set-up. With state 0 and version 5, a successful set-up gives state 1
  // and the snapshot runs; with state 1 or 2 it runs at once.
  if (state == 0) {
    useSetupExecute();
    if (!performed(self, &state)) return CMD_RESULT_OK_END;
    if (state == 0) {
      ZYL_ERROR(TRACE_INVENTORY, "%s=%d Snapshot is not allowed", "useScanPerformed",
                static_cast<int>(state));
      return CMD_RESULT_OK_END;
    }
  }
  int rc = runOXAtask(SCAN_USE_SNAPSHOT, 0);
  ZYL_TRACE_MIN(TRACE_INVENTORY, "zylSystemUseSnapshotCommand rc=%d", rc);
  if (rc == 0) {
    ZYL_ERROR(TRACE_INVENTORY, "The snapshot in usescanner has failed.");
    return CMD_RESULT_RETRY;
  }
  // Set only after a successful snapshot, because the report takes this value as its permission to
  // run.
  setAgentCacheIntValue(USE_SCAN_PERFORMED_ID, kSnapshotDone);
  writeAllToAgentCache();
  ZYL_TRACE_MIN(TRACE_INVENTORY, "The snapshot in usescanner was successful.");
  return CMD_RESULT_OK;
}

int zylSystemUseReportCommand(CommandSchedule *, void *) {
  const char *self = "zylSystemUseReportCommand";
  zyl_int64 state = 0;
  if (!performed(self, &state)) return CMD_RESULT_RETRY;
  ZYL_TRACE_MID(TRACE_INVENTORY, "%s=%d", "useScanPerformed", static_cast<int>(state));
  // States 0 and 1 both go through the snapshot command, which adds the set-up when needed: 0
  // becomes 1, then 2, and the report follows. If the snapshot fails from state 1, the state stays
  // 1 and the report is not run.
  if (state != kSnapshotDone) {
    zylSystemUseSnapshotCommand(nullptr, nullptr);
    if (!performed(self, &state)) return CMD_RESULT_OK_END;
    if (state != kSnapshotDone) {
      ZYL_ERROR(TRACE_INVENTORY, "%s=%d Report is not allowed", "useScanPerformed",
                static_cast<int>(state));
      return CMD_RESULT_OK_END;
    }
  }
  // The report leaves the state at 2, so the next one starts here without a new snapshot.
  int rc = runOXAtask(SCAN_USE_REPORT, 1);
  ZYL_TRACE_MIN(TRACE_INVENTORY, "zylSystemUseReportCommand rc=%d", rc);
  if (rc != 0) {
    ZYL_TRACE_MIN(TRACE_INVENTORY, "The report in usescanner was successful.");
    return CMD_RESULT_OK;
  }
  ZYL_ERROR(TRACE_INVENTORY, "The report in usescanner has failed.");
  return CMD_RESULT_RETRY;
}
