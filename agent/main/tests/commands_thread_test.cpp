// Tests of the commands thread as a thread: it plans when the queue changes, and it stops by
// itself and is joined before its clean-up saves the queue, also while changes keep waking it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/command_functions.h"
#include "agent/main/scheduler.h"
#include "agent/main/service.h"
#include "agent/main/task_manager.h"
#include "testing/test_root.h"

namespace {

class CommandsThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = qor::test::root() + "/cache";
    qor::test::makeDirs(dir);
    snprintf(cacheDir, sizeof cacheDir, "%s", dir.c_str());
    ASSERT_EQ(createCache(), 0);
    ASSERT_EQ(init_taskmgr(), 0);
    zylAgentInitThreads();
    ASSERT_NE(cmd_thread, nullptr);
  }
  void TearDown() override { close_taskmgr(); }
};

TEST_F(CommandsThreadTest, AQueueChangeWakesItAndTheStopSavesTheQueue) {
  qor::test::TraceCapture capture;
  zylAgentStartThreads();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!capture.saw("zylAgentCommandsFunction - Sleeping for") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  CommandSchedule now = {zylAgentResetCacheCommand, qor::agent::schedulerNow(), 0, 0};
  ASSERT_EQ(pushCommand(&now, 0), 0);
  // The command ran (its program is missing here, so it fails and waits for a retry).
  const char *ran = "zylAgentResetCacheCommand - cache needs to be reset -- invoking command '%s'";
  while (!capture.saw(ran) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(capture.saw(ran));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zylAgentStopThreads(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(cmd_thread, nullptr);
  EXPECT_EQ(commandQueue.mutex, nullptr);
  EXPECT_TRUE(capture.saw("zylAgentCommandsFunction - Asked to stop"));
  EXPECT_NE(qor::test::readFile(std::string(cacheDir) + "/cmds.properties")
                .find("commandQueueCacheStatStatus=1\n"),
            std::string::npos);
}

TEST_F(CommandsThreadTest, AStopIsNotLostAmongWakeUps) {
  zylAgentStartThreads();
  std::atomic<bool> done{false};
  std::thread changer([&] {
    CommandSchedule s = {zylSystemUseSnapshotCommand, qor::agent::schedulerNow() + 1000, 0, 300};
    while (!done) (void)pushCommand(&s, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  // The thread ends by itself (no cancel after the grace period) ...
  EXPECT_EQ(stopZylThread(cmd_thread), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(qor::agent::waitCommandsThreadEnded(1));
  done = true;
  changer.join();
  // ... and the shutdown's clean-up follows.
  EXPECT_EQ(zylAgentStopThreads(), 0);
  EXPECT_EQ(cmd_thread, nullptr);
}

// The thread puts a re-evaluation back to running; a stop that came in between must stay.
std::atomic<ZylThread *> g_self{nullptr};
std::atomic<int> g_resetResult{99};
void *resettingBody(void *) {
  int status = -1;
  while (getZylThreadStatus(g_self, &status) == 0 && status != ZYL_THREAD_STOP)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_resetResult = setZylThreadStatus(g_self, ZYL_THREAD_RUNNING);
  return nullptr;
}

TEST(ZylThreadStatus, TheThreadItselfCannotUndoAStop) {
  ZylThread *thread = createZylThread(nullptr, resettingBody, nullptr, nullptr);
  ASSERT_NE(thread, nullptr);
  g_self = thread;
  ASSERT_EQ(startZylThread(thread), 0);
  ASSERT_EQ(setZylThreadStatus(thread, ZYL_THREAD_REEVALUATE), 0);
  EXPECT_EQ(stopZylThread(thread), 0);  // ended by itself, not cancelled
  EXPECT_EQ(g_resetResult.load(), -1);
  int status = -1;
  EXPECT_EQ(getZylThreadStatus(thread, &status), 0);
  EXPECT_EQ(status, ZYL_THREAD_STOP);
  EXPECT_EQ(cleanZylThread(thread), 0);
}

}  // namespace
