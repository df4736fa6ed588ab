// Values set from several threads while another thread flushes both caches: every flush writes a
// whole file and the last values win.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "agent/cache/prop_cache.h"
#include "agent/cache/tests/cache_fixture.h"
#include "agent/common/utility/prop_list.h"
#include "testing/test_root.h"

namespace {

// Four setter threads change separate ids of both caches while a fifth thread keeps writing the
// files. After all have finished, the caches are closed and opened again, so the final checks see
// what reached the files and not what was left in memory.
class CacheThreadsTest : public qor::test::CacheFixture {};

constexpr int kSetters = 4;
constexpr int kRounds = 300;

TEST_F(CacheThreadsTest, SetsWhileAnotherThreadFlushes) {
  ASSERT_EQ(createCache(), 0);
  std::atomic<bool> done{false};
  std::atomic<int> flushFailures{0};
  std::thread flusher([&] {
    while (!done.load()) {
      if (writeAllToAgentCache() != 0) ++flushFailures;
      if (writeAllToCmdsCache() != 0) ++flushFailures;
    }
  });
  std::vector<std::thread> setters;
  for (int t = 0; t < kSetters; ++t) {
    setters.emplace_back([t] {
      for (int r = 1; r <= kRounds; ++r) {
        // Each thread owns every fourth id of both caches.
        for (int id = 101 + t; id <= 146; id += kSetters) setAgentCacheIntValue(id, id * 10000 + r);
        // Starts at field 2, as field 1 holds the command's id by default.
        for (int c = 207 + t; c <= 218; c += kSetters)
          for (int f = 2; f <= 10; ++f) setCmdsCacheCommandIntValue(c, f, c * 10000 + r);
        if (t == 0) setAgentCacheCharValue(SERVER_GUID_ID, ("guid-" + std::to_string(r)).c_str());
        zyl_int64 v;
        getAgentCacheIntValue(101 + t, &v);
      }
    });
  }
  for (std::thread &s : setters) s.join();
  // Set only after the setters have ended, so flushing overlaps their whole run.
  done.store(true);
  flusher.join();
  EXPECT_EQ(flushFailures.load(), 0);
  // Saves what the last flush may have missed; the flusher has stopped by now.
  ASSERT_EQ(deleteCache(), 0);

  ASSERT_EQ(createCache(), 0);
  for (int id = 101; id <= 146; ++id) {
    zyl_int64 v = 0;
    ASSERT_EQ(getAgentCacheIntValue(id, &v), 0);
    // The last round wins: id 101 must hold 101 * 10000 + 300 = 1010300.
    EXPECT_EQ(v, id * 10000 + kRounds) << id;
  }
  for (int c = 207; c <= 218; ++c)
    for (int f = 2; f <= 10; ++f) {
      zyl_int64 v = 0;
      ASSERT_EQ(getCmdsCacheCommandIntValue(c, f, &v), 0);
      EXPECT_EQ(v, c * 10000 + kRounds);
    }
  char guid[64];
  ASSERT_EQ(getAgentCacheCharValue(SERVER_GUID_ID, guid, sizeof guid), 0);
  EXPECT_STREQ(guid, ("guid-" + std::to_string(kRounds)).c_str());
  deleteCache();
}

}  // namespace
