// The upload against the central-server stand-in: the server time put into pending names, one
// request per result file in name order by kind, the sub-capacity file paired by its exact name,
// deletion by result, and the maintenance commands around the stored state.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "agent/cache/abs_clock.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/command_functions.h"
#include "agent/main/scheduler.h"
#include "agent/main/tests/agent_world.h"
#include "agent/main/upload_commands.h"
#include "agent/net/http/comm_control.h"
#include "agent/net/services.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

using Names = std::vector<std::string>;

std::string serverSecondsOf(zyl_int64 agentSeconds) {
  return std::to_string(serverTimeFromAgentTime(agentSeconds * 1000) / 1000);
}

// Exchanges for upload requests, answered in turn.
std::string uploadAnswers(const std::vector<std::string> &controls) {
  // Commas go only between entries. An empty list gives an empty array, used by the tests that
  // expect no request to be answered.
  std::string exchanges;
  for (const std::string &c : controls) {
    if (!exchanges.empty()) exchanges += ",";
    exchanges += R"({"match": {"service": 25}, "reply": {"control": ")" + c + R"("}})";
  }
  return R"({"record_parts": true, "exchanges": [)" + exchanges + "]}";
}

TEST(UploadTest, PendingNamesGetTheServerTimeOfEveryKind) {
  AgentWorld world(uploadAnswers({}));
  // Puts the server a minute ahead of the agent. With equal clocks a converted time would look the
  // same as the agent's own.
  ASSERT_EQ(adjustZylAbsTime(static_cast<int32_t>(getNowWithOffset(60))), 0);
  // Three names lack the second number and are to be completed. The others must not change: one
  // already has it, one has an 'x' where the number belongs, and one is no result file.
  for (const char *n : {"qor_hw_1000-.gz", "qor_subcapacity_1000-.cfg", "qor_use_77-.gz",
                        "qor_local_sw_5-9.gz", "notes-.txt", "qor_hw_x-.gz"})
    world.pending(n);
  // The rename flag 0 sends nothing from pending files.
  EXPECT_EQ(uploadData(SCAN_HW, uploadDir, 0), 0);
  EXPECT_EQ(world.server().requestCount(), 0u);
  EXPECT_TRUE(world.scan().trace().saw("DataUpload: No files to upload."));

  // The flag 1 renames the pending files of every kind, although only full hardware results would
  // be sent by this call.
  EXPECT_EQ(uploadData(SCAN_FULL_HW, uploadDir, 1), 0);
  // The expected number takes the agent's seconds as milliseconds, 1000 as 1000000, converts them
  // to server time and cuts the result back to seconds.
  std::string s1000 = serverSecondsOf(1000), s77 = serverSecondsOf(77);
  EXPECT_NE(s1000, "1000") << "the clocks differ by a minute";
  EXPECT_EQ(
      world.scan().uploadNames(),
      (Names{"notes-.txt", "qor_hw_1000-" + s1000 + ".gz", "qor_hw_x-.gz", "qor_local_sw_5-9.gz",
             "qor_subcapacity_1000-" + s1000 + ".cfg", "qor_use_77-" + s77 + ".gz"}))
      << "foreign names stay as they are";
  EXPECT_EQ(world.server().requestCount(), 0u) << "no full hardware result among them";
}

