// Tests of the planning pass over a clock that moves only when told and a table of fake
// commands: the first queue, every class of result, retries by connection probability, one-shot
// commands, a clock turned back, a restart, the registration switch and the waits.
#include <gtest/gtest.h>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/cache/agent_status.h"
#include "agent/main/scheduler.h"
#include "agent/main/task_manager.h"
#include "agent/main/tests/queue_fixture.h"
#include "testing/test_root.h"

namespace {

using qor::test::fakes;

class SchedulerTest : public qor::test::QueueFixture {
 protected:
  zyl_int64 agentValue(int id) {
    zyl_int64 v = -999;
    EXPECT_EQ(getAgentCacheIntValue(id, &v), 0);
    return v;
  }
  // Leaves only the connection check and the upload scheduled, far ahead (a queue without them
  // is repaired).
  void quiet() {
    for (int i = 0; i < COMMAND_COUNT; ++i) entry(i).Active = 0;
    entry(CMD_CHECK_CONNECTION_STATUS) = {0, 1, now() + 1000000, 0, 0, 0, 0, 0, 0, 0, {}};
    entry(CMD_UPLOAD_DATA) = {CMD_UPLOAD_DATA, 1, now() + 1000000, 0, 0, 0, 0, 0, 0, 0, {}};
  }
  // Makes the command due in the next pass and nothing else.
  void dueNow(int id) {
    quiet();
    CommandQueueEntry &e = entry(id);
    e = {id, 1, now() - 1, 0, 600, 0, 0, 0, 0, 0, {}};
    e.Start = now();  // due at the pass's time
    queue_.cache.LastUpdate = now();
  }
};

TEST_F(SchedulerTest, AFirstQueueSchedulesTheNotRegisteredSet) {
  initQueue();
  const CommandQueueCache &c = queue_.cache;
  EXPECT_EQ(c.Status, QUEUE_STATUS_PLUGIN);
  EXPECT_EQ(c.Conn, 1);
  EXPECT_EQ(c.On, 1);
  EXPECT_EQ(static_cast<double>(c.ConnP), 1.0);
  const int64_t t = c.LastUpdate;
  EXPECT_EQ(t, now());
  const struct {
    int id;
    int active;
    int64_t start;
    int32_t period;
  } expected[] = {
      {CMD_CHECK_CONNECTION_STATUS, 1, t + 1, 360}, {CMD_PLUG_IN, 1, t + 60, 180},
      {CMD_CERTIFICATE_POLLING, 1, t - 1, 3600},   {CMD_DOWNLOAD_PARAMETERS, 0, 0, 0},
      {CMD_HARDWARE_SCAN, 0, 0, 0},                 {CMD_UPLOAD_DATA, 1, t - 1, 50400},
      {CMD_SELF_UPDATE, 0, 0, 0},
  };
  for (const auto &x : expected) {
    SCOPED_TRACE(x.id);
    EXPECT_EQ(entry(x.id).Active, x.active);
    EXPECT_EQ(entry(x.id).Start, x.start);
    EXPECT_EQ(entry(x.id).Period, x.period);
  }
  for (int i = 0; i < COMMAND_COUNT; ++i) EXPECT_EQ(entry(i).ID, i);
  EXPECT_EQ(agentValue(AGENT_STATE_ID), 0);
  EXPECT_EQ(agentValue(SW_INVENTORY_START_ID), -1);
  EXPECT_EQ(agentValue(HW_INVENTORY_TYPE_ID), 1);
  EXPECT_NE(qor::test::readFile(cmdsFile()).find("commandQueueCacheStatStatus=1\n"),
            std::string::npos);
}

TEST_F(SchedulerTest, EveryClassOfResult) {
  const struct {
    int result;
    int active;
    bool lastExecSet;
    bool lastTrySet;
    int passResult;
  } cases[] = {
      {1, 1, true, false, 0},   {4, 1, true, false, 0},  {2, 0, true, false, 0},
      {0, 1, false, true, 0},   {3, 1, false, true, 0},  {6, 1, false, true, 0},
      {7, 1, false, true, 0},   {9, 1, false, true, 0},  {10, 1, false, true, 0},
      {12, 1, false, true, 0},  {-1, 1, false, true, 0}, {-42, 1, false, true, 0},
      {5, 0, false, false, 4},  {8, 0, false, false, 4}, {11, 0, false, false, 4},
      {13, 0, false, false, 4}, {99, 0, false, false, 4},
  };
  initQueue();
  for (const auto &c : cases) {
    SCOPED_TRACE("result " + std::to_string(c.result));
    advance(1000);
    dueNow(CMD_USE_REPORT);
    fakes[CMD_USE_REPORT].result = c.result;
    int before = fakes[CMD_USE_REPORT].calls;
    pass(c.passResult);
    EXPECT_EQ(fakes[CMD_USE_REPORT].calls, before + 1);
    const CommandQueueEntry &e = entry(CMD_USE_REPORT);
    EXPECT_EQ(e.Active, c.active);
    EXPECT_EQ(e.LastExec == now(), c.lastExecSet);
    EXPECT_EQ(e.HistLastExec == now(), c.lastExecSet);
    EXPECT_EQ(e.LastTry == now(), c.lastTrySet);
    EXPECT_EQ(e.HistLastTry == now(), c.lastTrySet);
    // The task permission was given back.
    EXPECT_EQ(try_acquire_task_permissions(TASK_USE_REPORT), TASK_GRANTED);
    EXPECT_EQ(release_task_permissions(TASK_USE_REPORT), 0);
  }
}

TEST_F(SchedulerTest, AStopResultEndsTheThreadAfterTheQueueIsSaved) {
  initQueue();
  advance(1000);
  dueNow(CMD_USE_REPORT);
  fakes[CMD_USE_REPORT].result = 8;
  pass(SCHED_STOP_THREAD);
  EXPECT_NE(qor::test::readFile(cmdsFile()).find("UseReport.Active=0\n"), std::string::npos);
  EXPECT_NE(qor::test::readFile(cmdsFile()).find("commandQueueCacheStatLastUpdate=" +
                                                  std::to_string(now()) + "\n"),
            std::string::npos);
}

TEST_F(SchedulerTest, ACommandRunsWithItsScheduleAndWithoutTheQueueMutex) {
  initQueue();
  advance(1000);
  dueNow(CMD_FULL_HARDWARE_SCAN);
  entry(CMD_FULL_HARDWARE_SCAN).End = now() + 99999;
  setAgentCacheIntValue(HW_INVENTORY_TYPE_ID, 1);
  setAgentCacheIntValue(HW_INVENTORY_VALUE_ID, 1);
  fakes[CMD_FULL_HARDWARE_SCAN].action = [this] {
    // The queue can be changed from inside the command.
    CommandSchedule s = {fn(CMD_RESET_CACHE), now() + 5, 0, 0};
    EXPECT_EQ(qor::agent::pushCommand(queue_, &s, 0), 0);
    return 1;
  };
  pass();
  ASSERT_EQ(fakes[CMD_FULL_HARDWARE_SCAN].schedules.size(), 1u);
  const CommandSchedule &s = fakes[CMD_FULL_HARDWARE_SCAN].schedules[0];
  EXPECT_EQ(s.start, now());
  EXPECT_EQ(s.end, now() + 99999);
  EXPECT_EQ(entry(CMD_RESET_CACHE).Active, 1);
  // The calendar rule gave the entry the day interval's period.
  EXPECT_EQ(entry(CMD_FULL_HARDWARE_SCAN).Period, 86400);
}

TEST_F(SchedulerTest, AWithoutConnectionRetryFollowsTheConnectionProbability) {
  const struct {
    long double connP;
    int32_t currentBefore;
    int32_t currentAfter;
  } cases[] = {
      {0.5L, 0, 25200},      // half the period
      {0.001L, 0, 0},        // below the floor: no retry period, the period stays
      {0.001L, 1000, 1000},  // below the floor: the previous retry period stays
      {1.0L, 0, 50400},      // never more than the period
  };
  initQueue();
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<double>(c.connP));
    advance(100000);
    dueNow(CMD_UPLOAD_DATA);
    entry(CMD_UPLOAD_DATA).Period = 50400;
    entry(CMD_UPLOAD_DATA).CurrentPeriod = c.currentBefore;
    queue_.cache.ConnP = c.connP;
    queue_.cache.On = 0;  // the probability stays as set
    queue_.cache.Conn = 0;
    int before = fakes[CMD_UPLOAD_DATA].calls;
    pass();
    EXPECT_EQ(fakes[CMD_UPLOAD_DATA].calls, before);  // not run without a connection
    EXPECT_EQ(entry(CMD_UPLOAD_DATA).LastTry, now());
    EXPECT_EQ(entry(CMD_UPLOAD_DATA).CurrentPeriod, c.currentAfter);
  }
  // A network command that succeeds sets the connection flag again.
  advance(100000);
  dueNow(CMD_UPLOAD_DATA);
  queue_.cache.Conn = 1;
  fakes[CMD_UPLOAD_DATA].result = 3;
  pass();
  EXPECT_EQ(queue_.cache.Conn, 0);
  advance(100000);
  dueNow(CMD_UPLOAD_DATA);
  queue_.cache.Conn = 1;
  fakes[CMD_UPLOAD_DATA].result = 1;
  pass();
  EXPECT_EQ(queue_.cache.Conn, 1);
  EXPECT_EQ(entry(CMD_UPLOAD_DATA).CurrentPeriod, 0);
}

