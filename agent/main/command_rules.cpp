// The two next-run rules of the command queue: the periodic default rule with its retries, and
// the calendar rule of the two inventory scans.
#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/main/command_queue.h"
#include "agent/main/main_limits.h"

using qor::agent::kRetryAfterOneShotFailure;

int32_t defSchedule(CommandQueueEntry *entry, int64_t t) {
  TimeEvent64 event = {entry->Start, entry->End, entry->Period};
  if (entry->CurrentPeriod != 0) {
    if (entry->CurrentPeriod > entry->Period) entry->CurrentPeriod = entry->Period;
    event.period = entry->CurrentPeriod;
  }
  if (entry->LastTry != 0) {
    // A failed attempt waits for its retry, whatever the end of the schedule.
    event.end = 0;
    event.start = entry->LastTry + (event.period != 0 ? event.period : kRetryAfterOneShotFailure);
  } else if (entry->LastExec != 0) {
    if (event.period == 0) {
      ZYL_TRACE_MID(TRACE_CORE, "defSchedule - One shot command already executed -> dequeue");
      return -1;
    }
    event.start = entry->LastExec + event.period;
  }
  int32_t wait = giveSecondsToEventAtTime64(&event, t);
  ZYL_TRACE_MAX(TRACE_CORE, "defSchedule - At t=%ld periodical: start=%ld, period %ld, end=%ld -> wait %d",
                static_cast<long>(t), static_cast<long>(event.start),
                static_cast<long>(event.period), static_cast<long>(event.end), wait);
  return wait;
}

namespace {

// The interval of the scan command from the agent cache; false (logged) when unreadable.
bool scanInterval(int commandId, TimeInterval *interval) {
  bool software = commandId == CMD_INVENTORY_SCAN;
  int typeId = software ? SW_INVENTORY_TYPE_ID : HW_INVENTORY_TYPE_ID;
  int valueId = software ? SW_INVENTORY_VALUE_ID : HW_INVENTORY_VALUE_ID;
  zyl_int64 type = 0;
  zyl_int64 value = 0;
  if (getAgentCacheIntValue(typeId, &type) != 0) {
    ZYL_ERROR(TRACE_CORE, software ? "invScanSchedule - get SW_INVENTORY_TYPE_ID error."
                                   : "invScanSchedule - get HW_INVENTORY_TYPE_ID error.");
    return false;
  }
  if (getAgentCacheIntValue(valueId, &value) != 0) {
    ZYL_ERROR(TRACE_CORE, software ? "invScanSchedule - get SW_INVENTORY_VALUE_ID error."
                                   : "invScanSchedule - get HW_INVENTORY_VALUE_ID error.");
    return false;
  }
  interval->type = static_cast<int32_t>(type);
  interval->value = static_cast<int32_t>(value);
  return true;
}

}  // namespace

int32_t invScanSchedule(CommandQueueEntry *entry, int64_t t) {
  TimeInterval interval;
  if (!scanInterval(entry->ID, &interval)) return -1;
  TimeEvent64 event = {entry->Start, entry->End, entry->Period};
  int32_t wait;
  if (t == entry->LastExec || t == entry->LastTry) {
    // The command has just run at t: it must not be due at t again.
    wait = giveSecondsToDateEventAtTime64(&event, &interval, t + 1);
    if (wait >= 0) wait += 1;
  } else {
    wait = giveSecondsToDateEventAtTime64(&event, &interval, t);
  }
  // A day or week interval gives the entry its period.
  entry->Period = event.period;
  ZYL_TRACE_MAX(TRACE_CORE,
                "invScanSchedule - At t=%ld periodical: start=%ld, date periodical={type=%d,value=%d}, end=%ld -> wait %d",
                static_cast<long>(t), static_cast<long>(entry->Start), interval.type,
                interval.value, static_cast<long>(entry->End), wait);
  return wait;
}