TEST(UploadTest, OneRequestPerFileInNameOrderWithItsSubcapacityFile) {
  AgentWorld world(uploadAnswers({"0,0,0:OK", "0,0,0:OK"}));
  // Made before the file with the lower number, so the order of the requests has to come from the
  // names and not from creation.
  std::string hw5 = world.pending("qor_hw_5-9.gz", "hw five");
  world.pending("qor_hw_3-7.gz", "hw three");
  std::string sub5 = world.pending("qor_subcapacity_5-9.cfg", "<sub five/>");
  world.pending("qor_subcapacity_7-9.cfg", "<orphan/>");
  world.pending("qor_subcapacity_15-9.cfg", "<holds the stamp/>");
  world.pending("qor_fullhw_1-2.gz", "not this kind");
  EXPECT_EQ(uploadData(SCAN_HW, uploadDir, 0), 0);
  // The whole stamp has to agree. "5-9" takes its own sub-capacity file but not the one for
  // "15-9", which merely contains it, and "7-9" has no hardware result to go with.
  EXPECT_EQ(world.uploads(),
            (std::vector<Names>{{"qor_hw_3-7.gz"}, {"qor_hw_5-9.gz", "qor_subcapacity_5-9.cfg"}}));
  RecordedRequest second = world.server().request(1);
  ASSERT_EQ(second.parts.size(), 2u);
  EXPECT_EQ(second.parts[0].data, "hw five");
  EXPECT_EQ(second.parts[1].data, "<sub five/>");
  bool octet = false, xml = false;
  for (const std::string &h : second.parts[0].head)
    octet |= h.find("application/octet-stream") != std::string::npos;
  for (const std::string &h : second.parts[1].head) xml |= h.find("text/xml") != std::string::npos;
  EXPECT_TRUE(octet && xml);
  // Both files of a pair are deleted once sent. Those of another kind, and sub-capacity files
  // without a partner, stay.
  EXPECT_EQ(world.scan().uploadNames(),
            (Names{"qor_fullhw_1-2.gz", "qor_subcapacity_15-9.cfg", "qor_subcapacity_7-9.cfg"}));
}

TEST(UploadTest, ResultsDecideWhatIsDeletedAndWhatWaits) {
  // -804 and -802 count as finished: the file is deleted and the next one is sent. After -499 or
  // -1 both files stay for a later attempt, and the call returns an error.
  struct Case {
    const char *control;
    int result;
    bool deleted;
  } cases[] = {
      {"0,0,0:OK", 0, true},
      {"0,-804,0:wrong content", 0, true},
      {"0,-802,0:unknown file", 0, true},
      {"0,-499,0:busy", COMM_FAILURE, false},
      {"0,-1,0:unknown agent", 17, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    // An answer is ready for both files, so a single request means that the agent stopped by
    // itself and not that the script ran out.
    AgentWorld world(uploadAnswers({c.control, c.control}));
    world.pending("qor_local_sw_1-1.gz");
    world.pending("qor_local_sw_2-2.gz");
    EXPECT_EQ(uploadData(SCAN_LOCAL_SW, uploadDir, 0), c.result);
    if (c.deleted) {
      EXPECT_TRUE(world.scan().uploadNames().empty());
      EXPECT_EQ(world.server().requestCount(), 2u);
    } else {
      EXPECT_EQ(world.scan().uploadNames(), (Names{"qor_local_sw_1-1.gz", "qor_local_sw_2-2.gz"}));
      EXPECT_EQ(world.server().requestCount(), 1u) << "the first failure stops the kind";
    }
  }
}

TEST(UploadTest, AConnectionErrorKeepsTheFiles) {
  AgentWorld world(uploadAnswers({}));
  world.pending("qor_use_1-1.gz");
  // Stopped after the file is in place, so the upload has something to send and fails only when
  // connecting.
  ASSERT_EQ(world.server().stop(), 0);
  EXPECT_EQ(uploadData(SCAN_USE_REPORT, uploadDir, 0), COMM_CONNECTION_ERROR);
  EXPECT_EQ(world.scan().uploadNames(), (Names{"qor_use_1-1.gz"}));
}

TEST(UploadTest, UnknownAgentFromAnUploadSchedulesOneRegistration) {
  AgentWorld world(answerAll("0,-1,0:unknown agent"));
  CommandSchedule none;
  dequeueCommand(zylAgentGetNodeCommand, &none);
  world.pending("qor_fullhw_1-1.gz");
  world.pending("qor_hw_1-1.gz");
  // The result is 0 because the hardware kind fails too. A failure of full hardware alone leaves
  // it at 1, as a later test shows.
  EXPECT_EQ(zylAgentUploadDataCommand(nullptr, nullptr), 0);
  EXPECT_EQ(world.entry(CMD_PLUG_IN).Active, 1);
  EXPECT_EQ(unknownAgentStatus.load(), kUnknownAgentPlugScheduled);
  EXPECT_EQ(world.server().requestCount(), 2u) << "full hardware fails on, hardware stops";
  EXPECT_EQ(world.scan().uploadNames().size(), 2u);
}

TEST(UploadTest, TheCommandSendsEveryKindInItsOrder) {
  AgentWorld world(R"({"record_parts": true, "default": {"reply": {"control": "0,0,0:OK"}}})");
  // Created in the exact reverse of the order expected below, so neither the kinds nor the two
  // full hardware files can come out right by accident.
  for (const char *n : {"qor_use_1-.gz", "qor_remote_sw_1-.gz", "qor_local_sw_1-.gz",
                        "qor_hw_1-.gz", "qor_fullhw_1-.gz", "qor_fullhw_0-.gz"})
    world.pending(n);
  EXPECT_EQ(zylAgentUploadDataCommand(nullptr, nullptr), 1);
  std::vector<Names> sent = world.uploads();
  ASSERT_EQ(sent.size(), 6u);
  const char *order[] = {"qor_fullhw_0-",   "qor_fullhw_1-",    "qor_hw_1-",
                         "qor_local_sw_1-", "qor_remote_sw_1-", "qor_use_1-"};
  // Only the part up to the dash is compared, since the server time after it is filled in during
  // the upload.
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i][0].rfind(order[i], 0), 0u) << i;
  EXPECT_TRUE(world.scan().uploadNames().empty());
}

