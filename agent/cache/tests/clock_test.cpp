// Tests of the server-synchronised clock over a fake host clock and counter: resynchronisation,
// a host clock turned back, the offset in the agent cache, and readers beside writers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "agent/cache/abs_clock.h"
#include "agent/cache/prop_cache.h"
#include "agent/cache/tests/cache_fixture.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/unix/testing/forwarding.h"
#include "testing/test_root.h"

namespace {

std::atomic<int64_t> g_host{1700000000};
std::atomic<int64_t> g_counterNanos{5000 * 1000000000LL};
// The host clock and the counter the code under test reads.
struct FakeClocks : qor::sys::Forwarding {
  int64_t monotonicNanos() override { return g_counterNanos.load(); }
  int64_t wallNanos() override { return g_host.load() * 1000000000LL; }
};
void advance(int64_t seconds) { g_counterNanos += seconds * 1000000000LL; }

class ClockTest : public qor::test::CacheFixture {
 protected:
  void SetUp() override {
    CacheFixture::SetUp();
    ASSERT_EQ(initAgentCache(), 0);
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    closeAgentCache();
    CacheFixture::TearDown();
  }
  FakeClocks clocks_;
  qor::sys::ScopedSystem useClocks_{clocks_};
  static zyl_int64 cachedOffset() {
    zyl_int64 v = -1;
    EXPECT_EQ(getAgentCacheIntValue(AGENT_SERVER_TIME_OFFSET_ID, &v), 0);
    return v;
  }
};

TEST_F(ClockTest, StartsFromTheSavedOffset) {
  ASSERT_EQ(setAgentCacheIntValue(AGENT_SERVER_TIME_OFFSET_ID, 50), 0);
  ASSERT_EQ(initZylAbsTime(), 0);
  int32_t valid = -1;
  EXPECT_EQ(getZylAbsTimeWithOffset(0, &valid), g_host.load() + 50);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(isValidTime(), 0);
  advance(7);
  EXPECT_EQ(getZylAbsTimeWithOffset(0, nullptr), g_host.load() + 57);
  EXPECT_EQ(setValidTimeStatus(1), 0);
  EXPECT_EQ(isValidTime(), 1);
}

// The absolute time follows the counter, not the host clock, and the offset is server minus host.
TEST_F(ClockTest, HostClockTurnedBackKeepsTheTimeMonotonic) {
  ASSERT_EQ(initZylAbsTime(), 0);
  const int64_t host = g_host.load();
  const int32_t server = static_cast<int32_t>(host + 300);
  ASSERT_EQ(adjustZylAbsTime(server), 0);
  int32_t valid = 0;
  int32_t previous = getZylAbsTimeWithOffset(0, &valid);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(previous, server);
  for (int step = 1; step <= 10; ++step) {
    advance(1);
    g_host -= 10;  // the host clock is set back meanwhile
    int32_t now = getZylAbsTimeWithOffset(0, nullptr);
    EXPECT_GT(now, previous);
    previous = now;
  }
  EXPECT_EQ(previous, server + 10);
  ASSERT_EQ(saveTimeOffset(), 0);
  EXPECT_EQ(cachedOffset(), 300);
}

TEST_F(ClockTest, DisposeFoldsTheCounterTimeIntoTheOffset) {
  ASSERT_EQ(initZylAbsTime(), 0);
  const int64_t host = g_host.load();
  ASSERT_EQ(adjustZylAbsTime(static_cast<int32_t>(host - 40)), 0);
  ASSERT_EQ(disposeAbsoluteTime(), 0);
  EXPECT_EQ(cachedOffset(), -40);
  advance(20);  // the host clock stood still while the counter ran
  ASSERT_EQ(disposeAbsoluteTime(), 0);
  EXPECT_EQ(cachedOffset(), -20);
}

TEST_F(ClockTest, WithoutACounterTheHostTimeServes) {
  g_counterNanos = -1;
  ASSERT_EQ(initZylAbsTime(), 0);
  int32_t valid = -1;
  EXPECT_EQ(getZylAbsTimeWithOffset(7, &valid), g_host.load() + 7);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(adjustZylAbsTime(123), 1);
  EXPECT_EQ(getZylAbsTimeWithOffset(0, &valid), g_host.load());
  zyl_int64 counter = 0;
  EXPECT_EQ(getCurrentCounterValue(&counter), 1);
}

TEST_F(ClockTest, CacheThatCannotGiveTheOffsetIsReported) {
  closeAgentCache();
  EXPECT_EQ(initZylAbsTime(), 1);
  EXPECT_EQ(getZylAbsTimeWithOffset(0, nullptr), g_host.load());
  EXPECT_EQ(saveTimeOffset(), 1);
  EXPECT_EQ(disposeAbsoluteTime(), 1);
  ASSERT_EQ(initAgentCache(), 0);
}

// Agent time is the local wall clock corrected by the offset; the two conversions undo each other.
TEST_F(ClockTest, AgentAndServerTimeConversions) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  g_host = 1201773600;  // winter: one hour east
  ASSERT_EQ(initZylAbsTime(), 0);
  ASSERT_EQ(adjustZylAbsTime(1201773600 + 100), 0);
  const zyl_int64 ms = 1201773600123LL;
  EXPECT_EQ(agentTimeFromServerTime(ms), ms + (3600 - 100) * 1000);
  EXPECT_EQ(serverTimeFromAgentTime(agentTimeFromServerTime(ms)), ms);
  g_host = 1201773600 + 180 * 86400;  // summer: two hours east
  EXPECT_EQ(agentTimeFromServerTime(ms), ms + (7200 - 100) * 1000);
}

constexpr int32_t kBase = 1800000000;

// Writers are serialised and readers never wait for ever.
TEST_F(ClockTest, FourWritersAndFourReadersTerminate) {
  ASSERT_EQ(initZylAbsTime(), 0);
  constexpr int kRounds = 2000;
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w)
    threads.emplace_back([w] {
      for (int r = 0; r < kRounds; ++r) {
        if (w % 2 == 0)
          adjustZylAbsTime(kBase + r);
        else
          setValidTimeStatus(1);
      }
    });
  for (int reader = 0; reader < 4; ++reader)
    threads.emplace_back([&bad] {
      for (int r = 0; r < kRounds; ++r) {
        int32_t valid = 0;
        int32_t now = getZylAbsTimeWithOffset(0, &valid);
        // Before the first resynchronisation the host time stands, afterwards a server time.
        if (now != g_host.load() && (now < kBase || now >= kBase + kRounds)) bad = true;
        if (isValidTime() < 0) bad = true;
        agentTimeFromServerTime(1000);
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(isValidTime(), 1);
}

}  // namespace
