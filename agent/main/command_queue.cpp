// The queue operations: schedule, deschedule, periods, the command line's one-time overrides and
// the connection flag; every change is saved and wakes the commands thread.
#include "agent/main/command_queue.h"

#include <string.h>

#include "agent/common/trace/trace.h"
#include "agent/main/queue_lock.h"

using qor::agent::QueueLock;

// Keeps the agent's command schedules and changes them under the queue's mutex. An operation finds
// a command's entry by its function pointer and edits it in memory; a lasting change is then saved
// before the mutex is released and the thread woken. A one-time run borrows the entry:
// pushCLICommand first copies the periodic schedule into the backups list, pushCommand and
// setCommandPeriod edit that copy while it exists, and restoreCMDstatus puts it back. The global
// functions at the end run the same operations on this queue, which starts with no mutex, backups
// or thread to wake.
CommandQueue commandQueue = {nullptr, {}, defCommands, nullptr, nullptr};

namespace qor::agent {

namespace {

// Matches the %ld of the trace formats; where long is 32 bits wide only the traced number is cut,
// not the stored time.
long L(int64_t v) { return static_cast<long>(v); }

// Saves the queue after a change; false when the save failed (logged with the operation's
// name). The caller wakes the queue's thread once it has released the mutex (the thread's own
// lock is never taken under the queue's).
bool changed(CommandQueue &queue, const char *operation) {
  // Writes the whole queue, not just the changed entry, so the mutex must still be held here.
  bool saved = updateToCmdsCache(queue.cache) == 0;
  if (!saved) ZYL_ERROR(TRACE_CORE, "%s - Error updating commands cache", operation);
  return saved;
}

// Releases the lock of a change and wakes the queue's thread.
int releaseChanged(CommandQueue &queue, QueueLock &lock, int result) {
  // The release may replace the result with its own error, so callers return this value and not
  // the one they passed in.
  result = lock.release(result);
  wakeQueueThread(queue);
  return result;
}

// The pointer leads into the list itself: callers edit the backup through it, and it must not be
// used after removeBackup. The mutex must be held throughout.
CliCommandBackup *findBackup(CommandQueue &queue, CommandFunction fn) {
  if (queue.backups == nullptr) return nullptr;
  for (void *e = getNext(queue.backups, nullptr); e != nullptr; e = getNext(queue.backups, e)) {
    CliCommandBackup *backup = static_cast<CliCommandBackup *>(e);
    if (backup->fn == fn) return backup;
  }
  return nullptr;
}

// Takes the backup out of the list, and the list away once it is empty; false when it could not
// be removed.
bool removeBackup(CommandQueue &queue, const CliCommandBackup *backup) {
  // The list removes by equal bytes: a byte copy matches the element, padding included.
  CliCommandBackup copy;
  memcpy(&copy, backup, sizeof copy);
  bool removed = listRemove(queue.backups, &copy) == 0;
  if (entries(queue.backups) == 0) {
    // An empty list is deleted and set to NULL because restoreCMDstatus and dropRenewedOverrides
    // read NULL as "no overrides pending".
    deleteList(queue.backups);
    queue.backups = nullptr;
  }
  return removed;
}

// The entry takes the schedule (the inner step of pushCommand); -1 for an unknown command.
int replaceEntry(CommandQueue &queue, const CommandSchedule *schedule, int64_t lastExec) {
  int i = commandIndex(queue, schedule->fn);
  if (i < 0) {
    ZYL_ERROR(TRACE_CORE, "pushCommand - Not an agent command");
    return -1;
  }
  CommandQueueEntry &e = queue.cache.entries[i];
  e.Active = 1;
  e.Start = schedule->start;
  e.End = schedule->end;
  e.Period = schedule->period;
  // With LastTry and CurrentPeriod cleared, defSchedule counts from LastExec: lastExec 1000 and
  // period 600 make the next start 1600, whatever Start says. With lastExec 0 it uses Start. A
  // command with period 0 needs lastExec 0, or the rule takes it as already executed.
  e.LastExec = lastExec;
  e.LastTry = 0;
  e.CurrentPeriod = 0;
  ZYL_TRACE_MID(TRACE_CORE,
                "pushCommand - Command %d-%s scheduled -> Start=%ld, Period=%d, End=%ld, lastExec=%ld",
                i, queue.table[i].name, L(e.Start), e.Period, L(e.End), L(lastExec));
  return 0;
}

// The entry of an operation's command, or NULL (logged) when there is no such command.
CommandQueueEntry *entryOf(CommandQueue &queue, CommandFunction fn, const char *operation) {
  int i = commandIndex(queue, fn);
  if (i < 0) {
    ZYL_ERROR(TRACE_CORE, "%s - No such command", operation);
    return nullptr;
  }
  return &queue.cache.entries[i];
}

}  // namespace

// A linear search by function address; the position found is also the index into cache.entries, so
// table and entries must stay in the same order.
int commandIndex(const CommandQueue &queue, CommandFunction fn) {
  if (fn == nullptr || queue.table == nullptr) return -1;
  for (int i = 0; i < COMMAND_COUNT; ++i)
    if (queue.table[i].fn == fn) return i;
  return -1;
}

void wakeQueueThread(const CommandQueue &queue) {
  // wakes points to the variable that holds the thread, so a thread set there later is still
  // found. A NULL at either level means there is nobody to wake, as with a queue that has no
  // thread of its own.
  if (queue.wakes != nullptr && *queue.wakes != nullptr)
    setZylThreadStatus(*queue.wakes, ZYL_THREAD_REEVALUATE);
}

int pushCommand(CommandQueue &queue, const CommandSchedule *schedule, int64_t lastExec) {
  if (schedule == nullptr || commandIndex(queue, schedule->fn) < 0) {
    ZYL_ERROR(TRACE_CORE, "pushCommand - bad command ID %d",
              schedule != nullptr ? getCommandID(schedule->fn) : -1);
    return -1;
  }
  QueueLock lock(queue, "pushCommand");
  if (!lock.held()) return -1;
  // A pending one-time run keeps the entry: the new schedule waits in its backup.
  if (CliCommandBackup *backup = findBackup(queue, schedule->fn)) {
    backup->start = schedule->start;
    backup->end = schedule->end;
    backup->period = schedule->period;
    backup->Active = 1;
    backup->LastExec = lastExec;
    return lock.release();
  }
  int rc = replaceEntry(queue, schedule, lastExec);
  if (rc != 0) return lock.release(rc);
  // The save runs while the mutex is held, as the argument is evaluated before releaseChanged
  // starts. If it fails the caller gets -1, yet the new schedule stands in memory and the thread
  // is woken for it.
  return releaseChanged(queue, lock, changed(queue, "pushCommand") ? 0 : -1);
}

int dequeueCommand(CommandQueue &queue, CommandFunction fn, CommandSchedule *out) {
  QueueLock lock(queue, "dequeueCommand");
  if (!lock.held()) return -1;
  CommandQueueEntry *e = entryOf(queue, fn, "dequeueCommand");
  if (e == nullptr) return lock.release(-1);
  // ID equals the entry's index because updateFromCmdsCache numbers the entries as it loads them.
  int i = e->ID;
  if (e->Active == 0) {
    ZYL_TRACE_MID(TRACE_CORE, "dequeueCommand - Command %d-%s already descheduled", i,
                  queue.table[i].name);
    return lock.release(-1);
  }
  // Only the flag is cleared. Start, End and Period stay in the entry, so they can still be copied
  // to out below, and the history survives for a later pushCommand.
  e->Active = 0;
  // Filled before the save, so out holds the old schedule even when the result is -1 for a failed
  // save; it is left untouched when the command was not scheduled.
  if (out != nullptr) *out = {fn, e->Start, e->End, e->Period};
  ZYL_TRACE_MID(TRACE_CORE, "dequeueCommand - Command %d-%s descheduled", i, queue.table[i].name);
  return releaseChanged(queue, lock, changed(queue, "dequeueCommand") ? 0 : -1);
}

int setCommandPeriod(CommandQueue &queue, CommandFunction fn, int32_t period) {
  QueueLock lock(queue, "setCommandPeriod");
  if (!lock.held()) return -1;
  // While a one-time run is pending the new period belongs to the schedule put aside; writing it
  // to the entry would turn the single run into a repeating one.
  if (CliCommandBackup *backup = findBackup(queue, fn)) {
    backup->period = period;
    return lock.release();
  }
  CommandQueueEntry *e = entryOf(queue, fn, "setCommandPeriod");
  if (e == nullptr) return lock.release(-1);
  if (e->Active == 0) {
    ZYL_TRACE_MID(TRACE_CORE, "setCommandPeriod - Command %d-%s not scheduled", e->ID,
                  queue.table[e->ID].name);
    return lock.release(-1);
  }
  // A running retry period is not reset here. defSchedule lowers it when needed: with
  // CurrentPeriod 600 and a new period of 300, the next planning uses 300.
  e->Period = period;
  ZYL_TRACE_MID(TRACE_CORE, "setCommandPeriod - Command %d-%s period now %d", e->ID,
                queue.table[e->ID].name, period);
  return releaseChanged(queue, lock, changed(queue, "setCommandPeriod") ? 0 : -1);
}

int getCommandPeriod(CommandQueue &queue, CommandFunction fn, int32_t *period) {
  QueueLock lock(queue, "getCommandPeriod");
  if (!lock.held()) return -1;
  CommandQueueEntry *e = entryOf(queue, fn, "getCommandPeriod");
  if (e == nullptr || e->Active == 0) return lock.release(-1);
  // Gives the entry's regular period, not the retry period in CurrentPeriod. During a one-time run
  // it is the period of that run, as the backup is not consulted.
  if (period != nullptr) *period = e->Period;
  return lock.release();
}

int getCommandEnd(CommandQueue &queue, CommandFunction fn, int64_t *end) {
  QueueLock lock(queue, "getCommandEnd");
  if (!lock.held()) return -1;
  CommandQueueEntry *e = entryOf(queue, fn, "getCommandEnd");
  if (e == nullptr) return lock.release(-1);
  // Unlike getCommandPeriod, this tells an unscheduled command (1) from an unknown one (-1); end
  // is written in neither case.
  if (e->Active == 0) return lock.release(1);
  if (end != nullptr) *end = e->End;
  return lock.release();
}

int isCommandScheduled(CommandQueue &queue, CommandFunction fn) {
  QueueLock lock(queue, "isCommandScheduled");
  // The error value 255 is not zero, so callers must compare with 1 rather than test for truth.
  if (!lock.held()) return 255;
  CommandQueueEntry *e = entryOf(queue, fn, "isCommandScheduled");
  if (e == nullptr) return lock.release(255);
  return lock.release(e->Active != 0 ? 1 : 0);
}

int pushCLICommand(CommandQueue &queue, const CommandSchedule *schedule, int64_t lastExec) {
  if (schedule == nullptr) return -1;
  QueueLock lock(queue, "pushCommand");
  if (!lock.held()) return -1;
  int i = commandIndex(queue, schedule->fn);
  int rc;
  // An unknown command also takes this branch, so that replaceEntry logs and rejects it before any
  // backup is made.
  if (i < 0 || findBackup(queue, schedule->fn) != nullptr) {
    // An earlier override has not run yet: its backup stays the schedule to return to.
    rc = replaceEntry(queue, schedule, lastExec);
  } else {
    if (queue.backups == nullptr) queue.backups = createList(sizeof(CliCommandBackup));
    if (queue.backups == nullptr) {
      ZYL_ERROR(TRACE_CORE, "pushCommand - Error allocating list");
      return lock.release(-1);
    }
    const CommandQueueEntry &e = queue.cache.entries[i];
    CliCommandBackup backup;
    memset(&backup, 0, sizeof backup);
    // The copy must be in the list before replaceEntry overwrites these same fields. Active is
    // kept too, so a command that was not scheduled becomes inactive again after its one-time run.
    backup = {schedule->fn, e.Start, e.End, e.Period, e.Active, e.LastExec};
    if (append(queue.backups, &backup) != 0) {
      ZYL_ERROR(TRACE_CORE, "pushCommand - Error allocating list");
      // The entry has not been touched yet, so without a backup the periodic schedule simply goes
      // on.
      return lock.release(-1);
    }
    rc = replaceEntry(queue, schedule, lastExec);
  }
  // Not saved here: the run is a one-time override, the saved queue keeps the periodic schedule.
  if (lock.release(rc) != rc) ZYL_ERROR(TRACE_CORE, "pushCLICommand - Error releasing lock");
  wakeQueueThread(queue);
  return rc;
}

// Copies the backup over the entry and removes it. The result is also 2 when the list holds only
// backups of other commands. The change stays in memory: it is neither saved nor announced to the
// thread here.
int restoreCMDstatus(CommandQueue &queue, CommandFunction fn) {
  QueueLock lock(queue, "restoreCMDstatus");
  if (!lock.held()) return -1;
  if (queue.backups == nullptr) return lock.release(0);
  CliCommandBackup *backup = findBackup(queue, fn);
  int rc = 2;
  if (backup != nullptr) {
    int i = commandIndex(queue, fn);
    if (i < 0) {
      rc = 3;
    } else {
      CommandQueueEntry &e = queue.cache.entries[i];
      e.Active = backup->Active;
      // The one-time run does not shift the periodic plan: with LastExec 1000 and period 600 put
      // aside and a one-time run at 1200, the next start is 1600, not 1800.
      e.LastExec = backup->LastExec;
      e.Start = backup->start;
      e.End = backup->end;
      e.Period = backup->period;
    }
    // The backup goes even when the command was not found, so it cannot be applied later.
    if (!removeBackup(queue, backup)) rc = 3;
  }
  return lock.release(rc);
}

void dropRenewedOverrides(CommandQueue &queue, bool all) {
  if (queue.backups == nullptr) return;
  for (int i = 0; i < COMMAND_COUNT; ++i) {
    // Bits shared by mask and status select the command: status 2 matches a mask of 3 but not a
    // mask of 1. Status 0 matches no mask, so then only all has an effect.
    if (!all && (queue.table[i].initMask & queue.cache.Status) == 0) continue;
    CliCommandBackup *backup = findBackup(queue, queue.table[i].fn);
    if (backup == nullptr) continue;
    ZYL_TRACE_MID(TRACE_CORE, "Command %d-%s: the schedule put aside for a one-time run is dropped",
                  i, queue.table[i].name);
    // Removing the last backup sets the list to NULL; findBackup accepts that, so the loop may go
    // on.
    if (!removeBackup(queue, backup)) return;
  }
}

void setConnectionUp(CommandQueue &queue) {
  QueueLock lock(queue, "setConnectionUp");
  if (!lock.held()) return;
  // The trace appears only on the change from down to up. The flag is not saved here, and the
  // thread is not woken.
  if (queue.cache.Conn == 0) {
    queue.cache.Conn = 1;
    ZYL_TRACE_MIN(TRACE_CORE, "Network connection is now UP");
  }
  lock.release();
}

int dumpToCmdsCache(CommandQueue &queue) {
  QueueLock lock(queue, "dumpToCmdsCache");
  // A lock error gives 1, the same value as a failed write, so callers cannot tell the two apart.
  if (!lock.held()) return 1;
  return lock.release(updateToCmdsCache(queue.cache));
}

}  // namespace qor::agent