TEST(UploadTest, AFailingFullHardwareKindDoesNotStopTheOthers) {
  // The exchange has no match and answers the first request, which is the full hardware file; the
  // default answers what follows.
  AgentWorld world(R"({"exchanges": [{"reply": {"control": "0,-499,0:busy"}}],
                       "default": {"reply": {"control": "0,0,0:OK"}}})");
  world.pending("qor_fullhw_1-1.gz");
  world.pending("qor_use_1-1.gz");
  EXPECT_EQ(zylAgentUploadDataCommand(nullptr, nullptr), 1);
  EXPECT_EQ(world.scan().uploadNames(), (Names{"qor_fullhw_1-1.gz"}));
}

TEST(UploadTest, InvalidCatalogueSchedulesOneCacheReset) {
  AgentWorld world(answerAll("0,0,0:OK"));
  // Set to 1 so that the processing can be seen to put it back to 0.
  ASSERT_EQ(setAgentCacheIntValue(AGENT_STATE_ID, 1), 0);
  executeInvalidCatalogProcessing(20);
  const CommandQueueEntry &reset = world.entry(CMD_RESET_CACHE);
  EXPECT_EQ(reset.Active, 1);
  EXPECT_EQ(reset.Period, 600);
  EXPECT_EQ(cacheInt(AGENT_STATE_ID), 0);
  // Copied, because the entry is read again after the later calls and must still have this start.
  int64_t start = reset.Start;
  // Back to 1, so that a second run of the processing would show if it touched the state again.
  ASSERT_EQ(setAgentCacheIntValue(AGENT_STATE_ID, 1), 0);
  executeInvalidCatalogProcessing(21);
  EXPECT_EQ(world.entry(CMD_RESET_CACHE).Start, start);
  EXPECT_EQ(cacheInt(AGENT_STATE_ID), 1) << "nothing changes while a reset is scheduled";
  scheduleResetCache(100);
  EXPECT_EQ(world.entry(CMD_RESET_CACHE).Start, start);
  EXPECT_TRUE(world.scan().trace().saw("ResetCache already enqueued"));
}

