// The scan commands: the scheduled software, hardware, full hardware, use snapshot and use report
// scans, the inventory thread that runs the software scans, the use set-up, and the synchronous
// scans of the command line (and of the server's request for a hardware rescan).
#pragma once

#include <atomic>

#include "agent/common/utility/unix/zyl_thread.h"
#include "agent/main/command_types.h"

// 1 while a software inventory scan (local and remote) runs.
extern std::atomic<int> scanning;
// The value of scanning: whether a software inventory scan runs now.
int isInventoryRunning(void);
// The inventory thread, made on the first InventoryScan and kept; NULL before.
extern ZylThread *inv_thread;

// Results of the synchronous scans (besides 1, done).
enum {
  SCAN_SYNC_SCAN_FAILED = 18,
  SCAN_SYNC_PLUGIN_FAILED = 19,
  SCAN_SYNC_UPLOAD_FAILED = 20,
  SCAN_SW_FAILED_OR_SKIPPED = 14,
  SCAN_SW_UPLOAD_FAILED = 16,
  SCAN_SW_ALREADY_RUNNING = 17,
  SCAN_SW_RESET_FAILED = 47
};

// Scheduled commands (CommandFunction form; both arguments are ignored).
int zylScanInventoryCommand(CommandSchedule *schedule, void *context);
int zylSystemConfigurationUpdateCommand(CommandSchedule *schedule, void *context);
int zylSystemFullHWScanCommand(CommandSchedule *schedule, void *context);
int zylSystemUseSnapshotCommand(CommandSchedule *schedule, void *context);
int zylSystemUseReportCommand(CommandSchedule *schedule, void *context);

// The software scans: 1 every scan that ran succeeded; 14 one failed or was skipped; 0 the remote
// flag could not be read.
int scanInvFunction(void);
// The inventory thread's body and stop notification (the notification only traces: a running
// scan is not cut).
void *zylScanInvFunctionAsynchCommand(void *);
void zylScanInventoryCommandStop(void);
// Stops and cleans the inventory thread at shutdown, when it exists.
void stopInventoryThread(void);

// The use set-up: 0 done; -1 no use configuration or a cache error; else the scanner's result.
int useSetupExecute(void);

// Synchronous scans, run under the task permission the command line took: 1 done, or the codes
// above.
int zylSyncHwScanCommand(CommandSchedule *schedule, void *context);
int zylFullHwScanCommand(CommandSchedule *schedule, void *context);
int zylScanInvFunctionSynchCommand(CommandSchedule *schedule, void *context);
int zylFullHwScanCoreFunction(void);
// True while a synchronous hardware scan runs (a rescan asked for meanwhile is not repeated).
bool syncHwScanRunning(void);

// The daemon's first hardware scan at start, under the hardware-scan task permission like every
// other: runOXAtask(hardware, 0)'s result, 0 when the permission was not obtained.
int runFirstHardwareScan(void);
