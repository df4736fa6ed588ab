// One command in a planning pass: whether it is due, its run under its task permission with the
// queue mutex released, and what its result does to its schedule and to the connection state.
#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/main/main_limits.h"
#include "agent/main/scheduler.h"
#include "agent/main/task_manager.h"

namespace qor::agent {

namespace {

// The %ld formats of the traces take a long, so 64-bit times are converted before they are passed
// as variable arguments.
long L(int64_t v) { return static_cast<long>(v); }

// The period a retry is counted with.
int32_t retryPeriod(const CommandQueueEntry &e) {
  // CurrentPeriod is 0 after a success, and then the normal Period counts; a failed connection may
  // set another value.
  return e.CurrentPeriod != 0 ? e.CurrentPeriod : e.Period;
}

// Runs the command with the queue mutex released and puts its result into *result; false when a
// lock failed (*held tells whether the mutex is held again).
bool runCommand(CommandQueue &queue, CommandQueueEntry *entry, int *result, bool *held) {
  const DefCommand &d = queue.table[entry->ID];
  // The command gets a copy of its times made under the mutex, so it reads no entry field through
  // it while the queue is open to other threads.
  CommandSchedule schedule = {d.fn, entry->Start, entry->End, entry->Period};
  // With no connection the command is refused without a run. The mutex is not released on this
  // path, so *held keeps the true set by the caller.
  if (d.needsConnection != 0 && queue.cache.Conn == 0) {
    *result = CMD_RESULT_NO_CONNECTION;
    return true;
  }
  // The mutex is given up before the task permission is requested: that wait and the command
  // itself may be long, and other threads need the queue meanwhile.
  if (unlockMutex(queue.mutex) != 0) {
    ZYL_ERROR(TRACE_CORE, "schedExecCommand - Error releasing lock");
    return false;
  }
  // A failed permission release is remembered, not returned at once, because the mutex must still
  // be taken back for the caller.
  bool failed = false;
  if (acquire_lock(d.taskId, d.tryLock) != 0) {
    ZYL_TRACE_MIN(TRACE_CORE,
                  "schedExecCommand - the lock on the task cannot be acquired...exiting from command execution ");
    *result = CMD_RESULT_NO_PERMISSION;
  } else {
    *result = d.fn(&schedule, entry->context);
    if (release_lock(d.taskId) != 0) {
      ZYL_ERROR(TRACE_CORE, "schedExecCommand - Error releasing task lock");
      failed = true;
    }
  }
  // Reached after a refused permission as well as after a run.
  qor::agent::restoreCMDstatus(queue, d.fn);
  if (lockMutex(queue.mutex) != 0) {
    // With *held false, scheduleCommands returns without touching or unlocking the queue.
    ZYL_ERROR(TRACE_CORE, "schedExecCommand - Error getting lock");
    *held = false;
    return false;
  }
  return !failed;
}

// What the result does to the entry; SCHED_STOP_ALL for a result that ends the queue.
int judge(CommandQueue &queue, CommandQueueEntry *e, int result) {
  const DefCommand &d = queue.table[e->ID];
  CommandQueueCache &c = queue.cache;
  switch (commandResultClass(result)) {
    case CMD_CLASS_SUCCESS:
    case CMD_CLASS_SUCCESS_END: {
      bool end = commandResultClass(result) == CMD_CLASS_SUCCESS_END;
      // The time recorded is that of the pass, not of the command's end, so all commands that
      // succeed in one pass share it. Clearing LastTry and CurrentPeriod ends a series of retries.
      e->LastExec = e->HistLastExec = c.Update;
      e->LastTry = e->HistLastTry = 0;
      e->CurrentPeriod = 0;
      if (end) {
        e->Active = 0;
        ZYL_TRACE_MIN(TRACE_CORE, "schedExecCommand - Command %d-%s executed & dequeued", e->ID, d.name);
        return SCHED_OK;
      }
      ZYL_TRACE_MIN(TRACE_CORE, "schedExecCommand - Command %d-%s executed ok", e->ID, d.name);
      // runCommand starts such a command when Conn is nonzero, so this matters when the flag was
      // cleared while the mutex was released.
      if (d.needsConnection != 0) {
        c.Conn = 1;
        ZYL_TRACE_MID(TRACE_CORE,
                      "Set connection status to 1=CONNECTED after successfully executing network command");
      }
      // An End of 0 means no end. The comparison is strict: an entry whose End equals the pass
      // time stays active.
      if (e->End != 0 && e->End < c.Update) {
        e->Active = 0;
        ZYL_TRACE_MIN(TRACE_CORE, "schedExecCommand - Command %d-%s dequeued", e->ID, d.name);
      }
      return SCHED_OK;
    }
    case CMD_CLASS_RETRY:
      e->LastTry = e->HistLastTry = c.Update;
      // Clearing Conn makes runCommand refuse the later commands of this pass that need a
      // connection. Each further failure starts from the CurrentPeriod left by the one before,
      // through retryPeriod.
      if (d.needsConnection != 0 && result == CMD_RESULT_NO_CONNECTION) {
        c.Conn = 0;
        // The less likely a connection, the sooner a retry; never sooner than the floor, never
        // later than the period.
        int32_t p = updatePeriod(retryPeriod(*e), c.ConnP);
        // A p below the floor is dropped, not raised to it: CurrentPeriod keeps its value, and if
        // that is 0 the full Period counts. With a Period of 3600, a p of 5000 is cut to 3600 by
        // the next line.
        if (p >= kMinimumRetryPeriod) e->CurrentPeriod = p;
        if (e->Period != 0 && e->CurrentPeriod > e->Period) e->CurrentPeriod = e->Period;
        ZYL_TRACE_MIN(TRACE_CORE,
                      "schedExecCommand - Command %d-%s could not connect, retry scheduled, disconnect",
                      e->ID, d.name);
      } else {
        ZYL_TRACE_MIN(TRACE_CORE, "schedExecCommand - Command %d-%s execution failed, retry scheduled",
                      e->ID, d.name);
      }
      return SCHED_OK;
    case CMD_CLASS_STOP:
      // The entry is made inactive as well, so the command is not planned again from the saved
      // queue until something reactivates it.
      e->Active = 0;
      ZYL_TRACE_MIN(TRACE_CORE, "schedExecCommand - Command %d-%s %s queue stop", e->ID, d.name,
                    result == CMD_RESULT_STOP_QUEUE ? "requests a" : "unknown error ->");
      return SCHED_STOP_ALL;
  }
  return SCHED_OK;
}

// Whether the entry is to run in this pass (step 3 of the planning); may change the entry.
bool isDue(CommandQueue &queue, CommandQueueEntry *e) {
  const DefCommand &d = queue.table[e->ID];
  CommandQueueCache &c = queue.cache;
  // Both diff and wait are counted from the last pass, so wait - diff is the time left from now;
  // it is negative when the command is overdue.
  int64_t diff = c.Update - c.LastUpdate;
  int32_t wait = d.schedFn(e, c.LastUpdate);
  if (wait <= 0 && e->LastExec != 0) {
    // Zero means due exactly at the last pass: the try is recorded there and the command is not
    // run now. A negative wait means that the schedule has ended.
    if (wait == 0) {
      ZYL_TRACE_MID(TRACE_CORE, "schedExecCommand - Command %d-%s was to run at last update %ld",
                    e->ID, d.name, L(c.LastUpdate));
      e->LastTry = c.LastUpdate;
    } else {
      ZYL_TRACE_MID(TRACE_CORE, "schedExecCommand - Command %d-%s scheduling ended", e->ID, d.name);
      e->Active = 0;
    }
    return false;
  }
  // LastExec is 0 here, so a command that has not yet succeeded gets a run even though its
  // schedule is over.
  if (wait <= 0) {
    ZYL_TRACE_MID(TRACE_CORE,
                  "schedExecCommand - Command %d-%s scheduling ended but never executed -> exec now",
                  e->ID, d.name);
    return true;
  }
  // On becomes 1 at the end of a completed pass, so this applies to a queue loaded with On at 0
  // until then.
  if (wait < diff && c.On == 0) {
    // Due while the agent was not running: it runs as long after this start as it was due after
    // the last pass before the stop, not at once.
    ZYL_TRACE_MID(TRACE_CORE,
                  "schedExecCommand - Command %d-%s was scheduled to run %d sec after agent shutdown (%ld) -> rescheduling",
                  e->ID, d.name, wait, L(c.LastUpdate));
    // LastTry is set back so that LastTry plus the retry period gives the wanted time. With Update
    // 10000, a period of 3600 and a wait of 200 it becomes 6600, and 6600 + 3600 is 10200, 200
    // seconds from now.
    e->LastTry = c.Update - retryPeriod(*e) + wait;
    return false;
  }
  // A command due shortly after this pass runs in it. With wait 100 and diff 70 it is 30 seconds
  // early, and runs if kDueSlackSeconds is above 30.
  if (wait < diff + kDueSlackSeconds) {
    ZYL_TRACE_MID(TRACE_CORE, "schedExecCommand - Command %d-%s is scheduled to run in %d seconds -> exec now",
                  e->ID, d.name, static_cast<int>(wait - diff));
    return true;
  }
  ZYL_TRACE_MID(TRACE_CORE, "schedExecCommand - Command %d-%s is scheduled to run in %d seconds -> wait ",
                e->ID, d.name, static_cast<int>(wait - diff));
  return false;
}

}  // namespace

int schedExecCommand(CommandQueue &queue, CommandQueueEntry *e, int32_t *next, bool *held) {
  const DefCommand &d = queue.table[e->ID];
  CommandQueueCache &c = queue.cache;
  *held = true;
  ZYL_TRACE_MAX(TRACE_CORE,
                "schedExecCommand - Command %d-%s -> Default Schedule: start=%ld, default_period=%ld, end=%ld",
                e->ID, d.name, L(e->Start), L(e->Period), L(e->End));
  ZYL_TRACE_MAX(TRACE_CORE,
                "schedExecCommand - Command %d-%s -> Exec Stat: last=%ld, try=%ld, current_period=%ld",
                e->ID, d.name, L(e->LastExec), L(e->LastTry), L(e->CurrentPeriod));
  int rc = SCHED_OK;
  // This command's End is tested before the run, while judge tests it after a success; an expired
  // one is dropped without a last run.
  if (e->ID == CMD_SELF_UPDATE && e->End != 0 && e->End < c.Update) {
    e->Active = 0;
    e->End = 0;
    ZYL_TRACE_MID(TRACE_CORE, "schedExecCommand - Command %d-%s scheduling ended for reached end time",
                  e->ID, d.name);
  } else if (isDue(queue, e)) {
    int result = CMD_RESULT_RETRY;
    // On failure the result is not judged and *next is left as the caller set it.
    if (!runCommand(queue, e, &result, held)) return SCHED_ERROR;
    rc = judge(queue, e, result);
  }
  *next = d.schedFn(e, c.Update);
  // A negative next run ends the entry if it has been executed. One that never was stays active,
  // so isDue can still run it in a later pass.
  if ((*next < 0 && e->LastExec != 0) || e->Active == 0) {
    e->Active = 0;
    ZYL_TRACE_MID(TRACE_CORE, "schedExecCommand - Command %d-%s scheduling ended", e->ID, d.name);
    *next = -1;
  }
  return rc;
}

}  // namespace qor::agent

