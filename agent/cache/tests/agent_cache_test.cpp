// Tests of agent.properties: the file written at opening, loading good, bad and miscounted files,
// the text values, the id ranges and the write-back rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/cache/tests/cache_fixture.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "testing/hostile_files.h"
#include "testing/test_root.h"

namespace {

using qor::test::agentDefaults;
using qor::test::agentKeys;
using qor::test::fileText;
using qor::test::fileWith;
using qor::test::readFile;
using qor::test::writeFile;

// Drives the agent cache through its calls and compares both sides of it: the values in memory,
// read by id, and the exact bytes of agent.properties. A typical test writes a file or lets the
// opening create one, opens the cache, sets or reads values, forces a write-back or a reload, and
// closes. The cache is one state for the whole process, so a test or loop round closes it before
// the next one opens it. Expected file texts come from the fixture's key table and defaults, where
// the entry at index i belongs to id 101 + i.
class AgentCacheTest : public qor::test::CacheFixture {};

// The odd starting value exposes a getter that reports success without storing anything. EXPECT is
// used because gtest's ASSERT macros work only in functions that return void.
zyl_int64 intValue(int id) {
  zyl_int64 value = -12345;
  EXPECT_EQ(getAgentCacheIntValue(id, &value), 0) << id;
  return value;
}

// The buffer takes 63 characters and the terminator, which is the longest text the cache keeps, so
// no test value is cut here.
std::string textValue(int id) {
  char buffer[64];
  EXPECT_EQ(getAgentCacheCharValue(id, buffer, sizeof buffer), 0) << id;
  return buffer;
}

TEST_F(AgentCacheTest, MissingFileIsCreatedWithTheDefaults) {
  ASSERT_EQ(initAgentCache(), 0);
  std::string text = readFile(agentFile());
  EXPECT_EQ(text, fileText(agentKeys(), agentDefaults()));
  auto l = qor::test::lines(text);
  ASSERT_EQ(l.size(), 50u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "useSnapshotPeriod=0");
  EXPECT_EQ(l[10], "serviceTimeout=30");
  EXPECT_EQ(l[45], "remoteSwScaneEnabled=0");
  EXPECT_EQ(l[47], "serverGUID=");
  EXPECT_EQ(l[48], "hwScanChecksum=");
  EXPECT_EQ(l[49], "qorSubcapacityChecksum=");
  EXPECT_EQ(intValue(SERVICE_TIMEOUT_ID), 30);
  closeAgentCache();
}

// 48 and 50 entries replace the file by the defaults (the old one is kept aside), 49 load;
// comments and blank lines are not entries.
TEST_F(AgentCacheTest, EntryCountDecidesWhetherTheFileLoads) {
  auto keys = agentKeys();
  auto values = agentDefaults();
  // Differs from the default 0, so the value read after opening tells a loaded file from one
  // replaced by the defaults.
  values[0] = "77";
  std::string good = fileText(keys, values);
  struct Case {
    const char *name;
    std::string text;
    bool loads;
  };
  // Cutting at the start of the last entry leaves 48 complete lines, so the count alone is wrong
  // and not the form of a line.
  std::string missingLast = good.substr(0, good.rfind("qorSubcapacityChecksum="));
  const Case cases[] = {
      {"49", good, true},
      {"49 with comments and blank lines", "# saved\n\n" + good + "\n# end\n   \n", true},
      {"48", missingLast, false},
      {"50", good + "extra=1\n", false},
      {"unreadable line", good + "no equals sign\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what an earlier case set aside. Otherwise the check that a loaded file leaves no
    // such copy would fail on an old one.
    unlink((agentFile() + ".corrupt").c_str());
    writeFile(agentFile(), c.text);
    ASSERT_EQ(initAgentCache(), 0);
    EXPECT_EQ(intValue(USE_SNAPSHOT_PERIOD_ID), c.loads ? 77 : 0);
    if (c.loads) {
      // The comparison includes the comments and blank lines of the second case, which a rewrite
      // from memory would lose.
      EXPECT_EQ(readFile(agentFile()), c.text) << "a loaded file is not rewritten";
      EXPECT_NE(access((agentFile() + ".corrupt").c_str(), F_OK), 0);
    } else {
      EXPECT_EQ(readFile(agentFile()), fileText(keys, agentDefaults()));
      // The copy set aside must hold the rejected text byte for byte, so nothing the user had in
      // it is lost.
      EXPECT_EQ(readFile(agentFile() + ".corrupt"), c.text);
    }
    closeAgentCache();
  }
}

TEST_F(AgentCacheTest, CorruptFileKeptAsideIsLogged) {
  // The capture has to exist before the opening, because the messages are logged while the file is
  // loaded.
  qor::test::TraceCapture capture;
  // One entry instead of 49 is enough to have the file rejected.
  writeFile(agentFile(), "\nuseSnapshotPeriod=1\n");
  ASSERT_EQ(initAgentCache(), 0);
  // Both searches use the message as written in the source; the second still has its %s places, so
  // the file names are not checked.
  EXPECT_TRUE(capture.saw("Too few or too many parameters"));
  EXPECT_TRUE(capture.saw("Corrupted cache file %s kept as %s"));
  closeAgentCache();
}

TEST_F(AgentCacheTest, BadValuesFallBackToTheirOwnDefaults) {
  auto keys = agentKeys();
  std::string good32 = "0123456789ABCDEF0123456789ABCDEF";
  // Each entry tries one rule of the number or checksum check: letters, a digit followed by a
  // letter, signs, an empty text, a number beyond 32 bits, blanks around a number, and the
  // smallest 64-bit value. The file still has 49 entries, so it loads and only single values can
  // be rejected.
  std::map<std::string, std::string> replace = {
      {"hwScanPeriod", "abc"},          {"serviceTimeout", "1a"},
      {"useSnapshotPeriod", "-5"},      {"useReportPeriod", "+5"},
      {"dataUploadPeriod", ""},         {"pingPeriod", "9000000000"},
      {"agentPid", " 42 "},             {"agentState", "-9223372036854775808"},
      {"hwScanChecksum", good32},       {"qorSubcapacityChecksum", "0123456789abcdef0123456789abcdef"},
      {"serverGUID", "guid-1"},         {"catalogHashLinux", "1 2"},
  };
  // 3 is nobody's default, so a value that fell back (0 or 30) can be told from one that was kept.
  std::vector<std::string> values(49, "3");
  values[46] = values[47] = values[48] = "";
  writeFile(agentFile(), fileWith(keys, values, replace));
  ASSERT_EQ(initAgentCache(), 0);
  EXPECT_EQ(intValue(HW_SCAN_PERIOD_ID), 0);
  // "1a" is rejected whole, not read as 1, and the fallback is this id's own 30 rather than a
  // common 0.
  EXPECT_EQ(intValue(SERVICE_TIMEOUT_ID), 30);
  EXPECT_EQ(intValue(USE_SNAPSHOT_PERIOD_ID), -5);
  EXPECT_EQ(intValue(USE_REPORT_PERIOD_ID), 5);
  EXPECT_EQ(intValue(DATA_UPLOAD_PERIOD_ID), 0);
  EXPECT_EQ(intValue(PING_PERIOD_ID), 9000000000LL);
  // The blanks around 42 are gone before the number is checked; checkInt64Type itself refuses a
  // trailing blank, as the next test shows.
  EXPECT_EQ(intValue(AGENT_PID_ID), 42);
  EXPECT_EQ(intValue(AGENT_STATE_ID), INT64_MIN);
  EXPECT_EQ(intValue(CATALOG_HASH_LINUX_ID), 0);
  EXPECT_EQ(intValue(CATALOG_HASH_HPUX_ID), 3) << "the other values are kept";
  EXPECT_EQ(textValue(HW_SCAN_CHECKSUM_ID), good32);
  // The right length does not help: lower-case digits make the checksum invalid, and its default
  // is the empty text.
  EXPECT_EQ(textValue(QOR_SUBCAPACITY_CHECKSUM_ID), "");
  EXPECT_EQ(textValue(SERVER_GUID_ID), "guid-1");
  closeAgentCache();
}

TEST_F(AgentCacheTest, ChecksumsMustBe32UpperCaseHexDigits) {
  // Besides the empty text and a good checksum, the cases miss the rule by one step each: 31
  // digits, 33 digits, lower case, and a G in the last place.
  const struct {
    const char *text;
    int valid;
  } cases[] = {{"", 1},
               {"0123456789ABCDEF0123456789ABCDEF", 1},
               {"0123456789ABCDEF0123456789ABCDE", 0},
               {"0123456789ABCDEF0123456789ABCDEF0", 0},
               {"0123456789abcdef0123456789abcdef", 0},
               {"0123456789ABCDEF0123456789ABCDEG", 0}};
  for (const auto &c : cases) EXPECT_EQ(isValidChecksum(c.text), c.valid) << c.text;
  EXPECT_EQ(isValidChecksum(nullptr), 0);
  zyl_int64 v = 0;
  // An empty text passes as a number, while a null pointer does not. Leading blanks are accepted
  // and trailing ones refused.
  EXPECT_EQ(checkInt64Type("", &v), 1);
  EXPECT_EQ(checkInt64Type(" -7", &v), 1);
  EXPECT_EQ(v, -7);
  EXPECT_EQ(checkInt64Type("7 ", &v), 0);
  EXPECT_EQ(checkInt64Type(nullptr, &v), 0);
  // The upper limit must be compared as unsigned: taken as a signed 64-bit number it would be -1,
  // and 5 would fall outside the range.
  EXPECT_EQ(checkInt64ValueRange(5, 0, UINT64_MAX), 1);
  EXPECT_EQ(checkInt64ValueRange(5, 6, 7), 0);
}

// With 49 entries but serverGUID missing (another key twice) the GUID loads empty.
TEST_F(AgentCacheTest, MissingKeyInACountedFileTakesItsDefault) {
  auto keys = agentKeys();
  std::vector<std::string> values(49, "4");
  values[46] = "guid";
  values[47] = values[48] = "";
  // Renaming the entry keeps the count at 49 but gives useScan two lines, first with 4 and later
  // with "guid". Reading 4 below shows that the later line neither replaces the first nor resets
  // it to the default.
  keys[46] = "useScan";
  writeFile(agentFile(), fileText(keys, values));
  ASSERT_EQ(initAgentCache(), 0);
  EXPECT_EQ(textValue(SERVER_GUID_ID), "");
  EXPECT_EQ(intValue(USE_SCAN_ID), 4);
  closeAgentCache();
}

// A text keeps 63 characters and comes back with all 63 after a flush and a reload.
TEST_F(AgentCacheTest, TextValuesSurviveARestartWhole) {
  ASSERT_EQ(initAgentCache(), 0);
  std::string seventy(70, 'g');
  ASSERT_EQ(setAgentCacheCharValue(SERVER_GUID_ID, seventy.c_str()), 0);
  EXPECT_EQ(textValue(SERVER_GUID_ID), std::string(63, 'g'));
  ASSERT_EQ(writeAllToAgentCache(), 0);
  // Overwrites memory without a flush, so the 63 characters checked next can only have come from
  // the file. The reload discards the unsaved value.
  ASSERT_EQ(setAgentCacheCharValue(SERVER_GUID_ID, "other"), 0);
  ASSERT_EQ(readAllFromAgentCache(), 0);
  EXPECT_EQ(textValue(SERVER_GUID_ID), std::string(63, 'g'));
  closeAgentCache();
}

// An over-long text in the file is cut so that the cut text itself survives the next restart.
TEST_F(AgentCacheTest, OverLongTextFromTheFileIsCutToWhatTheFileKeeps) {
  // 66 characters. A plain cut at 63 would keep the 62 x and the blank after them, and that blank
  // would be dropped at the next load, so the cache has to drop it at once.
  std::string longGuid = std::string(62, 'x') + " \"yz";
  writeFile(agentFile(), fileWith(agentKeys(), agentDefaults(), {{"serverGUID", longGuid}}));
  ASSERT_EQ(initAgentCache(), 0);
  EXPECT_EQ(textValue(SERVER_GUID_ID), std::string(62, 'x'));
  // Changing an unrelated value gives the write-back something to save; the GUID is written out
  // again along with it.
  ASSERT_EQ(setAgentCacheIntValue(PING_PERIOD_ID, 1), 0);
  ASSERT_EQ(writeAllToAgentCache(), 0);
  ASSERT_EQ(readAllFromAgentCache(), 0);
  EXPECT_EQ(textValue(SERVER_GUID_ID), std::string(62, 'x'));
  closeAgentCache();
}

// A quoted text whose ends the next write-back and load would drop loads as that cycle leaves it,
// so memory and file agree from the first load on.
TEST_F(AgentCacheTest, QuotedTextsLoadAsTheFileGivesThemBack) {
  // These texts have blanks, control characters or further quotes just inside the outer quotes.
  // They are put into the file directly because the setter refuses texts with blanks or quotes at
  // their ends.
  const char *quoted[] = {"\"\x0bG\"", "\" lead\"", "\"x\t\"", "\"\xE2\x80\x83v\"",
                          "\"\"\"q\"\"\""};
  for (const char *text : quoted) {
    SCOPED_TRACE(text);
    writeFile(agentFile(), fileWith(agentKeys(), agentDefaults(), {{"serverGUID", text}}));
    ASSERT_EQ(initAgentCache(), 0);
    // No fixed result is expected here. Whatever the first load produced must come back unchanged
    // from a write-back and a reload.
    std::string loaded = textValue(SERVER_GUID_ID);
    ASSERT_EQ(setAgentCacheIntValue(PING_PERIOD_ID, 1), 0);
    ASSERT_EQ(writeAllToAgentCache(), 0);
    ASSERT_EQ(readAllFromAgentCache(), 0);
    EXPECT_EQ(textValue(SERVER_GUID_ID), loaded);
    closeAgentCache();
  }
}

// Texts that the file could not give back unchanged are refused, and nothing changes.
TEST_F(AgentCacheTest, TextsTheFileCannotCarryAreRefused) {
  ASSERT_EQ(initAgentCache(), 0);
  ASSERT_EQ(setAgentCacheCharValue(SERVER_GUID_ID, "kept"), 0);
  // A # or a line feed would end the value early in the file, and blanks or quotes at either end
  // would be stripped when it is loaded.
  const char *refused[] = {"a#b", "line\nbreak", " lead", "trail ", "\"quoted", "end\"",
                           "tab\t", "v\xE2\x80\x83"};
  for (const char *text : refused) {
    EXPECT_EQ(setAgentCacheCharValue(SERVER_GUID_ID, text), 1) << text;
    EXPECT_EQ(textValue(SERVER_GUID_ID), "kept");
  }
  // Checksum ids have a further rule: this text could be stored in the file, but it is no valid
  // checksum.
  EXPECT_EQ(setAgentCacheCharValue(HW_SCAN_CHECKSUM_ID, "0123456789abcdef0123456789abcdef"), 1);
  // Quotes, blanks and = are allowed inside a text. The reload must therefore split the line at
  // its first = only.
  EXPECT_EQ(setAgentCacheCharValue(SERVER_GUID_ID, "a\"b=c d"), 0);
  ASSERT_EQ(writeAllToAgentCache(), 0);
  ASSERT_EQ(readAllFromAgentCache(), 0);
  EXPECT_EQ(textValue(SERVER_GUID_ID), "a\"b=c d");
  closeAgentCache();
}

TEST_F(AgentCacheTest, TextReadIsCutToTheBuffer) {
  ASSERT_EQ(initAgentCache(), 0);
  ASSERT_EQ(setAgentCacheCharValue(HW_SCAN_CHECKSUM_ID, "0123456789ABCDEF0123456789ABCDEF"), 0);
  char buffer[16];
  memset(buffer, 'x', sizeof buffer);
  // A size of 10 gives nine characters and the terminator in buffer[9]. The x in buffer[10] proves
  // that nothing is written past the stated size.
  ASSERT_EQ(getAgentCacheCharValue(HW_SCAN_CHECKSUM_ID, buffer, 10), 0);
  EXPECT_STREQ(buffer, "012345678");
  EXPECT_EQ(buffer[10], 'x');
  // With no room even for the terminator the call fails instead of reporting an empty text.
  EXPECT_EQ(getAgentCacheCharValue(HW_SCAN_CHECKSUM_ID, buffer, 0), 1);
  closeAgentCache();
}

TEST_F(AgentCacheTest, IdsOutsideAnOperationsRangeAreRefused) {
  ASSERT_EQ(initAgentCache(), 0);
  std::string before = readFile(agentFile());
  zyl_int64 v = 99;
  char buffer[64] = "untouched";
  // Integers have ids 101 to 146 and texts 147 to 149. The calls use ids just outside a range or
  // belonging to the other kind, and a refused read must leave the caller's variable or buffer
  // alone.
  EXPECT_EQ(setAgentCacheIntValue(100, 1), 1);
  EXPECT_EQ(setAgentCacheIntValue(147, 1), 1);
  EXPECT_EQ(getAgentCacheIntValue(149, &v), 1);
  EXPECT_EQ(v, 99);
  EXPECT_EQ(setAgentCacheCharValue(146, "x"), 1);
  EXPECT_EQ(getAgentCacheCharValue(150, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(getAgentPropertiesKeyName(150, buffer), 1);
  EXPECT_EQ(setAgentCacheDefaultValue(100), 1);
  EXPECT_EQ(checkAgentCacheParameter(nullptr, 150), 1);
  EXPECT_EQ(lockMutexForParameter(100), 1);
  // The locks cover the text ids too, so 147 is accepted here although the integer setter refused
  // it. The unlock that follows leaves no lock held for the later calls.
  EXPECT_EQ(lockMutexForParameter(147), 0);
  EXPECT_EQ(unlockMutexForParameter(147), 0);
  // Writing memory out and finding the same file shows that none of the refused calls changed a
  // value.
  ASSERT_EQ(writeAllToAgentCache(), 0);
  EXPECT_EQ(readFile(agentFile()), before);
  closeAgentCache();
}

TEST_F(AgentCacheTest, DefaultsPutBackEveryValue) {
  ASSERT_EQ(initAgentCache(), 0);
  // Every integer gets its own id as its value, which differs from its default, so one that is not
  // reset shows up in the file comparison at the end.
  for (int id = 101; id <= 146; ++id) ASSERT_EQ(setAgentCacheIntValue(id, id), 0);
  ASSERT_EQ(setAgentCacheCharValue(SERVER_GUID_ID, "g"), 0);
  ASSERT_EQ(setAgentCacheDefaultValue(SERVICE_TIMEOUT_ID), 0);
  EXPECT_EQ(intValue(SERVICE_TIMEOUT_ID), 30);
  // Resetting one id must leave the others alone: this one still holds its id.
  EXPECT_EQ(intValue(PING_PERIOD_ID), PING_PERIOD_ID);
  ASSERT_EQ(setAgentCacheAllDefaultValues(), 0);
  ASSERT_EQ(writeAllToAgentCache(), 0);
  EXPECT_EQ(readFile(agentFile()), fileText(agentKeys(), agentDefaults()));
  closeAgentCache();
}

// A failed rewrite reports failure and leaves the old file as it was.
TEST_F(AgentCacheTest, FailedRewriteKeepsTheOldFile) {
  ASSERT_EQ(initAgentCache(), 0);
  std::string before = readFile(agentFile());
  ASSERT_EQ(setAgentCacheIntValue(PING_PERIOD_ID, 5), 0);
  std::string moved = dir_ + ".away";
  // With the directory gone from its path, the write-back cannot create a file there. It is moved
  // back before the old file is read.
  ASSERT_EQ(rename(dir_.c_str(), moved.c_str()), 0);
  EXPECT_EQ(writeAllToAgentCache(), 1);
  ASSERT_EQ(rename(moved.c_str(), dir_.c_str()), 0);
  EXPECT_EQ(readFile(agentFile()), before);
  // The rename cannot replace a directory that stands where the file should be.
  ASSERT_EQ(unlink(agentFile().c_str()), 0);
  ASSERT_EQ(mkdir(agentFile().c_str(), 0700), 0);
  EXPECT_EQ(writeAllToAgentCache(), 1);
  closeAgentCache();
}

TEST_F(AgentCacheTest, RewriteKeepsTheFilesPermissions) {
  ASSERT_EQ(initAgentCache(), 0);
  // The rewrite puts a new file in place by renaming, so the mode has to be carried over from the
  // old file; otherwise the new file would have the mode it was created with.
  ASSERT_EQ(chmod(agentFile().c_str(), 0640), 0);
  ASSERT_EQ(setAgentCacheIntValue(PING_PERIOD_ID, 5), 0);
  ASSERT_EQ(writeAllToAgentCache(), 0);
  struct stat info;
  ASSERT_EQ(stat(agentFile().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  closeAgentCache();
}

// A process that only reads the caches must not put its stale copy over newer files; one that
// changed a value writes it.
TEST_F(AgentCacheTest, ClosingWritesBackOnlyChangedCaches) {
  ASSERT_EQ(createCache(), 0);
  std::string newerAgent = fileWith(agentKeys(), agentDefaults(), {{"pingPeriod", "600"}});
  // Stands for another process that saves a new period after this one has loaded the old one.
  writeFile(agentFile(), newerAgent);
  std::string newerCmds = readFile(cmdsFile()) + "";
  zyl_int64 v;
  // Reading must not count as a change, or the close below would put the old period back over 600.
  EXPECT_EQ(getAgentCacheIntValue(PING_PERIOD_ID, &v), 0);
  ASSERT_EQ(deleteCache(), 0);
  EXPECT_EQ(readFile(agentFile()), newerAgent);

  ASSERT_EQ(createCache(), 0);
  EXPECT_EQ(intValue(PING_PERIOD_ID), 600);
  ASSERT_EQ(setAgentCacheIntValue(PING_PERIOD_ID, 700), 0);
  writeFile(cmdsFile(), newerCmds);
  // No write-back is called first: closing saves the changed agent values by itself and leaves the
  // unchanged command cache's file alone.
  ASSERT_EQ(deleteCache(), 0);
  EXPECT_NE(readFile(agentFile()).find("pingPeriod=700\n"), std::string::npos);
  EXPECT_EQ(readFile(cmdsFile()), newerCmds);
}

// A process that only looks (the -cmds option) never writes either file: not when one is missing
// or unusable, not after a value changed in memory, not when closing.
TEST_F(AgentCacheTest, AReadOnlyCacheNeverWritesItsFiles) {
  ASSERT_EQ(createCacheReadOnly(), 0);
  EXPECT_NE(access(agentFile().c_str(), F_OK), 0) << "a missing file is not created";
  EXPECT_NE(access(cmdsFile().c_str(), F_OK), 0);
  EXPECT_EQ(intValue(SERVICE_TIMEOUT_ID), 30) << "the defaults stand in for it";
  ASSERT_EQ(deleteCache(), 0);

  std::string agent = fileWith(agentKeys(), agentDefaults(), {{"pingPeriod", "600"}});
  writeFile(agentFile(), agent);
  writeFile(cmdsFile(), "not a cache\n");
  ASSERT_EQ(createCacheReadOnly(), 0);
  EXPECT_EQ(intValue(PING_PERIOD_ID), 600);
  // Setting still works, but in memory only. The write-back must then report failure rather than
  // pretend that the value was saved.
  ASSERT_EQ(setAgentCacheIntValue(PING_PERIOD_ID, 700), 0);
  EXPECT_NE(writeAllToAgentCache(), 0);
  deleteCache();
  EXPECT_EQ(readFile(agentFile()), agent);
  EXPECT_EQ(readFile(cmdsFile()), "not a cache\n") << "an unusable file is not replaced";
  EXPECT_NE(access((cmdsFile() + ".corrupt").c_str(), F_OK), 0) << "nor set aside";

  // Opened for writing again, the cache behaves as before.
  ASSERT_EQ(initAgentCache(), 0);
  ASSERT_EQ(setAgentCacheIntValue(PING_PERIOD_ID, 800), 0);
  // Success here shows that the ordinary opening ended the read-only mode, which would otherwise
  // outlive the cache it was set for.
  EXPECT_EQ(writeAllToAgentCache(), 0);
  EXPECT_NE(readFile(agentFile()).find("pingPeriod=800\n"), std::string::npos);
  closeAgentCache();
}

TEST_F(AgentCacheTest, ValueSetButNotFlushedIsNotInTheFile) {
  ASSERT_EQ(initAgentCache(), 0);
  ASSERT_EQ(setAgentCacheIntValue(PING_PERIOD_ID, 5), 0);
  // Checked while the cache is still open, so that only the setter, and not the closing, can have
  // touched the file.
  EXPECT_EQ(readFile(agentFile()), fileText(agentKeys(), agentDefaults()));
  closeAgentCache();
}

// A cache file that is no small regular file is refused at once (a FIFO would hang the start) and
// the cache starts from its defaults.
TEST_F(AgentCacheTest, AHostileFileIsSetAsideForTheDefaults) {
  // If opening one of the files blocks, SIGALRM ends the test program after ten seconds instead of
  // letting it hang. The limit covers all kinds together.
  alarm(10);
  for (const qor::test::HostileKind &kind : qor::test::hostileKinds()) {
    SCOPED_TRACE(kind.name);
    // A leftover may be a file or a directory, so both removals are tried and the one that does
    // not fit simply fails.
    for (const std::string &old : {agentFile(), agentFile() + ".corrupt"}) {
      unlink(old.c_str());
      rmdir(old.c_str());
    }
    ASSERT_TRUE(qor::test::makeHostileFile(kind.name, agentFile()));
    ASSERT_EQ(initAgentCache(), 0);
    EXPECT_EQ(intValue(SERVICE_TIMEOUT_ID), 30);
    closeAgentCache();
  }
  // Cancels the timer, which would otherwise kill a later test.
  alarm(0);
}

}  // namespace
