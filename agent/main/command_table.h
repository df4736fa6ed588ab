// The static table of the twelve scheduled commands: their functions, next-run rules, the
// connection and registration states they run in, their defaults and task permissions.
#pragma once

#include "agent/main/command_types.h"

struct CommandQueueEntry;

// Seconds from t until the entry is next due (0 or less: due), or -1: no further run.
typedef int32_t (*ScheduleFunction)(CommandQueueEntry *entry, int64_t t);

typedef struct DefCommand {
  int id;                  // CommandId
  const char *name;        // display text of the traces
  CommandFunction fn;
  ScheduleFunction schedFn;
  int needsConnection;     // 1: runs only while the queue believes the server reachable
  int statusMask;          // bit 0: runs while not registered, bit 1: while registered
  int initMask;            // queue statuses in which initCmdCache schedules it afresh
  int32_t startOffset;     // seconds after the previous pass for a fresh Start; -1: due at once
  int32_t period;          // default period, 0 for a one-shot command
  int taskId;              // TaskId, NO_TASK when no permission is needed
  int tryLock;             // 1: skip the run when the task is busy; 0: wait for it
} DefCommand;

extern const DefCommand defCommands[COMMAND_COUNT];
extern const int defCommandsNum;

// The command's index (0 to 11) by its function, or -1.
int getCommandID(CommandFunction fn);
// The command's key id in cmds.properties (207 to 218), or -1 for ResetCache, which is not kept.
int getCmdsCacheIdForCommand(int id);
