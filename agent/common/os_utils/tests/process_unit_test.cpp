// Word splitting, the pipe semaphores and condition, and the environment helpers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "agent/common/os_utils/pipe_sync.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/unix/testing/fault_system.h"

namespace {

// Checks the parts of the child-process layer that need no child: word splitting, the pipe
// semaphore and condition, the environment helpers and the process probe. The splitter is reached
// through a helper that copies the words out and checks the closing null pointer. The condition is
// tested with real threads, while refused probes come from a system layer with injected faults.
// The environment tests work on this process's own variables, so they unset or set them before
// relying on them.
std::vector<std::string> split(const std::string &text, int *count) {
  // The split words point into the text they came from, so it works on a private copy and the
  // words are copied out before that copy ends.
  std::string copy = text;
  char *words[ZYL_MAX_COMMAND_WORDS + 1];
  *count = zyl_split_command(copy.data(), words);
  std::vector<std::string> out;
  // A refused text has count -1, so the loop does not run and the result is empty.
  for (int i = 0; i < *count; ++i) out.emplace_back(words[i]);
  if (*count >= 0) {
    EXPECT_EQ(words[*count], nullptr);
  }
  return out;
}

// A quote also ends a word, on either side: abc"def" gives two words, not one as in a shell. The
// other kind of quote inside a quoted word is kept, an unclosed quote runs to the end, and "" is
// an empty word.
TEST(WordSplit, Table) {
  struct {
    const char *text;
    std::vector<std::string> words;
  } cases[] = {
      {"\"/opt/x y/prog\" -i \"a b\" -o c", {"/opt/x y/prog", "-i", "a b", "-o", "c"}},
      {"\"/opt/x y/prog\" -i \"a b\" -o c  ", {"/opt/x y/prog", "-i", "a b", "-o", "c"}},
      {"abc\"def\"", {"abc", "def"}},
      {"\"abc\"def", {"abc", "def"}},
      {"'it\"s' \"don't\"", {"it\"s", "don't"}},
      {"\"unclosed rest", {"unclosed rest"}},
      {"a\t\nb\v\f\rc", {"a", "b", "c"}},
      {"\"\" x", {"", "x"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    int count = 0;
    EXPECT_EQ(split(c.text, &count), c.words);
    EXPECT_EQ(count, static_cast<int>(c.words.size()));
  }
}

TEST(WordSplit, SixtyEightWordsAtMost) {
  std::string text;
  for (int i = 0; i < 68; ++i) text += "w" + std::to_string(i) + " ";
  int count = 0;
  EXPECT_EQ(split(text, &count).size(), 68u);
  // The 68 words plus "last" make 69, one over the limit, so the whole text is refused instead of
  // losing its tail.
  EXPECT_EQ(split(text + " \"last\"", &count).size(), 0u);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(split(text + "  ", &count).size(), 68u) << "trailing blanks add no word";
}

TEST(PipeSync, SemaphoreCounts) {
  PipeSemaphore sem;
  ASSERT_EQ(createSem(&sem, 2), 0);
  EXPECT_EQ(waitSem(&sem), 0);
  EXPECT_EQ(waitSem(&sem), 0);
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    waitSem(&sem);
    passed = true;
  });
  // Both tokens are used up, so the thread cannot have passed, whether or not it has reached its
  // wait yet.
  EXPECT_FALSE(passed.load());
  EXPECT_EQ(postSem(&sem), 0);
  waiter.join();
  EXPECT_TRUE(passed.load());
  destroySem(&sem);
}

// Waiters check a shared counter under the outer lock, like the registry's waiters check their
// records; every broadcast after a change must let each of them see it.
TEST(PipeSync, BroadcastReleasesEveryWaiterWithoutLosingAWakeUp) {
  PipeSemaphore lock;
  PipeCondition cond;
  ASSERT_EQ(createSem(&lock, 1), 0);
  ASSERT_EQ(createCond(&cond), 0);
  // A waiter may sleep through several rounds and see only the newest number; it ends once it has
  // seen the last one. A lost wake-up would show as a join that never returns.
  int generation = 0;  // guarded by lock
  const int kRounds = 200, kWaiters = 6;
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&] {
      waitSem(&lock);
      for (int seen = 0; seen < kRounds;) {
        while (generation == seen) waitCond(&cond, &lock);
        seen = generation;
      }
      postSem(&lock);
    });
  }
  for (int r = 1; r <= kRounds; ++r) {
    waitSem(&lock);
    generation = r;
    // The change and the broadcast happen under the same lock, so no waiter can test the old
    // number and then miss the wake-up.
    broadcastCond(&cond);
    postSem(&lock);
  }
  for (std::thread &t : waiters) t.join();
  destroyCond(&cond);
  destroySem(&lock);
}

