// Out of memory in the caches: the n-th allocation fails in the n-th run of a call, until a run
// needs no more. Each run ends with 0 or 1; a failed store leaves the old value, a failed write
// the old file and the cache still marked changed; no entry or file lock stays taken (the calls
// after it would hang), nothing leaks.
#include <gtest/gtest.h>

#include <string>

#include "agent/cache/cache_engine.h"
#include "agent/cache/prop_cache.h"
#include "agent/cache/tests/cache_fixture.h"
#include "testing/failing_alloc.h"
#include "testing/test_root.h"

namespace {

using qor::test::forEachAllocationFailure;
using qor::test::readFile;

class CacheOomTest : public qor::test::AgentCacheFixture {
 protected:
  static std::string text(int id) {
    char buffer[64] = "?";
    EXPECT_EQ(getAgentCacheCharValue(id, buffer, sizeof buffer), 0);
    return buffer;
  }
};

TEST_F(CacheOomTest, StoresReadsAndWritesGiveUpCleanly) {
  const char *const guid = "0123456789ABCDEF0123456789ABCDEF";
  forEachAllocationFailure([] { setAgentCacheCharValue(SERVER_GUID_ID, "old"); },
                           [&] { return setAgentCacheCharValue(SERVER_GUID_ID, guid); },
                           [&](int rc, bool failed, int n) {
                             SCOPED_TRACE(n);
                             EXPECT_EQ(rc, failed ? 1 : 0);
                             EXPECT_EQ(text(SERVER_GUID_ID), failed ? "old" : guid);
                           });
  char buffer[64];
  forEachAllocationFailure([] {},
                           [&] { return getAgentCacheCharValue(SERVER_GUID_ID, buffer, 64); },
                           [&](int rc, bool failed, int) {
                             EXPECT_EQ(rc, failed ? 1 : 0);
                             if (!failed) {
                               EXPECT_STREQ(buffer, guid);
                             }
                           });
  const std::string before = readFile(agentFile());
  forEachAllocationFailure(
      [] { ASSERT_EQ(setAgentCacheIntValue(SERVICE_TIMEOUT_ID, 45), 0); },
      [] { return writeAllToAgentCache(); },
      [&](int rc, bool failed, int n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rc, failed ? 1 : 0);
        std::string now = readFile(agentFile());
        if (failed) {
          EXPECT_EQ(now, before);
          EXPECT_TRUE(qor::cache::agentCacheChanged());  // so that the next write-back happens
          EXPECT_EQ(writeAllToAgentCache(), 0);          // and no lock is held
          qor::test::writeFile(agentFile(), before);
        } else {
          EXPECT_NE(now.find("serviceTimeout=45\n"), std::string::npos);
        }
      });
  forEachAllocationFailure([] {}, [] { return readAllFromAgentCache(); },
                           [&](int rc, bool failed, int n) {
                             SCOPED_TRACE(n);
                             EXPECT_TRUE(rc == 0 || (failed && rc == 2)) << rc;
                             EXPECT_EQ(text(SERVER_GUID_ID), guid);  // memory unchanged or loaded
                           });
}

}  // namespace
