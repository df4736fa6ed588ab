// Tests of cmds.properties: the new file, entry counts, bad values, id ranges, multi-field reads
// and the queue reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/cache/tests/cache_fixture.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "testing/test_root.h"

namespace {

using qor::test::cmdsDefaults;
using qor::test::cmdsKeys;
using qor::test::fileText;
using qor::test::fileWith;
using qor::test::readFile;
using qor::test::writeFile;

// Drives the command cache through its public calls against a real cmds.properties file that the
// fixture provides. Each test opens the cache with initCmdsCache, works on single entries, and
// closes it again; checks of what is stored compare the whole file text or reload it. The file
// holds 126 entries: six general ones, then ten fields for each of the twelve commands 207 to 218.
// The two helpers below read one value and fail the test when the read is refused, so tests that
// expect a refusal call the cache functions directly.
class CmdsCacheTest : public qor::test::CacheFixture {};

// The odd start value shows up in the caller's comparison if the read reports success without
// filling it in. EXPECT is used because ASSERT cannot return from a function that has a result.
zyl_int64 field(int command, int f) {
  zyl_int64 value = -12345;
  EXPECT_EQ(getCmdsCacheCommandIntValue(command, f, &value), 0);
  return value;
}

// Same scheme as field, for the entries that belong to no command and so need only one id.
zyl_int64 general(int id) {
  zyl_int64 value = -12345;
  EXPECT_EQ(getCmdsCacheGeneralIntValue(id, &value), 0);
  return value;
}

TEST_F(CmdsCacheTest, MissingFileIsCreatedWithTheDefaults) {
  ASSERT_EQ(initCmdsCache(), 0);
  std::string text = readFile(cmdsFile());
  EXPECT_EQ(text, fileText(cmdsKeys(), cmdsDefaults()));
  auto l = qor::test::lines(text);
  ASSERT_EQ(l.size(), 127u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "commandQueueCacheStatStatus=-1");
  EXPECT_EQ(l[2], "commandQueueCacheStatOn=0");
  EXPECT_EQ(l[7], "CheckConnectionStatus.ID=207");
  // A command's block starts at 7 + (id - 207) * 10, here 7 + 8 * 10 = 87 for command 215.
  EXPECT_EQ(l[87], "DeleteData.ID=215");
  EXPECT_EQ(l[126], "SelfUpdate.HistLastExec=0");
  // The longest key asked for here has 32 characters and a terminator, so it fits.
  char key[40];
  ASSERT_EQ(getCmdsCommandPropertiesKeyName(210, 8, key), 0);
  EXPECT_STREQ(key, "DownloadParameters.CurrentPeriod");
  closeCmdsCache();
}

TEST_F(CmdsCacheTest, EntryCountDecidesWhetherTheFileLoads) {
  auto keys = cmdsKeys();
  // The period differs from the default 0, so reading it back tells a loaded file from a rebuilt
  // one.
  std::string good = fileWith(keys, cmdsDefaults(), {{"UploadData.Period", "50400"}});
  // Cutting at the last key drops exactly one entry, the final line of the file.
  std::string fewer = good.substr(0, good.rfind("SelfUpdate.HistLastExec="));
  const struct {
    const char *name;
    std::string text;
    bool loads;
  } cases[] = {{"126", good, true}, {"125", fewer, false}, {"127", good + "x.y=1\n", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qor::test::TraceCapture capture;
    writeFile(cmdsFile(), c.text);
    ASSERT_EQ(initCmdsCache(), 0);
    EXPECT_EQ(field(UPLOAD_DATA_CMD_ID, CMD_FIELD_PERIOD), c.loads ? 50400 : 0);
    // The same message is expected for one entry too many as for one too few, since any count but
    // 126 is refused.
    EXPECT_EQ(capture.saw("Too few parameters"), !c.loads);
    // A refused file is not an error for initCmdsCache: it returns 0, keeps the old text beside
    // the file and starts from defaults. The 127 run must also replace the copy that the 125 run
    // left.
    if (!c.loads) {
      EXPECT_EQ(readFile(cmdsFile()), fileText(keys, cmdsDefaults()));
      EXPECT_EQ(readFile(cmdsFile() + ".corrupt"), c.text);
    }
    closeCmdsCache();
  }
}

TEST_F(CmdsCacheTest, BadValuesFallBackToTheirOwnDefaults) {
  auto values = cmdsDefaults();
  // Filling the entries with 8 makes a fallback visible, because 8 is not the default of those
  // read below. Entry 0 is left out here and gets its bad value in the next step.
  for (size_t i = 1; i < values.size(); ++i) values[i] = "8";
  writeFile(cmdsFile(), fileWith(cmdsKeys(), values,
                                 {{"InventoryScan.Period", "abc"},
                                  {"commandQueueCacheStatStatus", "x"},
                                  {"HardwareScan.ID", "x"},
                                  {"UseReport.Start", "-3"}}));
  ASSERT_EQ(initCmdsCache(), 0);
  EXPECT_EQ(field(INVENTORY_SCAN_CMD_ID, CMD_FIELD_PERIOD), 0);
  EXPECT_EQ(general(COMMAND_QUEUE_STAT_STATUS_ID), -1);
  // A bad ID falls back to 0, not to the command's number 208 or the like that a newly created
  // file holds.
  EXPECT_EQ(field(HARDWARE_SCAN_CMD_ID, CMD_FIELD_ID), 0);
  // A negative number is a valid value and is kept, so only text that is not a number triggers the
  // fallback.
  EXPECT_EQ(field(USE_REPORT_CMD_ID, CMD_FIELD_START), -3);
  EXPECT_EQ(field(INVENTORY_SCAN_CMD_ID, CMD_FIELD_END), 8);
  EXPECT_EQ(field(PLUG_IN_CMD_ID, CMD_FIELD_ID), 8) << "a valid ID is taken from the file";
  closeCmdsCache();
}

// Valid commands are 207 to 218 and valid fields 1 to 10; the calls step just outside each end. A
// refusal returns 1.
TEST_F(CmdsCacheTest, IdsOutOfRangeAreRefused) {
  ASSERT_EQ(initCmdsCache(), 0);
  std::string before = readFile(cmdsFile());
  zyl_int64 v = 99;
  char key[40];
  EXPECT_EQ(setCmdsCacheCommandIntValue(206, 1, 5), 1);
  EXPECT_EQ(setCmdsCacheCommandIntValue(207, 11, 5), 1);
  EXPECT_EQ(setCmdsCacheCommandIntValue(219, 1, 5), 1);
  EXPECT_EQ(setCmdsCacheGeneralIntValue(207, 5), 1);
  EXPECT_EQ(getCmdsCacheGeneralIntValue(207, &v), 1);
  EXPECT_EQ(getCmdsCacheCommandIntValue(207, 0, &v), 1);
  // Both refused reads must leave the caller's variable alone, hence still 99.
  EXPECT_EQ(v, 99);
  EXPECT_EQ(getCmdsGeneralPropertiesKeyName(200, key), 1);
  EXPECT_EQ(getCmdsCommandPropertiesKeyName(219, 1, key), 1);
  EXPECT_EQ(getCmdsCommandPropertiesKeyName(207, 11, key), 1);
  EXPECT_EQ(checkCmdsCacheCommandParameter(nullptr, 207, 0), 1);
  EXPECT_EQ(checkCmdsCacheGeneralParameter(nullptr, 200), 1);
  EXPECT_EQ(setCmdsCacheCommandDefaultValue(207, 11), 1);
  // The last valid command and field together, to show that the upper bounds are inclusive. The
  // lock is released at once so that later calls on the entry can take it.
  EXPECT_EQ(lockMutexForCmdsCommandParameter(218, 10), 0);
  EXPECT_EQ(unlockMutexForCmdsCommandParameter(218, 10), 0);
  EXPECT_EQ(lockMutexForCmdsGeneralParameter(207), 1);
  // Writing back after the refused stores must give the same file, which shows that none of them
  // reached a neighbouring entry.
  ASSERT_EQ(writeAllToCmdsCache(), 0);
  EXPECT_EQ(readFile(cmdsFile()), before);
  closeCmdsCache();
}

TEST_F(CmdsCacheTest, SeveralFieldsReadInOrderUntilTheFirstFailure) {
  ASSERT_EQ(initCmdsCache(), 0);
  // Starts at field 2 so that the command's ID stays as it is; field 3 then holds 300, field 4
  // holds 400 and so on.
  for (int f = 2; f <= 10; ++f) ASSERT_EQ(setCmdsCacheCommandIntValue(212, f, f * 100), 0);
  zyl_int64 out[3] = {-1, -1, -1};
  const int good[] = {3, 4, 5};
  EXPECT_EQ(getCmdsCacheCommandIntValues(212, good, 3, out), 0);
  EXPECT_EQ(out[0], 300);
  EXPECT_EQ(out[1], 400);
  EXPECT_EQ(out[2], 500);
  zyl_int64 partial[3] = {-1, -1, -1};
  // Field 0 is invalid, so the read stops at the second item: the first result stays at 300 and
  // the third is never reached.
  const int bad[] = {3, 0, 5};
  EXPECT_EQ(getCmdsCacheCommandIntValues(212, bad, 3, partial), 1);
  EXPECT_EQ(partial[0], 300);
  EXPECT_EQ(partial[2], -1);
  // A count of zero succeeds without reading a field.
  EXPECT_EQ(getCmdsCacheCommandIntValues(212, good, 0, partial), 0);
  closeCmdsCache();
}

TEST_F(CmdsCacheTest, ValuesSurviveAFlushAndReload) {
  ASSERT_EQ(initCmdsCache(), 0);
  ASSERT_EQ(setCmdsCacheGeneralIntValue(COMMAND_QUEUE_STAT_CONNP_ID, 750000000), 0);
  // The two ends of the 64-bit range check that neither the text form nor the parsing loses a
  // digit or the sign.
  ASSERT_EQ(setCmdsCacheCommandIntValue(SELF_UPDATE_CMD_ID, CMD_FIELD_HIST_LAST_EXEC, INT64_MAX), 0);
  ASSERT_EQ(setCmdsCacheCommandIntValue(PLUG_IN_CMD_ID, CMD_FIELD_START, INT64_MIN), 0);
  ASSERT_EQ(writeAllToCmdsCache(), 0);
  // Closing before the second initCmdsCache makes the values below come from the file and not from
  // memory.
  closeCmdsCache();
  ASSERT_EQ(initCmdsCache(), 0);
  EXPECT_EQ(general(COMMAND_QUEUE_STAT_CONNP_ID), 750000000);
  EXPECT_EQ(field(SELF_UPDATE_CMD_ID, CMD_FIELD_HIST_LAST_EXEC), INT64_MAX);
  EXPECT_EQ(field(PLUG_IN_CMD_ID, CMD_FIELD_START), INT64_MIN);
  closeCmdsCache();
}

// The queue reset deletes the file and opens the cache again while it is open.
TEST_F(CmdsCacheTest, QueueResetPutsBackEveryDefault) {
  ASSERT_EQ(initCmdsCache(), 0);
  // Field 1 is the ID, so this overwrites the command numbers too, and the reset has to restore
  // them.
  for (int c = 207; c <= 218; ++c)
    for (int f = 1; f <= 10; ++f) ASSERT_EQ(setCmdsCacheCommandIntValue(c, f, 5), 0);
  ASSERT_EQ(setCmdsCacheGeneralIntValue(COMMAND_QUEUE_STAT_STATUS_ID, 2), 0);
  ASSERT_EQ(writeAllToCmdsCache(), 0);
  ASSERT_EQ(unlink(cmdsFile().c_str()), 0);
  // There is no close before this call, so it must replace the loaded fives instead of keeping
  // them.
  ASSERT_EQ(initCmdsCache(), 0);
  for (int c = 207; c <= 218; ++c) {
    EXPECT_EQ(field(c, CMD_FIELD_ID), c);
    for (int f = 2; f <= 10; ++f) EXPECT_EQ(field(c, f), 0);
  }
  EXPECT_EQ(general(COMMAND_QUEUE_STAT_STATUS_ID), -1);
  EXPECT_EQ(readFile(cmdsFile()), fileText(cmdsKeys(), cmdsDefaults()));
  closeCmdsCache();
}

}  // namespace