TEST_F(SchedulerTest, TheProbabilityFollowsTheConnectionOverADay) {
  initQueue();
  queue_.cache.Conn = 0;
  advance(43200);
  pass();
  EXPECT_NEAR(static_cast<double>(queue_.cache.ConnP), 0.5, 1e-9);
  advance(86400 * 3);
  pass();
  EXPECT_NEAR(static_cast<double>(queue_.cache.ConnP), 0.0, 1e-9);
}

TEST_F(SchedulerTest, AOneShotRunsOnceAndIsDropped) {
  initQueue();
  CommandSchedule once = {fn(CMD_RESET_CACHE), now() + 30, 0, 0};
  ASSERT_EQ(qor::agent::pushCommand(queue_, &once, 0), 0);
  advance(30);
  pass();
  EXPECT_EQ(fakes[CMD_RESET_CACHE].calls, 1);
  EXPECT_EQ(entry(CMD_RESET_CACHE).Active, 0);
  advance(1000);
  pass();
  EXPECT_EQ(fakes[CMD_RESET_CACHE].calls, 1);
  // A failed one-shot is retried 360 s after the attempt.
  fakes[CMD_RESET_CACHE].result = 0;
  once.start = now();
  ASSERT_EQ(qor::agent::pushCommand(queue_, &once, 0), 0);
  queue_.cache.LastUpdate = now();
  pass();
  EXPECT_EQ(fakes[CMD_RESET_CACHE].calls, 2);
  advance(300);
  EXPECT_EQ(pass(), 60);
  EXPECT_EQ(fakes[CMD_RESET_CACHE].calls, 2);
  advance(60);
  fakes[CMD_RESET_CACHE].result = 1;
  pass();
  EXPECT_EQ(fakes[CMD_RESET_CACHE].calls, 3);
  EXPECT_EQ(entry(CMD_RESET_CACHE).Active, 0);
}

