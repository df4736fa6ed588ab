// The commands thread: it loads the queue, then plans in passes (every due command run in turn,
// every entry's next run computed) and sleeps until the earliest next run or a queue change. The
// pass also keeps the connection flag and probability, moves every time when the clock was
// turned back, switches the command set with the registration state and repairs a queue that
// lost a mandatory command. Here too: the connection-check command and the runner of
// command-line requests under a task permission.
#pragma once

#include <atomic>

#include "agent/common/utility/unix/zyl_thread.h"
#include "agent/main/command_queue.h"

// The commands thread, NULL when not created.
extern ZylThread *cmd_thread;
// 1 when the daemon starts with a registered queue: the first connection check pings whatever
// the connection flag says.
extern std::atomic<int> startup;

// Results of schedExecCommand and scheduleCommands.
enum {
  SCHED_OK = 0,
  SCHED_STOP_THREAD = 4,   // scheduleCommands: the thread ends
  SCHED_STOP_ALL = 11,     // schedExecCommand: a command asked the queue to stop
  SCHED_ERROR = -1
};

// Thread functions (ZylThread): load the queue (0, or -1/1 when the thread must not be made),
// the body, and the clean-up at shutdown (saves the queue and frees its mutex).
int zylAgentInitCommands(void);
void *zylAgentCommandsFunction(void *);
int zylAgentCleanCommands(void);

// One planning pass of the daemon's queue; *wait receives the seconds to sleep.
int scheduleCommands(int *wait);
// Plans, and when due runs, one command (the queue mutex held on entry and on return).
int schedExecCommand(CommandQueueEntry *entry, int32_t *next);
int isThereCriticalSchedulerProblem(void);
// (Re)initialises the queue for its status.
void initCmdCache(CommandQueueCache *cache);

// The scheduler's use of the task gate; NO_TASK does nothing. 0, or 1.
int acquire_lock(int task, int tryLock);
int release_lock(int task);

// Command 0: checks the connection (a ping when needed) and records the outcome; always 1.
int zylAgentCheckConnCommand(CommandSchedule *schedule, void *context);

// A command-line request under a task permission (waiting at most 300 s): fn(NULL, arg)'s
// result, or -1 when the permission was not obtained or not released.
int executeSerializedCommand(int task, CommandFunction fn, void *arg);

// The same on a given queue.
namespace qor::agent {
// Loads or makes the queue's state (zylAgentInitCommands on a given queue).
int initCommandQueue(CommandQueue &queue);
// The commands thread's end, told by the thread itself and awaited by the shutdown before its
// clean-up frees the queue: commandsThreadStarting before each start, true when it ended within
// the seconds.
void commandsThreadStarting();
void commandsThreadEnded();
bool waitCommandsThreadEnded(int seconds);
int scheduleCommands(CommandQueue &queue, int *wait);
// *held is false when the mutex could not be taken back after a run.
int schedExecCommand(CommandQueue &queue, CommandQueueEntry *entry, int32_t *next, bool *held);
int isThereCriticalSchedulerProblem(const CommandQueue &queue);
void initCmdCache(CommandQueueCache *cache, const DefCommand *table);
// The current time of the scheduler, in seconds since 1970.
int64_t schedulerNow();
}  // namespace qor::agent