TEST(EnvVars, SetGetAndLength) {
  EXPECT_EQ(set_env_var("QOR_T1", "value"), 0);
  EXPECT_STREQ(getenv("QOR_T1"), "value");
  // Four bytes hold three characters and the NUL, so "value" is read back as "val".
  char buf[4] = "old";
  EXPECT_EQ(get_env_var("QOR_T1", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "val");
  unsetenv("QOR_T1");
  strcpy(buf, "old");
  EXPECT_EQ(get_env_var("QOR_T1", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "old") << "left alone when unset";
  int32_t length = -1;
  EXPECT_EQ(get_env_var_len("QOR_T1", &length), 0);
  EXPECT_EQ(length, 0);
  set_env_var("QOR_T1", "12345");
  EXPECT_EQ(get_env_var_len("QOR_T1", &length), 0);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(set_env_var(nullptr, "x"), 1);
  EXPECT_EQ(get_env_var(nullptr, buf, 4), 1);
  EXPECT_EQ(get_env_var_len("QOR_T1", nullptr), 1);
}

TEST(EnvVars, PrependTakesOnlyNewAbsoluteEntries) {
  qor::test::TraceCapture capture;
  unsetenv("QOR_PATH");
  EXPECT_EQ(env_var_prepend("QOR_PATH", "/a"), 0);
  EXPECT_STREQ(getenv("QOR_PATH"), "/a");
  EXPECT_EQ(env_var_prepend("QOR_PATH", "/b"), 0);
  EXPECT_STREQ(getenv("QOR_PATH"), "/b:/a");
  EXPECT_TRUE(capture.traced("Old variable value: QOR_PATH = /a"));
  EXPECT_TRUE(capture.traced("New variable value: QOR_PATH = /b:/a"));
  // /a is already second in the list; it is neither added again nor moved to the front.
  EXPECT_EQ(env_var_prepend("QOR_PATH", "/a"), 0);
  EXPECT_STREQ(getenv("QOR_PATH"), "/b:/a");
  EXPECT_TRUE(capture.traced("env variable QOR_PATH already set"));
  EXPECT_EQ(env_var_prepend("QOR_PATH", ""), 1);
  EXPECT_EQ(env_var_prepend("QOR_PATH", "lib"), 1);
  EXPECT_STREQ(getenv("QOR_PATH"), "/b:/a");
}

// A process of another user: the probe is refused (EPERM), which still means that it exists.
TEST(ProcessHelpers, ARefusedProbeStillFindsTheProcess) {
  qor::test::TraceCapture capture;
  qor::sys::FaultSystem faults;
  qor::sys::ScopedSystem use(faults);
  // The first probe from here fails with the given error, so the test needs no process of another
  // user.
  faults.failNth(qor::sys::Call::SignalProcess, 1, EPERM);
  EXPECT_EQ(zyl_check_process(1), 0);
  EXPECT_TRUE(capture.traced("zyl_check_process: failure while executing kill() - errno: " +
                             std::to_string(EPERM)));
  faults.failNth(qor::sys::Call::SignalProcess, 1, ESRCH);
  EXPECT_EQ(zyl_check_process(1), -1);
}

}  // namespace