TEST_F(SchedulerTest, ThePassSleepsUntilTheNextRunLessItsOwnTime) {
  initQueue();
  quiet();
  CommandSchedule s = {fn(CMD_USE_SNAPSHOT), now() + 100, 0, 300};
  ASSERT_EQ(qor::agent::pushCommand(queue_, &s, 0), 0);
  EXPECT_EQ(pass(), 100);
  // A command that takes 30 s shortens the sleep after it; one that takes 99 s leaves 1 s,
  // which is slept as 2 s.
  for (int took : {30, 99}) {
    SCOPED_TRACE(took);
    advance(1000);
    s = {fn(CMD_USE_SNAPSHOT), now() + 100, 0, 300};
    ASSERT_EQ(qor::agent::pushCommand(queue_, &s, 0), 0);
    s = {fn(CMD_USE_REPORT), now(), 0, 86400};
    ASSERT_EQ(qor::agent::pushCommand(queue_, &s, 0), 0);
    queue_.cache.LastUpdate = now();
    fakes[CMD_USE_REPORT].action = [this, took] {
      advance(took);
      return 1;
    };
    EXPECT_EQ(pass(), took == 30 ? 70 : 2);
  }
}

TEST_F(SchedulerTest, TurningTheClockBackMovesEveryTimeWithoutABurst) {
  initQueue();
  pass();
  advance(500);
  pass();
  CommandQueueEntry before[COMMAND_COUNT];
  for (int i = 0; i < COMMAND_COUNT; ++i) before[i] = entry(i);
  int calls[COMMAND_COUNT];
  for (int i = 0; i < COMMAND_COUNT; ++i) calls[i] = fakes[i].calls;
  int64_t last = queue_.cache.LastUpdate;
  clock_.setWallSeconds(now() - 3600);
  int wait = pass();
  for (int i = 0; i < COMMAND_COUNT; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fakes[i].calls, calls[i]);
    if (before[i].Start > 0) {
      EXPECT_EQ(entry(i).Start, before[i].Start - 3600);
    }
    if (before[i].LastExec > 0) {
      EXPECT_EQ(entry(i).LastExec, before[i].LastExec - 3600);
      EXPECT_EQ(entry(i).HistLastExec, before[i].LastExec - 3600);
    }
  }
  EXPECT_EQ(queue_.cache.LastUpdate, last - 3600);
  // No oversleep: the check connection command is still due when it was before (360 s period
  // from its last run).
  EXPECT_LE(wait, 360);
  EXPECT_GE(wait, 2);
}

