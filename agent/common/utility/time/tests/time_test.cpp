// Tests of time formatting, the zone correction, comparisons and the probability formulas.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/unix/testing/forwarding.h"

namespace {

// Checks time texts, the zone correction, conversions and the probability formulas against fixed
// numbers. The fixture's clock reports g_host as the present, so a test sets g_host before a call
// that reads the clock, such as correctWithTimeZone, getNowWithOffset or a format call with time
// 0. TZ belongs to the whole process, so a test that depends on local time sets its zone first.
time_t g_host = 0;
struct FakeHostClock : qor::sys::Forwarding {
  int64_t wallNanos() override { return static_cast<int64_t>(g_host) * 1000000000LL; }
};

class TimeTest : public ::testing::Test {
 protected:
  static void useZone(const char *tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // Declared before useClock_, which is built from it and is destroyed first.
  FakeHostClock clock_;
  qor::sys::ScopedSystem useClock_{clock_};
};

constexpr int32_t k20080131T10 = 1201773600;  // 2008-01-31 10:00:00 UTC

TEST_F(TimeTest, FormatTime) {
  useZone("UTC0");
  char buffer[64];
  // The 26 characters and their NUL must fit size - 1, so 28 is the smallest size that works and
  // 27 gives nothing.
  EXPECT_EQ(zylFormatTime(buffer, 28, nullptr, k20080131T10), 26);
  EXPECT_STREQ(buffer, "2008-01-31-10.00.00.000000");
  EXPECT_EQ(zylFormatTime(buffer, 27, nullptr, k20080131T10), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(zylFormatTime(buffer, sizeof buffer, "", k20080131T10), 26);
  EXPECT_EQ(zylFormatTime(buffer, sizeof buffer, "%H:%M %d.%m.%Y", k20080131T10), 16);
  EXPECT_STREQ(buffer, "10:00 31.01.2008");
  g_host = k20080131T10 + 61;
  // Time 0 asks for the present, here 61 seconds past 10:00:00.
  EXPECT_EQ(zylFormatTime(buffer, sizeof buffer, "%H:%M:%S", 0), 8);
  EXPECT_STREQ(buffer, "10:01:01");
  EXPECT_EQ(zylFormatTime(buffer, 1, nullptr, 5), 0);
  EXPECT_EQ(zylFormatTime(nullptr, 10, nullptr, 5), 0);
  useZone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(zylFormatTime(buffer, sizeof buffer, nullptr, k20080131T10), 26);
  EXPECT_STREQ(buffer, "2008-01-31-05.00.00.000000");
  // The UTC form ignores the zone; the 64-bit forms reach past 2038.
  EXPECT_EQ(zylFormatUtcTime(buffer, sizeof buffer, "%Y.%m.%d %H", k20080131T10), 13);
  EXPECT_STREQ(buffer, "2008.01.31 10");
  EXPECT_EQ(zylFormatUtcTime(buffer, sizeof buffer, "%Y", 4102444800LL), 4);
  EXPECT_STREQ(buffer, "2100");
  useZone("UTC0");
  EXPECT_EQ(zylFormatTime64(buffer, sizeof buffer, "%Y-%m-%d", 4102444800LL), 10);
  EXPECT_STREQ(buffer, "2100-01-01");
}

// The correction takes the zone's present offset, daylight saving included, from the zone data.
TEST_F(TimeTest, ZoneCorrection) {
  // The shift is the offset with its sign turned: Berlin is 3600 seconds east in January, so 3600
  // is taken away. 180 days later it is 29 July, when Berlin has 7200 and Lord Howe, in its
  // winter, 37800 instead of 39600.
  const struct {
    const char *tz;
    time_t host;
    int32_t shift;
  } cases[] = {
      {"UTC0", k20080131T10, 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3", k20080131T10, -3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", k20080131T10 + 180 * 86400, -7200},
      {"EST5EDT,M3.2.0,M11.1.0", k20080131T10, 18000},
      {"EST5EDT,M3.2.0,M11.1.0", k20080131T10 + 180 * 86400, 14400},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", k20080131T10, -39600},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", k20080131T10 + 180 * 86400, -37800},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tz);
    useZone(c.tz);
    g_host = c.host;
    // The offset follows g_host, so this value only carries the shift.
    int32_t t = 1000000;
    correctWithTimeZone(&t);
    EXPECT_EQ(t, 1000000 + c.shift);
  }
}

TEST_F(TimeTest, ComparisonsAndConversions) {
  EXPECT_EQ(compareAgentTime(5, 7), 2);
  EXPECT_EQ(compareAgentTime(7, 5), 1);
  EXPECT_EQ(compareAgentTime(5, 5), 0);
  g_host = 5000;
  EXPECT_EQ(getNowWithOffset(-100), 4900);
  EXPECT_EQ(serverTimeStringtoAgentTime("1201773600999"), 1201773600);
  // -1.5 seconds is cut toward zero, to -1 and not -2.
  EXPECT_EQ(serverTimeStringtoAgentTime("-1500"), -1);
  EXPECT_EQ(serverTimeStringtoAgentTime("junk"), 0);
  TimeEvent e = {5100, 0, 0};
  EXPECT_EQ(giveSecondsToEvent(&e), 100);
}

TEST_F(TimeTest, Probability) {
  EXPECT_DOUBLE_EQ(static_cast<double>(updateProbability(0.5L, 86400, 43200, 1)), 0.75);
  // 100000 is held at 86400, so the share is 1 and the old 0.5 no longer counts.
  EXPECT_DOUBLE_EQ(static_cast<double>(updateProbability(0.5L, 86400, 100000, 1)), 1.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(updateProbability(0.5L, 86400, 100000, 0)), 0.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(updateProbability(0.3L, 86400, 0, 1)), 0.3);
  EXPECT_EQ(updatePeriod(3600, 0.75L), 2700);
  EXPECT_EQ(updatePeriod(1000, 0.9999L), 999);
  EXPECT_EQ(updatePeriod(-1000, 0.9999L), -999);
  EXPECT_EQ(updatePeriod(INT32_MAX, 4.0L), INT32_MAX);
}

}  // namespace
