// The persistent command queue: one entry per scheduled command with its schedule and history,
// the queue's connection and registration state, the next-run rules, the operations through
// which the agent schedules and deschedules commands (each saved to cmds.properties and waking
// the commands thread), and the one-time overrides requested from the command line.
#pragma once

#include <stdint.h>

#include "agent/common/utility/unix/zyl_thread.h"
#include "agent/common/utility/zyl_containers.h"
#include "agent/main/command_table.h"

// Room in the queue's state; the first COMMAND_COUNT entries are used.
constexpr int kQueueSlots = 17;
// Size of the context area handed to each command function.
constexpr int kCommandContextSize = 64;

// One command's record; times in seconds since 1970, 64 bits wide.
typedef struct CommandQueueEntry {
  int32_t ID;             // CommandId
  int32_t Active;         // 1 scheduled
  int64_t Start;
  int64_t End;            // 0 none
  int32_t Period;         // 0 once
  int64_t LastTry;        // last failed attempt that waits for its retry, 0 none
  int64_t LastExec;       // last successful run, 0 never
  int32_t CurrentPeriod;  // retry period after failures, 0 none
  int64_t HistLastTry;    // for display: cleared by a success
  int64_t HistLastExec;   // for display: never cleared
  unsigned char context[kCommandContextSize];
} CommandQueueEntry;

// Whether the agent is registered with the server; compared bitwise with the masks of the table.
typedef enum CommandQueueStatus {
  QUEUE_STATUS_NEW = 0,
  QUEUE_STATUS_PLUGIN = 1,
  QUEUE_STATUS_NORMAL = 2
} CommandQueueStatus;

// The state that is saved.
typedef struct CommandQueueCache {
  int32_t Status;       // CommandQueueStatus
  int32_t On;           // 1 when the agent ran through the last planning period
  int32_t Conn;         // 1 while the server is believed reachable
  long double ConnP;    // connection probability, 0 to 1
  int64_t Update;       // time of the current planning pass
  int64_t LastUpdate;   // time of the previous pass
  CommandQueueEntry entries[kQueueSlots];
} CommandQueueCache;

// A periodic schedule that a one-time run from the command line has put aside.
typedef struct CliCommandBackup {
  CommandFunction fn;
  int64_t start;
  int64_t end;
  int32_t period;
  int32_t Active;
  int64_t LastExec;
} CliCommandBackup;

// A queue: its mutex, state, command table, the overrides' backups and the thread a change wakes.
// The daemon has one, commandQueue, over defCommands; the -cmds option loads a private copy.
typedef struct CommandQueue {
  Mutex *mutex;
  CommandQueueCache cache;
  const DefCommand *table;
  List *backups;             // cliCMDsBackUP: CliCommandBackup elements, NULL while empty
  ZylThread *const *wakes;   // the thread woken by every change, or NULL
} CommandQueue;

extern CommandQueue commandQueue;

// One record of the -cmds display.
typedef struct CommandSchedulingInfo {
  int commandId;
  const char *name;
  int unit;           // 4 seconds; for the scan commands the IntervalType
  int32_t period;
  int64_t next;       // next execution time
  int64_t lastExec;   // HistLastExec
  int64_t lastTry;    // HistLastTry
} CommandSchedulingInfo;

// The unit of a display record given in seconds.
constexpr int kSchedulingUnitSeconds = 4;

// Next-run rules.
int32_t defSchedule(CommandQueueEntry *entry, int64_t t);
int32_t invScanSchedule(CommandQueueEntry *entry, int64_t t);

// Queue operations on the daemon's queue (each takes its mutex). Results as named per call:
// 0 done, -1 not found, not scheduled or a lock error.
[[nodiscard]] int pushCommand(const CommandSchedule *schedule, int64_t lastExec);
int dequeueCommand(CommandFunction fn, CommandSchedule *out);
int setCommandPeriod(CommandFunction fn, int32_t period);
int getCommandPeriod(CommandFunction fn, int32_t *period);
// 0; 1 not scheduled; -1 not found or a lock error.
int getCommandEnd(CommandFunction fn, int64_t *end);
// 1 active, 0 inactive, 255 not found or a lock error.
int isCommandScheduled(CommandFunction fn);
// A one-time run requested from the command line: the periodic schedule is put aside until it ran.
[[nodiscard]] int pushCLICommand(const CommandSchedule *schedule, int64_t lastExec);
// Puts a put-aside schedule back after its command ran: 0 no backups, 2 done, 3 error, -1 lock.
int restoreCMDstatus(CommandFunction fn);
void setConnectionUp(void);
int dumpToCmdsCache(void);
int restoreFromCmdsCache(void);
// The display records of the active commands (*out NULL and *count 0 when none; the caller
// frees *out with free()).
void getActiveCmdsSchedulingInfo(CommandSchedulingInfo **out, int *count);
void refineInventorySchedulingInfo(CommandSchedulingInfo *info, int count);

// The same on a given queue.
namespace qor::agent {
int pushCommand(CommandQueue &queue, const CommandSchedule *schedule, int64_t lastExec);
int dequeueCommand(CommandQueue &queue, CommandFunction fn, CommandSchedule *out);
int setCommandPeriod(CommandQueue &queue, CommandFunction fn, int32_t period);
int getCommandPeriod(CommandQueue &queue, CommandFunction fn, int32_t *period);
int getCommandEnd(CommandQueue &queue, CommandFunction fn, int64_t *end);
int isCommandScheduled(CommandQueue &queue, CommandFunction fn);
int pushCLICommand(CommandQueue &queue, const CommandSchedule *schedule, int64_t lastExec);
int restoreCMDstatus(CommandQueue &queue, CommandFunction fn);
void setConnectionUp(CommandQueue &queue);
int dumpToCmdsCache(CommandQueue &queue);
void getActiveCmdsSchedulingInfo(CommandQueue &queue, CommandSchedulingInfo **out, int *count);

// Forgets the put-aside schedules of the commands whose entries the queue's status has just made
// afresh (every one when all is true); the caller holds the mutex. A schedule put aside before
// the command set switched must not come back over the new one when the one-time run ends.
void dropRenewedOverrides(CommandQueue &queue, bool all);
// The command's index in the queue's table, or -1.
int commandIndex(const CommandQueue &queue, CommandFunction fn);
// Wakes the queue's thread to plan again (status 2).
void wakeQueueThread(const CommandQueue &queue);
}  // namespace qor::agent

// The queue's state to and from cmds.properties (the caller holds the mutex). updateToCmdsCache
// reports 0, or 1 when the file could not be rewritten; updateFromCmdsCache 0, 6 when no queue
// was ever saved (Status is then New), 1 when the file cannot be read.
int updateToCmdsCache(const CommandQueueCache &cache);
int updateFromCmdsCache(CommandQueueCache *cache);