TEST_F(SchedulerTest, ACommandDueWhileTheAgentWasDownRunsAfterTheSameDelay) {
  initQueue();
  quiet();
  CommandSchedule s = {fn(CMD_USE_SNAPSHOT), now() + 100, 0, 300};
  ASSERT_EQ(qor::agent::pushCommand(queue_, &s, 0), 0);
  pass();  // the last pass before the stop
  ASSERT_EQ(qor::agent::dumpToCmdsCache(queue_), 0);

  // Restart an hour later: a new queue state from the file.
  advance(3600);
  queue_.cache = {};
  initQueue();
  EXPECT_EQ(queue_.cache.On, 0);
  int wait = pass();
  EXPECT_EQ(fakes[CMD_USE_SNAPSHOT].calls, 0);
  EXPECT_EQ(wait, 100);
  advance(100);
  pass();
  EXPECT_EQ(fakes[CMD_USE_SNAPSHOT].calls, 1);
}

TEST_F(SchedulerTest, AMissingOrCorruptFileStartsANewQueue) {
  for (const char *text : {"", "\ncommandQueueCacheStatStatus=banana\n", "garbage without equals"}) {
    SCOPED_TRACE(text);
    qor::test::writeFile(cmdsFile(), text);
    ASSERT_EQ(initCmdsCache(), 0);
    queue_.cache = {};
    queue_.cache.Status = QUEUE_STATUS_NORMAL;
    initQueue();
    EXPECT_EQ(queue_.cache.Status, QUEUE_STATUS_PLUGIN);
    EXPECT_EQ(entry(CMD_PLUG_IN).Active, 1);
  }
  // A saved status that means nothing is rebuilt too.
  queue_.cache.Status = 7;
  ASSERT_EQ(updateToCmdsCache(queue_.cache), 0);
  queue_.cache = {};
  qor::test::TraceCapture capture;
  initQueue();
  EXPECT_TRUE(capture.saw("zylAgentInitCommands - Invalid Commands Status"));
  EXPECT_EQ(queue_.cache.Status, QUEUE_STATUS_PLUGIN);
}

TEST_F(SchedulerTest, RegistrationSwitchesTheCommandSet) {
  initQueue();
  quiet();
  entry(CMD_PLUG_IN).Active = 1;
  entry(CMD_PLUG_IN).Start = now() + 60;
  fakes[CMD_PLUG_IN].action = [] {
    setAgentCacheIntValue(AGENT_STATE_ID, 1);
    return 2;
  };
  advance(60);
  EXPECT_EQ(pass(), 2);  // stopped early: the set switches at once
  EXPECT_EQ(entry(CMD_PLUG_IN).Active, 0);
  EXPECT_EQ(queue_.cache.Status, QUEUE_STATUS_PLUGIN);
  advance(2);
  pass();
  EXPECT_EQ(queue_.cache.Status, QUEUE_STATUS_NORMAL);
  EXPECT_EQ(entry(CMD_DOWNLOAD_PARAMETERS).Active, 1);
  EXPECT_EQ(entry(CMD_HARDWARE_SCAN).Active, 1);
  EXPECT_EQ(entry(CMD_HARDWARE_SCAN).Period, 1800);
  // The server forgets the agent: back to the not-registered set.
  setAgentCacheIntValue(AGENT_STATE_ID, 0);
  advance(10);
  pass();
  EXPECT_EQ(queue_.cache.Status, QUEUE_STATUS_PLUGIN);
  EXPECT_EQ(entry(CMD_PLUG_IN).Active, 1);
  EXPECT_EQ(entry(CMD_PLUG_IN).Start, now() - 10 + 60);
  EXPECT_EQ(entry(CMD_CHECK_CONNECTION_STATUS).Active, 1);
}