int schedExecCommand(CommandQueueEntry *entry, int32_t *next) {
  bool held = true;
  return qor::agent::schedExecCommand(commandQueue, entry, next, &held);
}

int acquire_lock(int task, int tryLock) {
  if (task == NO_TASK) return 0;
  // Try mode gives up at once when the permission is taken; otherwise the call waits up to
  // kScheduledTaskWaitSeconds.
  if (tryLock != 0) return try_acquire_task_permissions(task) != TASK_GRANTED ? 1 : 0;
  int rc = acquire_task_permissions(task, qor::agent::kScheduledTaskWaitSeconds);
  if (rc == TASK_GRANTED) return 0;
  if (rc == TASK_TIMED_OUT)
    ZYL_TRACE_MIN(TRACE_CORE, "Acquire lock exited due to timeout expiration");
  else
    ZYL_TRACE_MIN(TRACE_CORE, "Acquire lock failed");
  return 1;
}

int release_lock(int task) {
  if (task == NO_TASK) return 0;
  return release_task_permissions(task) != 0 ? 1 : 0;
}

int executeSerializedCommand(int task, CommandFunction fn, void *arg) {
  if (task != NO_TASK &&
      acquire_task_permissions(task, qor::agent::kCliTaskWaitSeconds) != TASK_GRANTED) {
    ZYL_ERROR(TRACE_CORE, "executeSerializedCommand - Error acquiring lock");
    return -1;
  }
  // There is no schedule for a command-line request, so fn must accept a null first argument. Its
  // result is lost if the release below fails.
  int result = fn(nullptr, arg);
  if (task != NO_TASK && release_task_permissions(task) != 0) {
    ZYL_ERROR(TRACE_CORE, "executeSerializedCommand - Error releasing lock");
    return -1;
  }
  return result;
}
