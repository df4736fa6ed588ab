// A process killed at any moment of a cache rewrite leaves each file as the old or the new
// complete version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/cache/tests/cache_fixture.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;

class CacheCrashTest : public qor::test::CacheFixture {};

std::vector<std::string> agentValues(zyl_int64 v) {
  std::vector<std::string> values(49, std::to_string(v));
  values[46] = "g" + std::to_string(v);
  values[47] = values[48] = "";
  return values;
}

std::vector<std::string> cmdsValues(zyl_int64 v) {
  return std::vector<std::string>(126, std::to_string(v));
}

// Tells the parent through ready once the first pair of files is written, then goes on.
[[noreturn]] void rewriteForever(zyl_int64 first, int ready) {
  for (zyl_int64 v = first;; ++v) {
    for (int id = 101; id <= 146; ++id) setAgentCacheIntValue(id, v);
    setAgentCacheCharValue(SERVER_GUID_ID, ("g" + std::to_string(v)).c_str());
    writeAllToAgentCache();
    for (int id = 201; id <= 206; ++id) setCmdsCacheGeneralIntValue(id, v);
    for (int c = 207; c <= 218; ++c)
      for (int f = 1; f <= 10; ++f) setCmdsCacheCommandIntValue(c, f, v);
    writeAllToCmdsCache();
    if (v == first && (write(ready, "r", 1) != 1 || close(ready) != 0)) _exit(2);
  }
}

// The file is the one before the child ran, or a whole version written for one value.
// Counts the files that the child replaced.
void expectWhole(const std::string &text, const std::string &before,
                 const std::vector<std::string> &keys,
                 std::vector<std::string> (*values)(zyl_int64), int *replaced) {
  if (text == before) return;
  ++*replaced;
  size_t equals = text.find('=');
  ASSERT_NE(equals, std::string::npos) << text;
  zyl_int64 v = std::stoll(text.substr(equals + 1));
  EXPECT_EQ(text, qor::test::fileText(keys, values(v)));
}

TEST_F(CacheCrashTest, KilledRewritesLeaveOldOrNewFiles) {
  ASSERT_EQ(createCache(), 0);
  auto agentKeys = qor::test::agentKeys();
  auto cmdsKeys = qor::test::cmdsKeys();
  std::mt19937 random(20261221);
  int replaced = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    std::string agentBefore = readFile(agentFile());
    std::string cmdsBefore = readFile(cmdsFile());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      rewriteForever(static_cast<zyl_int64>(round) * 1000000, ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    expectWhole(readFile(agentFile()), agentBefore, agentKeys, agentValues, &replaced);
    expectWhole(readFile(cmdsFile()), cmdsBefore, cmdsKeys, cmdsValues, &replaced);
  }
  EXPECT_EQ(replaced, 2 * 25) << "each round rewrote both files at least once";
  // The files load as they are.
  EXPECT_EQ(readAllFromAgentCache(), 0);
  EXPECT_EQ(readAllFromCmdsCache(), 0);
  closeAgentCache();
  closeCmdsCache();
}

}  // namespace
