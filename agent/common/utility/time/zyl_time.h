// Time arithmetic of the scheduler: formatting, zone correction, the next occurrence of periodic
// and calendar events, and the connection-probability formulas.
#pragma once

#include <stdint.h>
#include <time.h>

#include "agent/common/utility/zyl_int64.h"

// A schedule in seconds since 1970: end 0 means no end, a period of 0 or less no repetition.
typedef struct TimeEvent {
  int32_t start;
  int32_t end;
  int32_t period;
} TimeEvent;

typedef enum IntervalType {
  ZYL_INTERVAL_ONCE = 0,
  ZYL_INTERVAL_DAYS = 1,
  ZYL_INTERVAL_WEEKS = 2,
  ZYL_INTERVAL_MONTHS = 3
} IntervalType;

typedef struct TimeInterval {
  int32_t type;   // IntervalType
  int32_t value;  // number of days, weeks or months
} TimeInterval;

// The local time of time (now when 0 or less) in format (strftime; NULL or "" gives
// "%Y-%m-%d-%H.%M.%S.000000"), text and NUL within size - 1 bytes. The characters written, 0 when
// the text does not fit.
int zylFormatTime(char *buffer, int32_t size, const char *format, int32_t time);
// The same for a time past 2038.
int zylFormatTime64(char *buffer, int32_t size, const char *format, int64_t time);
// The UTC time of time (now when 0 or less) in format, as zylFormatTime writes the local one.
int zylFormatUtcTime(char *buffer, int32_t size, const char *format, int64_t time);
// Decimal milliseconds to whole seconds, truncated toward zero.
zyl_int64 serverTimeStringtoAgentTime(const char *text);
// Turns a local wall-clock reading into UTC: subtracts the zone's present offset east of UTC.
void correctWithTimeZone(int32_t *time);
// 0 equal, 1 a later than b, 2 a earlier than b.
int compareAgentTime(int32_t a, int32_t b);
int32_t getNowWithOffset(int32_t offset);

// Seconds until the next occurrence at or after now; -1 when there is none.
int32_t giveSecondsToEventAtTime(const TimeEvent *event, int32_t now);
int32_t giveSecondsToEvent(const TimeEvent *event);
// The same for a calendar interval; days and weeks write their period into the event.
int32_t giveSecondsToDateEventAtTime(TimeEvent *event, const TimeInterval *interval,
                                     int32_t now);
int32_t giveSecondsToDateEvent(TimeEvent *event, const TimeInterval *interval);

// The same rules over 64-bit times, for schedules that outlive 2038; the waits stay 32-bit
// (a wait that 32 bits cannot hold means no occurrence).
typedef struct TimeEvent64 {
  int64_t start;
  int64_t end;
  int32_t period;
} TimeEvent64;
int32_t giveSecondsToEventAtTime64(const TimeEvent64 *event, int64_t now);
int32_t giveSecondsToDateEventAtTime64(TimeEvent64 *event, const TimeInterval *interval,
                                       int64_t now);

// Connection probability: s x f + p x (1 - f) with f = min(m, n) / n.
long double updateProbability(long double p, int32_t n, int32_t m, long double s);
// x x period truncated toward zero.
int32_t updatePeriod(int32_t period, long double x);

namespace qor::timing {
// The current host time in seconds, from the system layer's wall clock.
time_t hostNow();
}  // namespace qor::timing
