// Tests of the next-occurrence rules: periodic events, days and weeks, and months over four time
// zones with month ends, leap days, daylight-saving changes and long-past starts.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>

#include "agent/common/utility/time/zyl_time.h"

namespace {

// Checks the wait until the next occurrence against tables of fixed moments. The month cases state
// dates as wall-clock fields: local turns them into seconds, the tested call gives a wait, and
// wallClock turns now plus that wait back into fields to compare. Both conversions read the
// process-wide zone, so useZone has to run before either of them. The periodic, day and week cases
// use plain seconds and set no zone.
struct Date {
  int year, month, day, hour, minute;
};

int32_t local(const Date &d) {
  struct tm t = {};
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day;
  t.tm_hour = d.hour;
  t.tm_min = d.minute;
  // With -1 mktime itself decides whether daylight saving applies; 0 would read a summer 10:00 as
  // standard time and land an hour late in Berlin.
  t.tm_isdst = -1;
  return static_cast<int32_t>(mktime(&t));
}

struct tm wallClock(int64_t when) {
  time_t t = static_cast<time_t>(when);
  struct tm result;
  localtime_r(&t, &result);
  return result;
}

void useZone(const char *tz) {
  setenv("TZ", tz, 1);
  tzset();
}

TEST(PeriodicEventTest, TableOfMoments) {
  // With start 1000 and period 100, the occurrence after 1101 is 1200, so the wait is 99. An end
  // of 1150 rules out 1200, hence -1 at 1120, while 1100 still counts. The row from INT32_MIN
  // spans 4294967295 seconds, 3 past a multiple of 7, so 4 remain.
  const struct {
    TimeEvent event;
    int32_t now;
    int32_t expected;
  } cases[] = {
      {{1000, 0, 100}, 950, 50},   {{1000, 0, 100}, 1000, 0},   {{1000, 0, 100}, 1050, 50},
      {{1000, 0, 100}, 1100, 0},   {{1000, 0, 100}, 1101, 99},  {{1000, 1150, 100}, 1120, -1},
      {{1000, 1150, 100}, 1151, -1}, {{1000, 1150, 100}, 1100, 0}, {{1000, 0, 0}, 5000, 0},
      {{1000, 0, -5}, 5000, 0},    {{1000, 2000, 0}, 2001, -1},
      // Far apart moments are worked out in 64 bits.
      {{INT32_MIN, 0, 7}, INT32_MAX, static_cast<int32_t>((7 - (int64_t{INT32_MAX} - INT32_MIN) % 7) % 7)},
      {{INT32_MAX, 0, 7}, INT32_MIN, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.event.start << "/" << c.event.end << "/"
                                    << c.event.period << " at " << c.now);
    EXPECT_EQ(giveSecondsToEventAtTime(&c.event, c.now), c.expected);
  }
}

TEST(DateEventTest, OnceDaysAndWeeks) {
  TimeEvent e = {1000, 0, 0};
  TimeInterval once = {ZYL_INTERVAL_ONCE, 0};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &once, 990), 10);
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &once, 1001), -1);

  TimeInterval days = {ZYL_INTERVAL_DAYS, 2};
  e = {1000, 0, 0};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &days, 1000 + 86400), 86400);
  // The call writes the period into e, which is why e is set afresh before the next interval.
  EXPECT_EQ(e.period, 172800);
  TimeInterval weeks = {ZYL_INTERVAL_WEEKS, 1};
  e = {1000, 0, 0};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &weeks, 1001), 604799);
  EXPECT_EQ(e.period, 604800);
  // The end still applies, and a period of 0 or less is due at once.
  e = {1000, 2000, 0};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &weeks, 1500), -1);
  TimeInterval none = {ZYL_INTERVAL_DAYS, 0};
  e = {1000, 0, 0};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &none, 5000), 0);
  // Periods that 32 bits cannot hold have no occurrence, and leave the event alone.
  TimeInterval many = {ZYL_INTERVAL_DAYS, 30000};
  e = {1000, 0, 0};
  // 30000 days are 2592000000 seconds, above the 2147483647 that the period can hold.
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &many, 5000), -1);
  EXPECT_EQ(e.period, 0);
  TimeInterval manyWeeks = {ZYL_INTERVAL_WEEKS, INT32_MAX};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &manyWeeks, 5000), -1);
  TimeInterval other = {7, 1};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &other, 5000), -1);
}