TEST_F(SchedulerTest, ASwitchOfTheCommandSetForgetsTheSchedulesPutAsideBeforeIt) {
  // A one-time run of the hardware scan asked for while not registered: the command does not
  // run in that state, and the registration makes its schedule afresh.
  initQueue();
  ASSERT_EQ(entry(CMD_HARDWARE_SCAN).Active, 0);
  CommandSchedule once = {fn(CMD_HARDWARE_SCAN), now(), 0, 10};
  ASSERT_EQ(qor::agent::pushCLICommand(queue_, &once, 0), 0);
  setAgentCacheIntValue(AGENT_STATE_ID, 1);
  advance(10);
  pass();
  ASSERT_EQ(queue_.cache.Status, QUEUE_STATUS_NORMAL);
  EXPECT_EQ(queue_.backups, nullptr);
  // Its first run keeps the registered schedule: the state before the registration, when the
  // command was not scheduled, does not come back.
  advance(1800);
  qor::test::TraceCapture capture;
  pass();
  EXPECT_EQ(fakes[CMD_HARDWARE_SCAN].calls, 1);
  EXPECT_EQ(entry(CMD_HARDWARE_SCAN).Active, 1);
  EXPECT_EQ(entry(CMD_HARDWARE_SCAN).Period, 1800);
  EXPECT_FALSE(capture.saw("Error - found critical commands not being scheduled!"));
}

TEST_F(SchedulerTest, ASchedulingErrorIsFlaggedAndClearedByTheNextGoodPass) {
  initQueue();
  unsetAgentErrors(ERR_SCHEDULER_ERROR);
  Mutex *mutex = queue_.mutex;
  queue_.mutex = nullptr;
  int wait = 0;
  EXPECT_EQ(qor::agent::scheduleCommands(queue_, &wait), SCHED_ERROR);
  EXPECT_NE(getAgentStatus() & ERR_SCHEDULER_ERROR, 0u);
  queue_.mutex = mutex;
  pass();
  EXPECT_EQ(getAgentStatus() & ERR_SCHEDULER_ERROR, 0u);
}

TEST_F(SchedulerTest, AQueueThatLostAMandatoryCommandIsRebuilt) {
  ASSERT_EQ(zylAgentInitCommands(), 0);
  Mutex *mutex = commandQueue.mutex;
  int wait = 0;
  commandQueue.cache.entries[CMD_CHECK_CONNECTION_STATUS].Active = 0;
  commandQueue.cache.entries[CMD_UPLOAD_DATA].LastExec = 12345;
  commandQueue.cache.entries[CMD_UPLOAD_DATA].Active = 0;
  commandQueue.cache.entries[CMD_PLUG_IN].Active = 0;
  commandQueue.cache.entries[CMD_CERTIFICATE_POLLING].Active = 0;
  qor::test::TraceCapture capture;
  int64_t before = now();
  EXPECT_EQ(scheduleCommands(&wait), 0);
  EXPECT_EQ(wait, 10);  // nothing was planned
  EXPECT_TRUE(capture.saw("Error - found critical commands not being scheduled!"));
  EXPECT_EQ(now() - before, 10);  // it waited before the rebuild
  EXPECT_EQ(commandQueue.cache.entries[CMD_CHECK_CONNECTION_STATUS].Active, 1);
  EXPECT_EQ(commandQueue.cache.entries[CMD_UPLOAD_DATA].LastExec, 0);
  EXPECT_EQ(isThereCriticalSchedulerProblem(), 0);
  EXPECT_EQ(commandQueue.mutex, mutex);  // the rebuild kept the mutex others may wait on
  EXPECT_EQ(zylAgentCleanCommands(), 0);
}

}  // namespace
