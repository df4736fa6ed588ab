// Tests of the task gate: the matrix row by row, timed waits, the immediate form, release and the
// stop that ends every wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/testing/manual_clock.h"
#include "agent/main/scheduler.h"
#include "agent/main/task_manager.h"

namespace {

// Checks the gate that lets an activity start only while the activities it conflicts with are
// idle. The try form answers at once and the waiting form blocks for up to the given number of
// seconds; a granted activity stays busy until it is released. kMustBeIdle holds the expected
// conflicts, one row per activity. Tests of long waits install a ManualClock, so that 300 seconds
// pass without real waiting, while those with threads run in real time. SetUp gives each test a
// fresh gate.
class TaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A global that one test sets to 1; left that way, it would make the waiting form refuse in
    // the tests that follow.
    stopping_agent = 0;
    ASSERT_EQ(init_taskmgr(), 0);
  }
  void TearDown() override { EXPECT_EQ(close_taskmgr(), 0); }
};

// The activities each one waits for, written out from the product's rules.
const std::set<int> kMustBeIdle[TASK_COUNT] = {
    {1, 0}, {0, 3, 1, 4}, {3, 4, 2}, {2, 3, 4, 6, 9}, {2, 3, 1, 4, 9}, {0, 2, 5, 8, 9},
    {3, 1, 6}, {1, 2, 6, 9}, {8, 9, 5}, {9, 8, 5, 4, 7, 3}, {10}};

TEST_F(TaskManagerTest, EachActivityWaitsForExactlyItsRow) {
  for (int task = 0; task < TASK_COUNT; ++task) {
    // Both orders of a pair are tried because the rows are not symmetric: activity 1 must wait
    // while 3 is busy, but 3 is granted while 1 is busy.
    for (int busy = 0; busy < TASK_COUNT; ++busy) {
      SCOPED_TRACE("task " + std::to_string(task) + " with " + std::to_string(busy) + " busy");
      ASSERT_EQ(try_acquire_task_permissions(busy), TASK_GRANTED);
      int expected = kMustBeIdle[task].count(busy) != 0 ? TASK_BUSY : TASK_GRANTED;
      EXPECT_EQ(try_acquire_task_permissions(task), expected);
      // An activity granted beside itself is released only once, by the release of busy below.
      if (expected == TASK_GRANTED && task != busy) {
        EXPECT_EQ(release_task_permissions(task), 0);
      }
      EXPECT_EQ(release_task_permissions(busy), 0);
      // Nothing may remain busy after a round, or the next pair would start from a wrong state.
      EXPECT_EQ(has_task_permissions(task), 1);
    }
  }
}

TEST_F(TaskManagerTest, TwoPrepareUploadsRunTogether) {
  EXPECT_EQ(try_acquire_task_permissions(TASK_PREPARE_UPLOAD), TASK_GRANTED);
  // Zero seconds are enough, since there is nothing to wait for. Both grants are still held at the
  // end, and close_taskmgr must return 0 even then.
  EXPECT_EQ(acquire_task_permissions(TASK_PREPARE_UPLOAD, 0), TASK_GRANTED);
  // ... but a use report waits for them.
  EXPECT_EQ(try_acquire_task_permissions(TASK_USE_REPORT), TASK_BUSY);
}

TEST_F(TaskManagerTest, BadIdsAreRefused) {
  // Valid numbers run from 0 to TASK_COUNT - 1, so TASK_COUNT is the first one past the end.
  for (int task : {-1, static_cast<int>(NO_TASK), static_cast<int>(TASK_COUNT)}) {
    EXPECT_EQ(acquire_task_permissions(task, 1), TASK_FAILED);
    EXPECT_EQ(try_acquire_task_permissions(task), TASK_FAILED);
    EXPECT_EQ(release_task_permissions(task), TASK_FAILED);
  }
}

