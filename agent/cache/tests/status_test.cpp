// Tests of the agent error status: the text form, setting and clearing bits with the agent cache,
// the failure record, and concurrent changes that must not lose bits.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "agent/cache/agent_status.h"
#include "agent/cache/prop_cache.h"
#include "agent/cache/tests/cache_fixture.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/agent_globals.h"
#include "testing/test_root.h"

namespace {

// Checks the agent's error word, a set of bits kept in memory and mirrored in the agent cache
// entry AGENT_STATUS_ID. The tests start from initAgentStatus, which takes the word from the
// cache, then change bits and compare the returned word, getAgentStatus and the cached copy. The
// text form needs no cache, so its tests run without the fixture.
class AgentStatusTest : public qor::test::AgentCacheFixture {
 protected:
  static zyl_int64 cached() {
    zyl_int64 v = -1;
    EXPECT_EQ(getAgentCacheIntValue(AGENT_STATUS_ID, &v), 0);
    return v;
  }
};

// The buffer is filled with x beforehand so that the terminator has to come from
// getAgentStatusAsText and not from zeroed memory.
std::string text(uint32_t status) {
  char buffer[1024];
  memset(buffer, 'x', sizeof buffer);
  getAgentStatusAsText(status, buffer);
  return buffer;
}

TEST(AgentStatusTextTest, NamesInTableOrder) {
  EXPECT_EQ(text(0), "ERR_OK");
  // Names run from the highest bit down: 0x8000 comes first and 0x1, ERR_OTHER, last.
  EXPECT_EQ(text(0x8001), "ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED, ERR_OTHER");
  EXPECT_EQ(text(0x41), "ERR_HW_SCAN_FAILED, ERR_OTHER");
  // A bit without a name gives an empty text; ERR_OK is kept for a word of zero.
  EXPECT_EQ(text(0x2), "");
  EXPECT_EQ(text(0x10000), "") << "only the low 16 bits have names";
  std::string all = text(0xFFFF);
  // The limit is the length of the longest text without its terminator, so a buffer needs one byte
  // more.
  EXPECT_EQ(all.size(), static_cast<size_t>(kAgentStatusTextMax));
  EXPECT_EQ(all.find("ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED, ERR_CATALOG_CORRUPTED, "), 0u);
  EXPECT_NE(all.find("ERR_SCHEDULER_ERROR, ERR_SELF_UPDATE_FAILED, ERR_OTHER"), std::string::npos);
}

TEST_F(AgentStatusTest, SetAndUnsetKeepTheCacheInStep) {
  ASSERT_EQ(setAgentCacheIntValue(AGENT_STATUS_ID, 0x1), 0);
  EXPECT_EQ(initAgentStatus(), 0x1u);
  qor::test::TraceCapture capture;
  EXPECT_EQ(setAgentErrors(ERR_HW_SCAN_FAILED), 0x41u);
  EXPECT_TRUE(capture.saw("Agent status: %s, Last error: %s"));
  EXPECT_EQ(cached(), 0x41);
  EXPECT_EQ(setAgentErrors(0xa000), 0xa041u);
  // 0xe000 also covers 0x4000, which is not set; 0xa041 without these bits is 0x41.
  EXPECT_EQ(unsetAgentErrors(0xe000), 0x41u);
  EXPECT_EQ(cached(), 0x41);
  // Clearing bits that are not set changes nothing but still stores the word.
  ASSERT_EQ(setAgentCacheIntValue(AGENT_STATUS_ID, 7), 0);
  // The result comes from the word in memory, 0x41, and not from the 7 just put in the cache,
  // which is overwritten.
  EXPECT_EQ(unsetAgentErrors(0x8000), 0x41u);
  EXPECT_EQ(cached(), 0x41);
  EXPECT_EQ(getAgentStatus(), 0x41u);
}

TEST_F(AgentStatusTest, WordChangesEvenWhenTheCacheIsClosed) {
  EXPECT_EQ(initAgentStatus(), 0u);
  closeAgentCache();
  EXPECT_EQ(setAgentErrors(ERR_OTHER), 0x1u);
  EXPECT_EQ(getAgentStatus(), 0x1u);
  // Opens the cache again, so the test ends with it open as it began.
  ASSERT_EQ(initAgentCache(), 0);
}

TEST_F(AgentStatusTest, ConcurrentChangesLoseNoBits) {
  initAgentStatus();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Each thread owns one bit, 0x10 to 0x80, and shares ERR_OTHER, which no thread clears.
      uint32_t mine = 0x10u << t;
      for (int r = 0; r < 500; ++r) {
        setAgentErrors(mine | ERR_OTHER);
        unsetAgentErrors(mine);
        setAgentErrors(mine);
      }
    });
  for (std::thread &t : threads) t.join();
  // Every thread's last call sets its bit, so 0xF0 plus 0x1 remains. An update that read the word
  // and wrote it back without a lock could drop another thread's bit.
  EXPECT_EQ(getAgentStatus(), 0xF1u);
  // The cached copy must match too, so stores have to reach the cache in the order of the word's
  // changes.
  EXPECT_EQ(cached(), 0xF1);
}

}  // namespace
