// Tests of the command queue: the default rule's cases, the queue operations and the command
// line's one-time overrides, and the state's round trip through cmds.properties.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/main/cli_commands.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/main/scheduler.h"
#include "agent/main/tests/queue_fixture.h"
#include "testing/test_root.h"

namespace {

using qor::agent::dequeueCommand;
using qor::agent::getCommandEnd;
using qor::agent::getCommandPeriod;
using qor::agent::isCommandScheduled;
using qor::agent::pushCLICommand;
using qor::agent::pushCommand;
using qor::agent::restoreCMDstatus;
using qor::agent::setCommandPeriod;

// Covers command scheduling from the single entry up to the daemon's queue. defSchedule works out
// how long one entry has to wait; the queue operations change an entry and save it to the file at
// once; the command line's one-time runs override it for a while. pushCLICommand puts the periodic
// schedule aside in queue_.backups and restoreCMDstatus brings it back; between the two,
// pushCommand and setCommandPeriod work on the backup. Most tests use the fixture's queue_ after
// initQueue, while the last one uses the global commandQueue, which exists between
// zylAgentInitCommands and zylAgentCleanCommands.
class CommandQueueTest : public qor::test::QueueFixture {};

// A period of 0 means a single run. If that run was tried but not done, it is retried after 360
// seconds: 7000 + 360 - 7100 = 260. A pending retry is due even when the end has passed.
TEST(DefaultRule, CasesOfTheNextRun) {
  const struct {
    const char *name;
    // The values are ID, Active, Start, End, Period, LastTry, LastExec, CurrentPeriod, two history
    // times and the rest. A LastTry with LastExec 0 stands for an attempt that still has to be
    // repeated.
    CommandQueueEntry entry;
    int64_t t;
    // Seconds to wait, with 0 for due now and -1 for no further run. With start 1000 and period
    // 100, time 1101 waits 99 for 1200; after a run at 5000, time 5030 waits 70 for 5100.
    int32_t wait;
    // The retry period may not exceed the period: 900 against 600 is lowered to 600, so the wait
    // is 7000 + 600 - 7100 = 500.
    int32_t currentPeriodAfter;
  } cases[] = {
      {"before the start", {0, 1, 1000, 0, 100, 0, 0, 0, 0, 0, {}}, 950, 50, 0},
      {"on a multiple of the period", {0, 1, 1000, 0, 100, 0, 0, 0, 0, 0, {}}, 1100, 0, 0},
      {"between multiples", {0, 1, 1000, 0, 100, 0, 0, 0, 0, 0, {}}, 1101, 99, 0},
      {"past the end", {0, 1, 1000, 1050, 100, 0, 0, 0, 0, 0, {}}, 1060, -1, 0},
      {"a period after the last run", {0, 1, 1000, 0, 100, 0, 5000, 0, 0, 0, {}}, 5030, 70, 0},
      {"a one-shot that ran", {0, 1, 1000, 0, 0, 0, 5000, 0, 0, 0, {}}, 6000, -1, 0},
      {"a one-shot retried after 360 s", {0, 1, 1000, 0, 0, 7000, 0, 0, 0, 0, {}}, 7100, 260, 0},
      {"a retry ignores the end", {0, 1, 1000, 1050, 100, 7000, 0, 0, 0, 0, {}}, 7050, 50, 0},
      {"the retry period counts", {0, 1, 1000, 0, 600, 7000, 0, 400, 0, 0, {}}, 7100, 300, 400},
      {"a retry period above the period is lowered", {0, 1, 1000, 0, 600, 7000, 0, 900, 0, 0, {}},
       7100, 500, 600},
      {"64-bit times after 2038", {0, 1, 4102444800LL, 0, 3600, 0, 4102444800LL + 7200, 0, 0, 0, {}},
       4102444800LL + 7300, 3500, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // defSchedule may write CurrentPeriod, so it works on a copy of the constant case.
    CommandQueueEntry e = c.entry;
    EXPECT_EQ(defSchedule(&e, c.t), c.wait);
    EXPECT_EQ(e.CurrentPeriod, c.currentPeriodAfter);
  }
}

TEST_F(CommandQueueTest, OperationsChangeSaveAndReport) {
  initQueue();
  // The fields are function, start, end and period; here 0 means no end and no repetition.
  CommandSchedule s = {fn(CMD_RESET_CACHE), now() + 10, 0, 0};
  // The result has three values: 1 for scheduled, 0 for not scheduled and 255 for a function
  // outside the table, so it cannot be used as a plain yes or no.
  EXPECT_EQ(isCommandScheduled(queue_, fn(CMD_RESET_CACHE)), 0);
  // Here 1 means a known command that is not scheduled, while a function outside the table gives
  // -1.
  EXPECT_EQ(getCommandEnd(queue_, fn(CMD_RESET_CACHE), nullptr), 1);
  EXPECT_EQ(pushCommand(queue_, &s, 0), 0);
  EXPECT_EQ(isCommandScheduled(queue_, fn(CMD_RESET_CACHE)), 1);
  s = {fn(CMD_SELF_UPDATE), now() + 30, now() + 9000, 21600};
  ASSERT_EQ(pushCommand(queue_, &s, 77), 0);
  // The last argument of pushCommand is stored as the time of the last run.
  EXPECT_EQ(entry(CMD_SELF_UPDATE).LastExec, 77);
  int32_t period = 0;
  int64_t end = 0;
  EXPECT_EQ(getCommandPeriod(queue_, fn(CMD_SELF_UPDATE), &period), 0);
  EXPECT_EQ(period, 21600);
  EXPECT_EQ(setCommandPeriod(queue_, fn(CMD_SELF_UPDATE), 100), 0);
  EXPECT_EQ(getCommandPeriod(queue_, fn(CMD_SELF_UPDATE), &period), 0);
  EXPECT_EQ(period, 100);
  EXPECT_EQ(getCommandEnd(queue_, fn(CMD_SELF_UPDATE), &end), 0);
  EXPECT_EQ(end, now() + 9000);
  // Each change is in the file at once.
  EXPECT_NE(qor::test::readFile(cmdsFile()).find("SelfUpdate.Period=100\n"), std::string::npos);

  CommandSchedule out = {};
  // Hands back the schedule as it stood, with the period already changed to 100, and makes the
  // entry inactive.
  EXPECT_EQ(dequeueCommand(queue_, fn(CMD_SELF_UPDATE), &out), 0);
  EXPECT_EQ(out.fn, fn(CMD_SELF_UPDATE));
  EXPECT_EQ(out.period, 100);
  EXPECT_NE(qor::test::readFile(cmdsFile()).find("SelfUpdate.Active=0\n"), std::string::npos);
  // Already descheduled: a failure that changes nothing.
  EXPECT_EQ(dequeueCommand(queue_, fn(CMD_SELF_UPDATE), &out), -1);
  // An inactive entry also refuses a new period, so its old value of 100 remains.
  EXPECT_EQ(setCommandPeriod(queue_, fn(CMD_SELF_UPDATE), 5), -1);
  EXPECT_EQ(getCommandPeriod(queue_, fn(CMD_SELF_UPDATE), &period), -1);
  EXPECT_EQ(entry(CMD_SELF_UPDATE).Period, 100);

  // A function that is no command of the table.
  CommandFunction stranger = [](CommandSchedule *, void *) { return 1; };
  s = {stranger, 0, 0, 0};
  EXPECT_EQ(pushCommand(queue_, &s, 0), -1);
  EXPECT_EQ(dequeueCommand(queue_, stranger, nullptr), -1);
  EXPECT_EQ(isCommandScheduled(queue_, stranger), 255);
  EXPECT_EQ(getCommandEnd(queue_, stranger, &end), -1);
}

TEST_F(CommandQueueTest, AOneTimeRunPutsThePeriodicScheduleAsideUntilItRan) {
  initQueue();
  CommandSchedule once = {fn(CMD_UPLOAD_DATA), now() + 10, 0, 10};
  ASSERT_EQ(pushCLICommand(queue_, &once, 0), 0);
  EXPECT_EQ(entry(CMD_UPLOAD_DATA).Start, now() + 10);
  EXPECT_EQ(entry(CMD_UPLOAD_DATA).Period, 10);
  // The file still holds the periodic schedule.
  EXPECT_NE(qor::test::readFile(cmdsFile()).find("UploadData.Period=50400\n"), std::string::npos);
  // A schedule pushed meanwhile replaces the backup, not the entry.
  CommandSchedule later = {fn(CMD_UPLOAD_DATA), now() + 500, 0, 7200};
  // While a backup exists the new schedule goes there, with start now() + 500, period 7200 and
  // last run 123. The entry keeps its one-time run.
  ASSERT_EQ(pushCommand(queue_, &later, 123), 0);
  EXPECT_EQ(entry(CMD_UPLOAD_DATA).Period, 10);
  // This too reaches the backup, whose period goes from 7200 to 3600, the value that comes back
  // after the restore.
  EXPECT_EQ(setCommandPeriod(queue_, fn(CMD_UPLOAD_DATA), 3600), 0);
  EXPECT_EQ(entry(CMD_UPLOAD_DATA).Period, 10);
  // A second override replaces only the entry; the first backup stays.
  CommandSchedule again = {fn(CMD_UPLOAD_DATA), now() + 20, 0, 10};
  ASSERT_EQ(pushCLICommand(queue_, &again, 0), 0);
  EXPECT_EQ(entry(CMD_UPLOAD_DATA).Start, now() + 20);

  // The result does not say whether this command was restored: 2 is given when the backup list
  // held anything at the call, and 0 when it was empty.
  EXPECT_EQ(restoreCMDstatus(queue_, fn(CMD_PLUG_IN)), 2);  // no backup of that command
  EXPECT_EQ(restoreCMDstatus(queue_, fn(CMD_UPLOAD_DATA)), 2);
  const CommandQueueEntry &after = entry(CMD_UPLOAD_DATA);
  EXPECT_EQ(after.Start, now() + 500);
  EXPECT_EQ(after.Period, 3600);
  EXPECT_EQ(after.LastExec, 123);
  EXPECT_EQ(after.Active, 1);
  EXPECT_EQ(queue_.backups, nullptr);
  EXPECT_EQ(restoreCMDstatus(queue_, fn(CMD_UPLOAD_DATA)), 0);
}

TEST_F(CommandQueueTest, TheStateRoundTripsThroughTheFile) {
  initQueue();
  // The file keeps this value as whole billionths, 123456789, so the digits after the ninth are
  // lost and the check after loading needs a tolerance.
  queue_.cache.ConnP = 0.123456789123L;
  queue_.cache.Conn = 0;
  queue_.cache.Status = QUEUE_STATUS_NORMAL;
  CommandQueueEntry &e = entry(CMD_USE_REPORT);
  // 4102444800 does not fit into a signed 32-bit integer, so a time cut short on its way through
  // the file would show.
  e = {CMD_USE_REPORT, 1, 4102444800LL, 4102444800LL + 86400 * 400, 86400, 4102444900LL,
       4102444800LL, 720, 4102444900LL, 4102444800LL, {}};
  entry(CMD_RESET_CACHE).Active = 1;
  entry(CMD_RESET_CACHE).Start = 99;
  ASSERT_EQ(updateToCmdsCache(queue_.cache), 0);
  std::string text = qor::test::readFile(cmdsFile());
  EXPECT_NE(text.find("commandQueueCacheStatConnP=123456789\n"), std::string::npos);
  EXPECT_NE(text.find("UseReport.Start=4102444800\n"), std::string::npos);
  EXPECT_NE(text.find("DeleteData.Start=0\n"), std::string::npos);  // never written

  // Loading takes two steps: the file is read first, and updateFromCmdsCache then fills a
  // structure from what was read. The structure starts zeroed, so the nonzero values checked below
  // must come from the load.
  ASSERT_EQ(readAllFromCmdsCache(), 0);
  CommandQueueCache loaded = {};
  ASSERT_EQ(updateFromCmdsCache(&loaded), 0);
  EXPECT_EQ(loaded.Status, QUEUE_STATUS_NORMAL);
  EXPECT_EQ(loaded.Conn, 0);
  EXPECT_NEAR(static_cast<double>(loaded.ConnP), 0.123456789, 1e-12);
  const CommandQueueEntry &l = loaded.entries[CMD_USE_REPORT];
  EXPECT_EQ(l.Start, e.Start);
  EXPECT_EQ(l.End, e.End);
  EXPECT_EQ(l.LastTry, e.LastTry);
  EXPECT_EQ(l.CurrentPeriod, 720);
  EXPECT_EQ(l.HistLastExec, e.HistLastExec);
  // ResetCache is not kept over a restart.
  EXPECT_EQ(loaded.entries[CMD_RESET_CACHE].Active, 0);
  // Even an entry that was not kept gets its ID, so it can be used like the others.
  EXPECT_EQ(loaded.entries[CMD_RESET_CACHE].ID, CMD_RESET_CACHE);
}

TEST_F(CommandQueueTest, TheDisplayListsActiveCommandsWithTheirNextRun) {
  initQueue();
  CommandSchedulingInfo *info = nullptr;
  int count = -1;
  qor::agent::getActiveCmdsSchedulingInfo(queue_, &info, &count);
  ASSERT_EQ(count, 4);
  const int ids[] = {CMD_CHECK_CONNECTION_STATUS, CMD_PLUG_IN, CMD_CERTIFICATE_POLLING,
                     CMD_UPLOAD_DATA};
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(info[i].commandId, ids[i]);
    EXPECT_EQ(info[i].unit, kSchedulingUnitSeconds);
  }
  EXPECT_STREQ(info[1].name, "Plug In");
  // The next run is given as a point in time, not as a wait.
  EXPECT_EQ(info[1].next, now() + 60);
  EXPECT_EQ(info[3].period, 50400);
  // The list is allocated by the call and belongs to the caller.
  free(info);
  for (int i = 0; i < COMMAND_COUNT; ++i) entry(i).Active = 0;
  // With nothing active the call sets the pointer to null, which also replaces the address freed
  // just above.
  qor::agent::getActiveCmdsSchedulingInfo(queue_, &info, &count);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(CommandQueueTest, TheCommandLineAsksForOneRunTenSecondsLater) {
  ASSERT_EQ(zylAgentInitCommands(), 0);  // the daemon's queue
  // 19 means the run was queued and 18 that it could not be, as at the end of this test when the
  // queue is gone.
  EXPECT_EQ(scheduleCLICommands(zylScanInventoryCommand), 19);
  const CommandQueueEntry &e = commandQueue.cache.entries[CMD_INVENTORY_SCAN];
  EXPECT_EQ(e.Active, 1);
  EXPECT_EQ(e.Start, now() + 10);
  EXPECT_EQ(e.Period, 10);
  // The scan was not active before, yet it has a backup; that is how the restore can make it
  // inactive again.
  ASSERT_NE(commandQueue.backups, nullptr);
  EXPECT_EQ(restoreCMDstatus(zylScanInventoryCommand), 2);
  EXPECT_EQ(commandQueue.cache.entries[CMD_INVENTORY_SCAN].Active, 0);  // back as it was
  EXPECT_EQ(zylAgentCleanCommands(), 0);
  EXPECT_EQ(scheduleCLICommands(zylScanInventoryCommand), 18);  // no queue
}

}  // namespace