TEST_F(TaskManagerTest, AWaitEndsWithTimeOutAfterItsSeconds) {
  qor::sys::ManualClock clock;
  qor::sys::ScopedSystem scope(clock);
  ASSERT_EQ(try_acquire_task_permissions(TASK_HW_SCAN), TASK_GRANTED);
  int64_t before = clock.monotonicNanos();
  EXPECT_EQ(acquire_task_permissions(TASK_PLUGIN, 300), TASK_TIMED_OUT);
  // The difference can be compared exactly because the replaced clock moves with the wait and not
  // with real time.
  EXPECT_EQ(clock.monotonicNanos() - before, 300LL * 1000000000LL);
  // The flag of the waiter was never set.
  EXPECT_EQ(release_task_permissions(TASK_HW_SCAN), 0);
  EXPECT_EQ(try_acquire_task_permissions(TASK_HW_SCAN), TASK_GRANTED);
}

TEST_F(TaskManagerTest, AWaiterIsGrantedAsSoonAsTheBusyActivityEnds) {
  ASSERT_EQ(try_acquire_task_permissions(TASK_HW_SCAN), TASK_GRANTED);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = acquire_task_permissions(TASK_PLUGIN, 60); });
  // Gives the thread time to reach its wait; -1 then shows that it has not returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(result.load(), -1);
  auto released = std::chrono::steady_clock::now();
  EXPECT_EQ(release_task_permissions(TASK_HW_SCAN), 0);
  waiter.join();
  // Five seconds are far below the waiter's limit of 60, so it was the release that ended the
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(5));
  EXPECT_EQ(result.load(), TASK_GRANTED);
  // Shows that the grant was recorded: the waiter's activity now blocks the one it waited for.
  EXPECT_EQ(try_acquire_task_permissions(TASK_HW_SCAN), TASK_BUSY);
}

TEST_F(TaskManagerTest, TheStopEndsEveryWaitWithoutGranting) {
  ASSERT_EQ(try_acquire_task_permissions(TASK_UPLOAD), TASK_GRANTED);
  std::atomic<int> results[2] = {{-1}, {-1}};
  std::thread a([&] { results[0] = acquire_task_permissions(TASK_HW_SCAN, 3600); });
  std::thread b([&] { results[1] = acquire_task_permissions(TASK_SW_SCAN, 3600); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Set before stop_taskmgr() is called, so that a waiter ending its wait finds the flag already
  // up.
  stopping_agent = 1;
  EXPECT_EQ(stop_taskmgr(), 0);
  a.join();
  b.join();
  EXPECT_EQ(results[0].load(), TASK_FAILED);
  EXPECT_EQ(results[1].load(), TASK_FAILED);
  // Once stopping, even an idle activity is no longer granted by the waiting form.
  EXPECT_EQ(acquire_task_permissions(TASK_SELF_UPDATE, 1), TASK_FAILED);
  stopping_agent = 0;
  EXPECT_EQ(try_acquire_task_permissions(TASK_HW_SCAN), TASK_BUSY);  // upload still busy
  EXPECT_EQ(release_task_permissions(TASK_UPLOAD), 0);
  // This would be TASK_BUSY if the stopped wait for the same activity had left its flag set.
  EXPECT_EQ(try_acquire_task_permissions(TASK_HW_SCAN), TASK_GRANTED);
}

int g_seenArg = 0;
// Reads the argument only when there is no schedule, which is how a command-line request calls it.
// The 1 it returns must come back through executeSerializedCommand.
int recordingCommand(CommandSchedule *schedule, void *arg) {
  g_seenArg = schedule == nullptr ? *static_cast<int *>(arg) : -1;
  return 1;
}

TEST_F(TaskManagerTest, ACommandLineRequestRunsUnderItsPermission) {
  int arg = 42;
  EXPECT_EQ(executeSerializedCommand(TASK_PARAMETERS, recordingCommand, &arg), 1);
  EXPECT_EQ(g_seenArg, 42);
  // Proves the release and also keeps the activity busy for the second half, where the same
  // request has to time out.
  EXPECT_EQ(try_acquire_task_permissions(TASK_PARAMETERS), TASK_GRANTED);  // released again
  qor::sys::ManualClock clock;
  qor::sys::ScopedSystem scope(clock);
  g_seenArg = 0;
  EXPECT_EQ(executeSerializedCommand(TASK_PARAMETERS, recordingCommand, &arg), -1);
  // Still 0, so after the wait of 300 seconds the command was not called at all.
  EXPECT_EQ(g_seenArg, 0);
  EXPECT_EQ(clock.monotonicNanos() - qor::sys::ManualClock::kStartMonotonicNanos,
            300LL * 1000000000LL);
}

}  // namespace
