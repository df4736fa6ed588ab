// The self-update step of the parameter processing: off, periodic with a random start within
// the period, or within a time window with a random start within its first hour.
#include <string.h>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/main/param_internal.h"
#include "agent/main/queue_lock.h"

namespace qor::params {

namespace {

// Turns the update settings of a set into the queue entry of the update check. selfUpdate
// validates the mode and three numbers, then removes the entry or hands over to periodic or
// window, which queue it when absent and otherwise replace or change it only under certain
// conditions. An end of 0 marks a periodic entry and a non-zero end a window, which is how
// periodic recognises a window it has to replace. A failed push is logged and does not stop the
// later steps.
constexpr char kSelf[] = "processParameters";
constexpr int32_t kWindowRetry = 3600;
constexpr int64_t kSecondsPerHour = 3600;

// A random offset below n seconds; none for a period of 0 or less (no division by zero).
int64_t randomBelow(int64_t n) {
  return n > 0 ? static_cast<int64_t>(zyl_rand(static_cast<unsigned>(n))) : 0;
}

// The queue's entry of SelfUpdate: its start and end.
bool selfUpdateEntry(int64_t *start, int64_t *end) {
  // Start and end are copied under the lock, so they belong to the same schedule; without the lock
  // the outputs stay untouched. The lock object is gone before the callers change the queue.
  qor::agent::QueueLock lock(commandQueue, "processParameters");
  if (!lock.held()) return false;
  const CommandQueueEntry &e = commandQueue.cache.entries[CMD_SELF_UPDATE];
  *start = e.Start;
  *end = e.End;
  return true;
}

void periodic(int64_t period) {
  CommandFunction fn = zylAgentCheckForNewAgentCommand;
  // With a period of 86400 the start falls between now and now + 86399; a period of 0 starts at
  // once.
  int64_t start = now() + randomBelow(period);
  int32_t p = static_cast<int32_t>(period);
  int64_t entryStart = 0, entryEnd = 0;
  if (!scheduled(fn)) {
    if (push(fn, start, 0, p))
      ZYL_TRACE_MIN(TRACE_SERVICES, "OK - Agent SelfUpdate new: period %d from %lu", p,
                    static_cast<long>(start));
    else
      ZYL_ERROR(TRACE_SERVICES, "ERROR - Command SelfUpdate agent not queued");
    return;
  }
  if (selfUpdateEntry(&entryStart, &entryEnd) && entryEnd != 0) {
    // A window was active: the periodic schedule replaces it.
    ZYL_TRACE_MIN(TRACE_SERVICES, "Setting new SelfUpdate data: Period = %d, Start= %lu", p,
                  static_cast<long>(start));
    if (repush(fn, start, 0, p))
      ZYL_TRACE_MIN(TRACE_SERVICES, "OK - Agent SelfUpdate updated");
    else
      ZYL_ERROR(TRACE_SERVICES, "ERROR - Command SelfUpdate not scheduled");
    return;
  }
  int32_t current = 0;
  if (getCommandPeriod(fn, &current) != 0 || current == p) return;
  bool never = false;
  // A command that has not run yet is requeued with the new random start. One that has run only
  // gets the new period, and so does one whose times cannot be read, because never then stays
  // false.
  if (!neverRun(SELF_UPDATE_CMD_ID, &never))
    ZYL_ERROR(TRACE_SERVICES, "%s: Error while getting cmds cache values for SelfUpdate", kSelf);
  if (never) {
    if (repush(fn, start, 0, p))
      ZYL_TRACE_MIN(TRACE_SERVICES, "OK - Agent SelfUpdate updated");
    else
      ZYL_ERROR(TRACE_SERVICES, "%s: SelfUpdate not scheduled", kSelf);
    return;
  }
  setCommandPeriod(fn, p);
  ZYL_TRACE_MIN(TRACE_SERVICES, "OK - Agent SelfUpdate update: max period  %d", p);
}

void window(int64_t startMs, int64_t hours, int64_t period) {
  CommandFunction fn = zylAgentCheckForNewAgentCommand;
  int32_t start = static_cast<int32_t>(startMs / 1000);
  correctWithTimeZone(&start);
  // With start 1000000 and 4 hours the window ends at 1014400, and begin lies between 1000000 and
  // 1003599.
  int64_t end = start + hours * kSecondsPerHour;
  int64_t begin = start + randomBelow(kWindowRetry);
  int64_t t = now();
  if (!scheduled(fn)) {
    ZYL_TRACE_MIN(
        TRACE_SERVICES, "Try to set SelfUpdate data: Start: %lu, End = %lu, Retry = %d, now= %lu",
        static_cast<long>(begin), static_cast<long>(end), kWindowRetry, static_cast<long>(t));
    if (t >= end) {
      ZYL_TRACE_MIN(TRACE_SERVICES, "SelfUpdate not scheduled because scheduled window has passed");
    } else if (push(fn, begin, end, kWindowRetry)) {
      ZYL_TRACE_MIN(TRACE_SERVICES, "OK - Command SelfUpdate agent queued");
    } else {
      ZYL_ERROR(TRACE_SERVICES, "ERROR - Command SelfUpdate agent not queued");
    }
    return;
  }
  int64_t entryStart = 0, entryEnd = 0;
  // The end alone identifies the window: begin is random, so comparing it would requeue the
  // command for an unchanged window. An entry whose start is already past is left as it is.
  if (!selfUpdateEntry(&entryStart, &entryEnd) || entryEnd == end || entryStart < t) return;
  ZYL_TRACE_MIN(
      TRACE_SERVICES, "Setting new SelfUpdate data: Start: %lu, End = %lu, Retry = %d, now= %lu",
      static_cast<long>(begin), static_cast<long>(end), kWindowRetry, static_cast<long>(t));
  if (repush(fn, begin, end, static_cast<int32_t>(period)))
    ZYL_TRACE_MIN(TRACE_SERVICES, "OK - Agent SelfUpdate updated");
  else
    ZYL_ERROR(TRACE_SERVICES, "ERROR - Command SelfUpdate not scheduled");
}

}  // namespace

Step selfUpdate(PropList *list) {
  const char *enabled = getPropValue(list, "updateEnabled");
  if (enabled == nullptr) return Step::end(0);
  // Only the first letters are compared, and since "no", "yes" and "tw" begin differently, at most
  // one flag is set.
  bool off = strncmp(enabled, "no", 2) == 0, on = strncmp(enabled, "yes", 3) == 0,
       tw = strncmp(enabled, "tw", 2) == 0;
  if (!off && !on && !tw) {
    ZYL_ERROR(TRACE_SERVICES, "ERROR - SelfUpdate: wrong value of updateEnabled property: %s",
              enabled);
    return Step::end(0);
  }
  zyl_int64 period = 0, startMs = 0, hours = 0;
  if (!value64(list, "updatePeriod", &period)) return Step::end(0);
  if (period < 0) {
    ZYL_ERROR(TRACE_SERVICES, "SelfUpdate: UPDATE_PERIOD_PROPERTY(%lu) < 0",
              static_cast<long>(period));
    return Step::end(0);
  }
  if (!value64(list, "updateStart", &startMs)) return Step::end(0);
  if (startMs < 0) {
    ZYL_ERROR(TRACE_SERVICES, "SelfUpdate: UPDATE_START_PROPERTY(%lu) < 0",
              static_cast<long>(startMs));
    return Step::end(0);
  }
  // The three numbers are read before the mode is acted on, so even "no" ends the processing with
  // 0, and leaves the queue alone, when one of them cannot be read.
  if (!value64(list, "updateIntervalInHours", &hours)) return Step::end(0);
  if (off) {
    dequeueCommand(zylAgentCheckForNewAgentCommand, nullptr);
    ZYL_TRACE_MIN(TRACE_SERVICES, "Agent SelfUpdate disabled");
  } else if (on) {
    periodic(period);
  } else {
    window(startMs, hours, period);
  }
  return Step::next();
}

}  // namespace qor::params