struct Zone {
  const char *name;
  const char *tz;
  Date springGap;  // a wall-clock time that the spring change skips
  Date fallTwice;  // a wall-clock time that the autumn change repeats
};

// The signs count west of Greenwich, so CET-1 is one hour east. Lord Howe shifts by 30 minutes:
// its clock goes from 2:00 to 2:30 in spring and from 2:00 back to 1:30 in autumn, which is why
// 2:15 is skipped and 1:45 repeated. UTC has no change, so its two dates are ordinary times.
const Zone kZones[] = {
    {"UTC", "UTC0", {2023, 3, 26, 2, 30}, {2023, 10, 29, 2, 30}},
    {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", {2023, 3, 26, 2, 30}, {2023, 10, 29, 2, 30}},
    {"America/New_York", "EST5EDT,M3.2.0,M11.1.0", {2023, 3, 12, 2, 30}, {2023, 11, 5, 1, 30}},
    {"Australia/Lord_Howe", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", {2023, 10, 1, 2, 15},
     {2023, 4, 2, 1, 45}},
};

struct MonthCase {
  const char *name;
  Date start;
  int value;
  Date now;
  Date expected;  // date and wall-clock time of the next occurrence
};

Date monthBefore(const Date &d) {
  Date r = d;
  if (--r.month == 0) {
    r.month = 12;
    --r.year;
  }
  return r;
}

Date dayAfter(const Date &d) {
  Date r = d;
  r.day += 1;
  r.hour = 0;
  r.minute = 0;
  return r;
}

Date nextMonth(const Date &d) {
  Date r = d;
  if (++r.month == 13) {
    r.month = 1;
    ++r.year;
  }
  return r;
}

// 31 January plus one month names a day that February 2023 lacks, so the occurrence falls on 1
// March, and later ones stay on the 1st.
TEST(MonthlyEventTest, EveryZoneKeepsTheDateAndTheWallClock) {
  for (const Zone &zone : kZones) {
    SCOPED_TRACE(zone.name);
    useZone(zone.tz);
    Date gap = zone.springGap;
    Date twice = zone.fallTwice;
    const MonthCase cases[] = {
        {"31 January + 1 month", {2023, 1, 31, 10, 0}, 1, {2023, 2, 15, 0, 0}, {2023, 3, 1, 10, 0}},
        {"after the snap the 1st", {2023, 1, 31, 10, 0}, 1, {2023, 3, 15, 0, 0}, {2023, 4, 1, 10, 0}},
        {"months stepped over", {2023, 1, 15, 10, 0}, 1, {2023, 3, 20, 0, 0}, {2023, 4, 15, 10, 0}},
        {"leap year month end", {2024, 1, 31, 10, 0}, 1, {2024, 2, 10, 0, 0}, {2024, 3, 1, 10, 0}},
        {"leap day exists", {2023, 12, 29, 10, 0}, 2, {2024, 1, 5, 0, 0}, {2024, 2, 29, 10, 0}},
        {"leap day a year on", {2024, 2, 29, 10, 0}, 12, {2024, 3, 1, 0, 0}, {2025, 3, 1, 10, 0}},
        {"winter start, summer occurrence", {2023, 1, 15, 10, 0}, 1, {2023, 6, 20, 0, 0},
         {2023, 7, 15, 10, 0}},
        {"summer start, winter occurrence", {2023, 7, 15, 23, 30}, 1, {2023, 12, 20, 0, 0},
         {2024, 1, 15, 23, 30}},
        {"past the spring change", monthBefore(gap), 1, dayAfter(gap), nextMonth(gap)},
        {"on the autumn repeat", monthBefore(twice), 1, dayAfter(monthBefore(twice)), twice},
        {"past the autumn change", monthBefore(twice), 1, dayAfter(twice), nextMonth(twice)},
        {"long-past start", {1975, 1, 31, 10, 0}, 1, {2026, 2, 15, 0, 0}, {2026, 3, 1, 10, 0}},
        {"long-past quarterly", {1972, 1, 15, 10, 0}, 3, {2023, 3, 20, 0, 0}, {2023, 4, 15, 10, 0}},
    };
    for (const MonthCase &c : cases) {
      SCOPED_TRACE(c.name);
      TimeEvent e = {local(c.start), 0, 0};
      TimeInterval months = {ZYL_INTERVAL_MONTHS, c.value};
      int32_t now = local(c.now);
      int32_t wait = giveSecondsToDateEventAtTime(&e, &months, now);
      // Every now lies before its expected moment, so 0 and -1 are both wrong, and the assertion
      // stops before such a wait becomes a date.
      ASSERT_GE(wait, 1);
      // Fields are compared instead of seconds because daylight saving changes the count: in
      // Berlin 15 January 10:00 to 15 July 10:00 is 181 days less an hour.
      struct tm at = wallClock(int64_t{now} + wait);
      EXPECT_EQ(at.tm_year + 1900, c.expected.year);
      EXPECT_EQ(at.tm_mon + 1, c.expected.month);
      EXPECT_EQ(at.tm_mday, c.expected.day);
      // A repeated time shows the same hour and minute both times, so either moment passes.
      EXPECT_EQ(at.tm_hour, c.expected.hour);
      EXPECT_EQ(at.tm_min, c.expected.minute);
    }
    // On the spring day itself the skipped wall-clock time falls after the change.
    TimeEvent e = {local(monthBefore(gap)), 0, 0};
    TimeInterval one = {ZYL_INTERVAL_MONTHS, 1};
    Date dayStart = gap;
    dayStart.hour = dayStart.minute = 0;
    int32_t now = local(dayStart);
    int32_t wait = giveSecondsToDateEventAtTime(&e, &one, now);
    struct tm at = wallClock(int64_t{now} + wait);
    // A wait of -1 would land on the day before and fail here.
    EXPECT_EQ(at.tm_mday, gap.day);
    // A plain 2:30 is 9000 seconds after midnight; four hours leave room for a skipped time that
    // is moved past the change.
    EXPECT_LE(wait, 4 * 3600);
  }
}

TEST(MonthlyEventTest, NoOccurrence) {
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  TimeInterval zero = {ZYL_INTERVAL_MONTHS, 0};
  TimeEvent e = {local({2023, 1, 15, 10, 0}), 0, 0};
  // A step of 0 months has no occurrence, unlike a period of 0 days, which is due at once.
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &zero, local({2023, 2, 1, 0, 0})), -1);
  TimeInterval one = {ZYL_INTERVAL_MONTHS, 1};
  e = {local({2037, 12, 15, 10, 0}), 0, 0};
  // The next date would be 15 February 2038, but 32-bit seconds end on 19 January 2038.
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &one, local({2038, 1, 18, 0, 0})), -1);
  TimeInterval huge = {ZYL_INTERVAL_MONTHS, INT32_MAX};
  e = {local({2023, 1, 15, 10, 0}), 0, 0};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &huge, local({2023, 2, 1, 0, 0})), -1);
  // A start still ahead is simply waited for.
  e = {local({2023, 5, 1, 0, 0}), 0, 0};
  EXPECT_EQ(giveSecondsToDateEventAtTime(&e, &one, local({2023, 5, 1, 0, 0}) - 10), 10);
}

}  // namespace