// The reset runs as a detached -resetcache of the agent program; one that never started is tried
// again, not taken as done.
TEST(UploadTest, ResetCacheCommandIsDoneOnlyOnceTheResetStarted) {
  AgentWorld world(answerAll("0,0,0:OK"));
  // No program has been put into baseDir yet, so the launch fails and the command asks to be
  // repeated.
  EXPECT_EQ(zylAgentResetCacheCommand(nullptr, nullptr), CMD_RESULT_RETRY);
  EXPECT_TRUE(world.scan().trace().saw("zylAgentResetCacheCommand - Error launching %s"));
  std::string started = root() + "/started";
  std::string program = std::string(baseDir) + "/qoragent";
  makeDirs(baseDir);
  writeFile(program, "#!/bin/sh\necho \"$*\" > '" + started + "'\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  EXPECT_EQ(zylAgentResetCacheCommand(nullptr, nullptr), CMD_RESULT_OK_END);
  // The reset is detached and may still be running when the command returns. The loop allows 500
  // rounds of 10 ms, about five seconds.
  for (int i = 0; i < 500 && readFile(started).empty(); ++i) usleep(10000);
  EXPECT_EQ(readFile(started), "-resetcache\n");
}

TEST(UploadTest, UploadIsScheduledWithTheStoredPeriod) {
  AgentWorld world(answerAll("0,0,0:OK"));
  // Written to the stored commands before scheduling, since that is where the new entry takes its
  // period from.
  ASSERT_EQ(setCmdsCacheCommandIntValue(UPLOAD_DATA_CMD_ID, CMD_FIELD_PERIOD, 7200), 0);
  int64_t before = qor::agent::schedulerNow();
  EXPECT_EQ(scheduleDataUpload(5), 0);
  const CommandQueueEntry &upload = world.entry(CMD_UPLOAD_DATA);
  EXPECT_EQ(upload.Active, 1);
  // A lower bound only, because the clock may move on between reading it and scheduling.
  EXPECT_GE(upload.Start, before + 5);
  EXPECT_EQ(upload.Period, 7200);
  EXPECT_EQ(upload.End, 0);
}

TEST(UploadTest, PrepareUploadCopiesEverythingBelowTheUploadDirectory) {
  AgentWorld world(answerAll("0,0,0:OK"));
  world.pending("qor_hw_1-2.gz", "one");
  // A file in a subdirectory has to arrive directly in temp, without its directory.
  writeFile(std::string(uploadDir) + "/sub/qor_use_3-4.gz", "two");
  // Left over from an earlier run. It must be gone afterwards, although temp itself lies below the
  // directory being copied.
  writeFile(std::string(uploadDir) + "/temp/stale.gz", "old");
  ASSERT_EQ(zylAgentPrepareUpload(nullptr, nullptr), 1);
  std::string temp = std::string(uploadDir) + "/temp";
  EXPECT_EQ(readFile(temp + "/qor_hw_1-2.gz"), "one");
  EXPECT_EQ(readFile(temp + "/qor_use_3-4.gz"), "two");
  struct stat st;
  EXPECT_NE(stat((temp + "/stale.gz").c_str(), &st), 0) << "rebuilt from scratch";
  EXPECT_EQ(readFile(std::string(uploadDir) + "/qor_hw_1-2.gz"), "one") << "results stay";
}

TEST(UploadTest, CloneCleanupRemovesCacheAndUploadDirectories) {
  AgentWorld world(answerAll("0,0,0:OK"));
  world.pending("qor_hw_1-2.gz");
  // The directories themselves have to go, not only the files in them.
  EXPECT_EQ(deleteCacheUploadFiles(), 0);
  struct stat st;
  EXPECT_NE(stat(uploadDir, &st), 0);
  EXPECT_NE(stat(cacheDir, &st), 0);
  EXPECT_EQ(deleteCacheUploadFiles(), 0) << "absent directories are no failure";
}

TEST(UploadTest, QueueResetRebuildsTheCommandFile) {
  AgentWorld world(answerAll("0,0,0:OK"));
  std::string file = std::string(cacheDir) + "/cmds.properties";
  // Content that is no valid command file; the reset has to replace it whatever it holds.
  writeFile(file, "garbage\n");
  EXPECT_EQ(executeResetCmdsCommand(), 1);
  EXPECT_NE(readFile(file), "garbage\n");
  EXPECT_TRUE(world.scan().trace().saw("executeResetCmdsCommand executed"));
}

}  // namespace
}  // namespace qor::test
