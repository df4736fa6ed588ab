// Seconds until the next occurrence of a periodic or calendar event.
#include <limits.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/time_limits.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/unix/system.h"

namespace {

// A count of seconds that 32 bits cannot hold means no occurrence.
int32_t fit(int64_t seconds) {
  return seconds < INT32_MIN || seconds > INT32_MAX ? -1 : static_cast<int32_t>(seconds);
}

int32_t periodic(int64_t start, int64_t end, int64_t period, int64_t now) {
  if (end != 0 && now > end) return -1;
  if (now <= start) return fit(start - now);
  int64_t wait = period > 0 ? (period - (now - start) % period) % period : 0;
  if (end != 0 && now + wait > end) return -1;
  return fit(wait);
}

// The local time of the day-th of the month (months since 1900) at the start's wall-clock
// time; daylight saving is judged for that date itself, so the hour stays across changes.
time_t localDate(int64_t month, int day, const struct tm &clock, struct tm *date) {
  *date = {};
  date->tm_year = static_cast<int>(month / kMonthsPerYear);
  date->tm_mon = static_cast<int>(month % kMonthsPerYear);
  date->tm_mday = day;
  date->tm_hour = clock.tm_hour;
  date->tm_min = clock.tm_min;
  date->tm_sec = clock.tm_sec;
  date->tm_isdst = -1;
  return qor::sys::os().makeLocalTime(date);
}

// latest: the last time the caller's times can hold.
int32_t monthly(int64_t start, int32_t value, int64_t now, int64_t latest) {
  time_t when = start;
  struct tm base;
  qor::sys::os().reloadZone();
  if (qor::sys::os().localTime(when, &base) != 0) return -1;
  struct tm date = base;
  int64_t wait = -1;
  if (value >= 1) {
    int64_t month = static_cast<int64_t>(base.tm_year) * kMonthsPerYear + base.tm_mon;
    int day = base.tm_mday;
    for (;;) {
      month += value;
      if (month / kMonthsPerYear + 1900 > kLastCalendarYear) {
        ZYL_TRACE_MIN(TRACE_3RDPARTY, "Next scheduled time is too late.");
        return -1;
      }
      time_t next = localDate(month, day, base, &date);
      if (date.tm_mday != day) {
        // The day does not exist in that month: the 1st of the month it rolled into, and the
        // 1st from then on.
        month = static_cast<int64_t>(date.tm_year) * kMonthsPerYear + date.tm_mon;
        day = 1;
        next = localDate(month, day, base, &date);
      }
      if (next < 0 || next > latest) {
        ZYL_TRACE_MIN(TRACE_3RDPARTY, "Next scheduled time is too late.");
        return -1;
      }
      wait = static_cast<int64_t>(next) - now;
      if (wait >= 1) break;
    }
  }
  ZYL_TRACE_MIN(TRACE_3RDPARTY,
                "ZYL_INTERVAL_MONTHS: Next scheduled date is %4i/%02i/%02i, interval=%li",
                date.tm_year + 1900, date.tm_mon + 1, date.tm_mday, static_cast<long>(wait));
  return fit(wait);
}

// Days and weeks: the period goes into the event, then the periodic rule applies.
template <class Event>
int32_t everyPeriod(Event *event, int32_t value, int64_t unit, const char *trace, int64_t now) {
  int64_t period = static_cast<int64_t>(value) * unit;
  if (period < INT32_MIN || period > INT32_MAX) return -1;
  event->period = static_cast<int32_t>(period);
  ZYL_TRACE_MID(TRACE_3RDPARTY, trace, static_cast<int>(period));
  return periodic(event->start, event->end, event->period, now);
}

// The calendar rule over either width of event; latest bounds a monthly occurrence.
template <class Event>
int32_t dateEvent(Event *event, const TimeInterval *interval, int64_t now, int64_t latest) {
  if (event == nullptr || interval == nullptr) return -1;
  ZYL_TRACE_MID(TRACE_3RDPARTY,
                "ZYLTIME - Date event start %ld, end %ld, per %ld;   type %d, value %d",
                static_cast<long>(event->start), static_cast<long>(event->end),
                static_cast<long>(event->period), interval->type, interval->value);
  if (event->start >= now) return fit(static_cast<int64_t>(event->start) - now);
  switch (interval->type) {
    case ZYL_INTERVAL_ONCE:
      return -1;
    case ZYL_INTERVAL_DAYS:
      return everyPeriod(event, interval->value, kSecondsPerDay, "ZYLTIME - Days interval %d",
                         now);
    case ZYL_INTERVAL_WEEKS:
      return everyPeriod(event, interval->value, kSecondsPerWeek, "ZYLTIME - Weeks interval %d",
                         now);
    case ZYL_INTERVAL_MONTHS:
      return monthly(event->start, interval->value, now, latest);
    default:
      return -1;
  }
}

}  // namespace

int32_t giveSecondsToEventAtTime(const TimeEvent *event, int32_t now) {
  if (event == nullptr) return -1;
  return periodic(event->start, event->end, event->period, now);
}

int32_t giveSecondsToEvent(const TimeEvent *event) {
  return giveSecondsToEventAtTime(event, static_cast<int32_t>(qor::timing::hostNow()));
}

int32_t giveSecondsToDateEventAtTime(TimeEvent *event, const TimeInterval *interval,
                                     int32_t now) {
  return dateEvent(event, interval, now, INT32_MAX);
}

int32_t giveSecondsToEventAtTime64(const TimeEvent64 *event, int64_t now) {
  if (event == nullptr) return -1;
  return periodic(event->start, event->end, event->period, now);
}

int32_t giveSecondsToDateEventAtTime64(TimeEvent64 *event, const TimeInterval *interval,
                                       int64_t now) {
  return dateEvent(event, interval, now, INT64_MAX);
}

int32_t giveSecondsToDateEvent(TimeEvent *event, const TimeInterval *interval) {
  return giveSecondsToDateEventAtTime(event, interval, static_cast<int32_t>(qor::timing::hostNow()));
}