// The qualified name selects the overload that takes a queue; these functions hold no logic of
// their own.
int pushCommand(const CommandSchedule *schedule, int64_t lastExec) {
  return qor::agent::pushCommand(commandQueue, schedule, lastExec);
}
int dequeueCommand(CommandFunction fn, CommandSchedule *out) {
  return qor::agent::dequeueCommand(commandQueue, fn, out);
}
int setCommandPeriod(CommandFunction fn, int32_t period) {
  return qor::agent::setCommandPeriod(commandQueue, fn, period);
}
int getCommandPeriod(CommandFunction fn, int32_t *period) {
  return qor::agent::getCommandPeriod(commandQueue, fn, period);
}
int getCommandEnd(CommandFunction fn, int64_t *end) {
  return qor::agent::getCommandEnd(commandQueue, fn, end);
}
int isCommandScheduled(CommandFunction fn) {
  return qor::agent::isCommandScheduled(commandQueue, fn);
}
int pushCLICommand(const CommandSchedule *schedule, int64_t lastExec) {
  return qor::agent::pushCLICommand(commandQueue, schedule, lastExec);
}
int restoreCMDstatus(CommandFunction fn) { return qor::agent::restoreCMDstatus(commandQueue, fn); }
void setConnectionUp(void) { qor::agent::setConnectionUp(commandQueue); }
int dumpToCmdsCache(void) { return qor::agent::dumpToCmdsCache(commandQueue); }
