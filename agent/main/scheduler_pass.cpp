// One planning pass over the queue: the pass's time and a clock turned back, the connection
// probability, the registration state, every command in turn, the save, the repair of a queue
// that lost a mandatory command, and the wait until the next pass.
#include <string.h>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/cache/agent_status.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/main_limits.h"
#include "agent/main/scheduler.h"
#include "agent/main/upload_commands.h"

namespace qor::agent {

namespace {

// Converts 64-bit times for the %ld formats of the traces.
long L(int64_t v) { return static_cast<long>(v); }

// Moves every positive time of the entries by diff (< 0) after the clock was turned back.
void moveTimes(CommandQueue &queue, int64_t diff) {
  // Each time field is paired with its own message through a member pointer, so one loop moves all
  // four. A new time field in the entry needs a row here to follow the clock.
  struct Field {
    int64_t CommandQueueEntry::*time;
    const char *format;
  };
  static const Field kFields[] = {
      {&CommandQueueEntry::Start, "scheduleCommands - Command %d-%s start time %ld moved backward of %ld seconds to %ld"},
      {&CommandQueueEntry::End, "scheduleCommands - Command %d-%s end time %ld moved backward of %ld seconds to %ld"},
      {&CommandQueueEntry::LastExec, "scheduleCommands - Command %d-%s last exec time %ld moved backward of %ld seconds to %ld"},
      {&CommandQueueEntry::LastTry, "scheduleCommands - Command %d-%s last try time %ld moved backward of %ld seconds to %ld"},
  };
  // Inactive entries and those outside the current status are moved too, so their times stay right
  // if they are used later.
  for (int i = 0; i < COMMAND_COUNT; ++i) {
    CommandQueueEntry &e = queue.cache.entries[i];
    for (const Field &f : kFields) {
      int64_t &t = e.*f.time;
      // Zero means unset, such as no end or never executed, and must stay zero. With a diff of
      // -3600, a time of 10000 becomes 6400.
      if (t <= 0) continue;
      ZYL_TRACE_MID(TRACE_CORE, f.format, i, queue.table[i].name, L(t), L(-diff), L(t + diff));
      t += diff;
      // The history copies follow their fields, as they do when a command's result is recorded.
      if (f.time == &CommandQueueEntry::LastExec) e.HistLastExec = t;
      if (f.time == &CommandQueueEntry::LastTry) e.HistLastTry = t;
    }
  }
}

// Whether the registration state still matches the queue's status.
bool stateMatches(const CommandQueueCache &c) {
  zyl_int64 state = 0;
  // An unreadable state counts as a match, so a failed read does not cut the pass short.
  if (getAgentCacheIntValue(AGENT_STATE_ID, &state) != 0) return true;
  // These are the same two pairs on which scheduleCommands switches the status. If they differed,
  // a pass could end early here without the next one changing anything.
  return !((state == 0 && c.Status == QUEUE_STATUS_NORMAL) ||
           (state == 1 && c.Status == QUEUE_STATUS_PLUGIN));
}

// The commands thread's sleep when the queue has one, else the system's: a stop ends it at once.
void pause(const CommandQueue &queue, int seconds) {
  // wakes points to the thread pointer, which is itself NULL while no thread exists, so both
  // levels are tested.
  if (queue.wakes != nullptr && *queue.wakes != nullptr) {
    sleepZylThread(*queue.wakes, seconds);
    return;
  }
  // The cast comes before the multiplication: 3000000 seconds times 1000 would overflow a 32-bit
  // int.
  qor::sys::os().sleepMillis(static_cast<int64_t>(seconds) * 1000);
}

// Steps 6 of the pass: every command of the status in turn; the pass result.
int planCommands(CommandQueue &queue, int *wait, bool *held) {
  CommandQueueCache &c = queue.cache;
  *wait = -1;
  // Commands run in ID order, so a change of the connection flag by one is seen by those after it
  // in the same pass.
  for (int i = 0; i < COMMAND_COUNT; ++i) {
    CommandQueueEntry &e = c.entries[i];
    const DefCommand &d = queue.table[i];
    // Statuses are used as bits: a command belongs to the pass when its mask shares a bit with the
    // current status.
    if ((c.Status & d.statusMask) == 0 || e.Active == 0) {
      ZYL_TRACE_MAX(TRACE_CORE, "scheduleCommands - active is %d Status and Mask is %d Status %d",
                    e.Active, c.Status & d.statusMask, c.Status);
      continue;
    }
    int32_t next = -1;
    int rc = schedExecCommand(queue, &e, &next, held);
    // The remaining commands are not planned, but the pass still saves the queue before the thread
    // ends.
    if (rc == SCHED_STOP_ALL) {
      ZYL_TRACE_MIN(TRACE_CORE, "scheduleCommands -  Command %d-%s -> asked to stop all commands thread",
                    i, d.name);
      return SCHED_STOP_THREAD;
    }
    // The mutex may be lost here, so the loop must stop before it reads another entry.
    if (rc == SCHED_ERROR) {
      ZYL_ERROR(TRACE_CORE,
                "scheduleCommands -  During execution of command %d-%s a acheduling error occured -> commands thread must be stopped",
                i, d.name);
      return SCHED_ERROR;
    }
    // Keeps the smallest next run and ignores negative ones: next runs of 300, -1 and 60 give 60.
    if (next >= 0 && (next < *wait || *wait < 0)) *wait = next;
    ZYL_TRACE_MID(TRACE_CORE, "scheduleCommands -  Command %d-%s -> %ld sec to next execution (min so far %ld)",
                  i, d.name, static_cast<long>(next), static_cast<long>(*wait));
    // Tested after each command, before the rest of a set that no longer applies can run. For the
    // wait of 0, scheduleCommands applies its lower bound kShortestWaitSeconds.
    if (!stateMatches(c)) {
      // The registration changed inside the command: the next pass switches the set at once.
      *wait = 0;
      return SCHED_OK;
    }
  }
  return SCHED_OK;
}

}  // namespace

int64_t schedulerNow() { return qor::timing::hostNow(); }

void initCmdCache(CommandQueueCache *c, const DefCommand *table) {
  // A new queue starts as connected with full probability. Its status becomes QUEUE_STATUS_PLUGIN
  // before the loop, which therefore picks the entries by that status.
  if (c->Status == QUEUE_STATUS_NEW) {
    memset(c, 0, sizeof *c);
    c->ConnP = 1.0L;
    c->Update = c->LastUpdate = schedulerNow();
    c->On = 1;
    c->Conn = 1;
    c->Status = QUEUE_STATUS_PLUGIN;
  }
  for (int i = 0; i < COMMAND_COUNT; ++i) {
    CommandQueueEntry &e = c->entries[i];
    const DefCommand &d = table[i];
    // An entry not initialised for this status keeps its times and activity, so its history
    // survives a status switch; after the wipe above it is simply inactive.
    if ((d.initMask & c->Status) == 0) {
      e.ID = i;
      continue;
    }
    memset(&e, 0, sizeof e);
    e.ID = i;
    e.Active = 1;
    // The start is counted from the last pass, not from now: LastUpdate 1000 and an offset of 60
    // give 1060.
    e.Start = c->LastUpdate + d.startOffset;
    e.End = 0;
    e.Period = d.period;
    ZYL_TRACE_MID(TRACE_CORE, "initCmdCache - Initialize command %d-%s: start=%ld, period=%ld, end=%ld",
                  i, d.name, L(e.Start), L(e.Period), L(e.End));
  }
}

int isThereCriticalSchedulerProblem(const CommandQueue &queue) {
  const CommandQueueCache &c = queue.cache;
  // The connection check is mandatory in every status, the three commands below in the normal one.
  if (c.entries[CMD_CHECK_CONNECTION_STATUS].Active == 0) return 1;
  if (c.Status == QUEUE_STATUS_NORMAL &&
      (c.entries[CMD_DOWNLOAD_PARAMETERS].Active == 0 || c.entries[CMD_HARDWARE_SCAN].Active == 0 ||
       c.entries[CMD_UPLOAD_DATA].Active == 0))
    return 1;
  return 0;
}

int scheduleCommands(CommandQueue &queue, int *wait) {
  *wait = -1;
  // A queue without a mutex is treated like a failed lock: nothing is planned, saved or unlocked,
  // and *wait stays -1.
  if (queue.mutex == nullptr || lockMutex(queue.mutex) != 0) {
    setAgentErrors(ERR_SCHEDULER_ERROR);
    ZYL_ERROR(TRACE_CORE, "scheduleCommands - Error getting lock");
    return SCHED_ERROR;
  }
  CommandQueueCache &c = queue.cache;
  // Read once for the whole pass, so that recorded times and next runs share one reference.
  c.Update = schedulerNow();
  int64_t diff = c.Update - c.LastUpdate;
  ZYL_TRACE_MID(TRACE_CORE, "scheduleCommands - Time: now = %ld, previous = %ld", L(c.Update),
                L(c.LastUpdate));
  if (diff < 0) {
    ZYL_TRACE_MIN(TRACE_CORE, "scheduleCommands - Clock has been turned back by at least %ld sec",
                  L(-diff));
    // The last pass is set to now and the entries move by the same amount, which keeps their
    // distances. With LastUpdate 10000 and now 6400, a LastExec of 9000 becomes 5400, still 1000
    // seconds before the last pass.
    c.LastUpdate = c.Update;
    moveTimes(queue, diff);
    diff = 0;
  }
  // With On at 0 the time since the last pass was spent stopped and says nothing about the
  // connection. Conn still holds the state from before this pass's commands, and diff is capped so
  // that the 32-bit cast cannot wrap.
  if (c.On == 1) {
    c.ConnP = updateProbability(c.ConnP, kProbabilityWindow, static_cast<int32_t>(diff < INT32_MAX ? diff : INT32_MAX),
                                c.Conn);
    ZYL_TRACE_MID(TRACE_CORE, "scheduleCommands - Update Time=%ld, Last Update Time=%ld (timeFromLastWakeUp=%ld)",
                  L(c.Update), L(c.LastUpdate), L(diff));
    ZYL_TRACE_MID(TRACE_CORE, "scheduleCommands - In previous period agent was %s and %s (connect prob=%f)",
                  "ON", c.Conn != 0 ? "CONNECTED" : "DISCONNECTED", static_cast<double>(c.ConnP));
  }
  zyl_int64 state = 0;
  if (getAgentCacheIntValue(AGENT_STATE_ID, &state) == 0) {
    int switched = state == 0 && c.Status == QUEUE_STATUS_NORMAL  ? QUEUE_STATUS_PLUGIN
                   : state == 1 && c.Status == QUEUE_STATUS_PLUGIN ? QUEUE_STATUS_NORMAL
                                                                   : c.Status;
    if (switched != c.Status) {
      // The status is set first because initCmdCache selects the entries to reset by it.
      c.Status = switched;
      initCmdCache(&c, queue.table);
      dropRenewedOverrides(queue, false);
    }
  }
  bool held = true;
  int result = planCommands(queue, wait, &held);
  // Without the mutex the queue may be in use by another thread, so it is neither changed, saved
  // nor unlocked.
  if (!held) {
    setAgentErrors(ERR_SCHEDULER_ERROR);
    return SCHED_ERROR;
  }
  // Set before the save so that the stored queue carries this pass's time. Also done when a
  // command stopped the pass or failed with the mutex held.
  c.On = 1;
  c.LastUpdate = c.Update;
  bool saved = updateToCmdsCache(c) == 0;
  // The values needed after the unlock are taken while the queue is still protected.
  int64_t update = c.Update;
  bool critical = isThereCriticalSchedulerProblem(queue) != 0;
  if (unlockMutex(queue.mutex) != 0) {
    ZYL_ERROR(TRACE_CORE, "scheduleCommands - Error releasing lock");
    result = SCHED_ERROR;
  }
  if (!saved) {
    ZYL_ERROR(TRACE_CORE, "scheduleCommands - Error updating commands cache");
    result = SCHED_ERROR;
  }
  if (critical) {
    ZYL_ERROR(TRACE_CORE,
              "Error - found critical commands not being scheduled! Resetting agent command file.");
    // The delay comes after the unlock, to leave the queue to other threads, and before the wait
    // is computed, so it is deducted from that wait.
    pause(queue, kRepairDelaySeconds);
    executeResetCmdsCommand();
  } else {
    ZYL_TRACE_MID(TRACE_CORE, "All the mandatory commands are properly scheduled.");
  }
  // No command has a next run, so the thread looks again after a fixed time instead of sleeping
  // without limit.
  if (*wait < 0) {
    ZYL_TRACE_MID(TRACE_CORE,
                  "scheduleCommands - Command schedule/exec timeFromLastWakeUp=%d seconds, Scheduled wait INFINITE",
                  static_cast<int>(diff));
    ZYL_TRACE_MID(TRACE_CORE, "zylAgentCommandsFunction - Scheduled wait INFINITE changed to 10 seconds wait.");
    *wait = kIdleWaitSeconds;
  } else if (result != SCHED_ERROR) {
    // The time the pass itself took comes off the wait.
    int64_t now = schedulerNow();
    // With a wait of 60, a pass begun at 1000 and the time now 1015, 45 seconds remain. A pass
    // longer than its wait gives a negative value, which the next line replaces with the lower
    // bound.
    int64_t real = *wait + update - now;
    int chosen = real > kShortestWaitSeconds ? static_cast<int>(real) : kShortestWaitSeconds;
    ZYL_TRACE_MID(TRACE_CORE,
                  "scheduleCommands - Command schedule/exec timeFromLastWakeUp=%d seconds, Scheduled wait t=%d -> %d-%d=%d; %d%s%d -> Real wait t=%d",
                  static_cast<int>(diff), *wait, static_cast<int>(now), static_cast<int>(update),
                  static_cast<int>(now - update), static_cast<int>(real),
                  real > kShortestWaitSeconds ? ">" : "<=", kShortestWaitSeconds, chosen);
    *wait = chosen;
  }
  // A requested thread stop is not an error, so it clears the flag too.
  if (result == SCHED_ERROR)
    setAgentErrors(ERR_SCHEDULER_ERROR);
  else
    unsetAgentErrors(ERR_SCHEDULER_ERROR);
  return result;
}

}  // namespace qor::agent

int scheduleCommands(int *wait) { return qor::agent::scheduleCommands(commandQueue, wait); }
int isThereCriticalSchedulerProblem(void) {
  return qor::agent::isThereCriticalSchedulerProblem(commandQueue);
}
void initCmdCache(CommandQueueCache *cache) { qor::agent::initCmdCache(cache, defCommands); }
