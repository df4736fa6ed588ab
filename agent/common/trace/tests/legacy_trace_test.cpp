// Tests of the legacy two-channel file trace: records, rotation, sizes, counts and level tests.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "agent/common/trace/legacy_trace.h"
#include "testing/test_root.h"

namespace lt = qor::legacytrace;
using qor::test::readFile;

namespace {

// The tests drive the file trace through its public calls and then read the files back to see what
// was written. A test starts a channel with a path that has no suffix; the live file is that path
// plus .log, and rotation moves it to -1.log, -2.log and so on. Counts, sizes and levels are set
// after the start, and the fixture stops the trace after each test because that state outlives a
// single call. This helper turns variable arguments into the va_list that doTraceWrite takes, so
// that a test can choose the channel itself.
int writeOn(int channel, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int rc = lt::doTraceWrite(channel, "g.c", 2, 8, 13, format, args);
  va_end(args);
  return rc;
}

// SetUp only prepares the paths; each test calls startTrace itself, since the channel and file
// differ. TearDown stops the trace even when an ASSERT left the test early, so stopTrace must bear
// a second call after tests that already stopped.
class LegacyTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qor::test::root() + "/trace";
    qor::test::makeDirs(dir_);
    base_ = dir_ + "/trace";
  }
  void TearDown() override { lt::stopTrace(); }
  std::string file(const std::string &suffix) const { return base_ + suffix; }
  // The result -1 means that the file does not exist and 0 that it exists but is empty, so the
  // tests can tell a missing backup from a freshly rotated live file.
  static long sizeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  // A record of about 64 KiB, so that the next record finds the file full at the smallest size.
  static void fillRecord(char tag) {
    // The text alone is 464 characters more than the 65536 that the tests set, so one record is
    // enough whatever its header adds.
    std::string text(66000, tag);
    lt::traceWrite("f.c", 1, 0, 0, "%s", text.c_str());
  }
  std::string dir_, base_;
};

TEST_F(LegacyTraceTest, ThreeFilesRotateThroughTwoBackupsAndBackToTheFirst) {
  ASSERT_EQ(lt::startTrace(0, base_.c_str()), 0);
  lt::setNumFiles(0, 3);
  lt::setTraceSize(0, 65536);
  fillRecord('a');
  fillRecord('b');  // rotation 1: the 'a' file becomes trace-1.log
  EXPECT_NE(readFile(file("-1.log")).find("aaaa"), std::string::npos);
  fillRecord('c');  // rotation 2: 'b' becomes trace-2.log
  EXPECT_NE(readFile(file("-2.log")).find("bbbb"), std::string::npos);
  fillRecord('d');  // rotation 3: 'c' replaces trace-1.log
  std::string first = readFile(file("-1.log"));
  EXPECT_NE(first.find("cccc"), std::string::npos);
  EXPECT_EQ(first.find("aaaa"), std::string::npos);
  EXPECT_NE(readFile(file(".log")).find("dddd"), std::string::npos);
  // Three files are the live one and two backups, so the number goes 1, 2, 1 and a third backup
  // must not appear.
  EXPECT_LT(sizeOf(file("-3.log")), 0);
}

TEST_F(LegacyTraceTest, OneFileIsTruncatedInsteadOfRotated) {
  ASSERT_EQ(lt::startTrace(0, base_.c_str()), 0);
  // A count of 1 leaves no place for a backup: the write of 'b' finds the file full, empties it
  // and starts again in it.
  lt::setNumFiles(0, 1);
  lt::setTraceSize(0, 65536);
  fillRecord('a');
  fillRecord('b');
  std::string text = readFile(file(".log"));
  EXPECT_EQ(text.find("aaaa"), std::string::npos);
  EXPECT_NE(text.find("bbbb"), std::string::npos);
  EXPECT_LT(sizeOf(file("-1.log")), 0);
}

TEST_F(LegacyTraceTest, SizesOutOfRangeAreIgnoredButAFullFileStillRotates) {
  ASSERT_EQ(lt::startTrace(0, base_.c_str()), 0);
  lt::setTraceSize(0, 65536);
  fillRecord('a');
  for (long size : {1000L, 20000000L}) {
    SCOPED_TRACE(size);
    // The result is 0 for a refused size too, so only the files can show what the call did.
    EXPECT_EQ(lt::setTraceSize(0, size), 0);
  }
  // The first out-of-range call found the file beyond the stored 65536 and rotated it.
  EXPECT_NE(readFile(file("-1.log")).find("aaaa"), std::string::npos);
  // The second call found the file already emptied and had nothing to rotate.
  EXPECT_EQ(sizeOf(file(".log")), 0);
  // The stored size is still 65536: one small record does not rotate, a full file does.
  lt::traceWrite("f.c", 1, 0, 0, "small");
  EXPECT_LT(sizeOf(file("-2.log")), 0);
  // This record joins the small one in a file that is not yet full; 'c' then moves both to
  // trace-2.log. No count is set here, so the test relies on the count in force allowing two
  // backups.
  fillRecord('b');
  fillRecord('c');
  EXPECT_NE(readFile(file("-2.log")).find("bbbb"), std::string::npos);
}

TEST_F(LegacyTraceTest, FewerFilesThanTheRotationIndexRestartTheNumbering) {
  ASSERT_EQ(lt::startTrace(0, base_.c_str()), 0);
  lt::setTraceSize(0, 65536);
  lt::setNumFiles(0, 6);
  // Four records cause three rotations: 'a', 'b' and 'c' are in backups 1 to 3 and 'd' is still in
  // the live file, which is why 'd' is what the next call moves.
  for (char c : {'a', 'b', 'c', 'd'}) fillRecord(c);  // index now 3
  lt::setNumFiles(0, 2);                               // below 3: rotates at once to -1
  EXPECT_NE(readFile(file("-1.log")).find("dddd"), std::string::npos);
  EXPECT_EQ(sizeOf(file(".log")), 0);
}

TEST_F(LegacyTraceTest, RecordsCarryTheFullOrTheShortHeader) {
  ASSERT_EQ(lt::startTrace(0, base_.c_str()), 0);
  // The two numbers after the line pick the names in the header: 5 and 12 give LICENSING and
  // DETAIL, while 1 and 0 further down give NETWORK and ERROR.
  lt::traceWrite("src/x.c", 42, 5, 12, "value %d", 7);
  lt::outputTrace("src/y.c", 9, "plain");
  lt::setTraceFormatter(0, 1);
  lt::traceWrite("src/z.c", 3, 1, 0, "short");
  lt::stopTrace();
  std::string text = readFile(file(".log"));
  EXPECT_NE(text.find(" ** Thread:  0x"), std::string::npos);
  EXPECT_NE(text.find(" ** File: src/x.c ** Line: 42\n Component: LICENSING - [DETAIL]\n  value 7\n\n"),
            std::string::npos);
  EXPECT_NE(text.find(" ** File: src/y.c ** Line: 9\n Component:  - [TBR]\n  plain\n\n"),
            std::string::npos);
  // The search runs from the end because the two full records before it also begin with a time.
  size_t last = text.rfind("Time: ");
  ASSERT_NE(last, std::string::npos);
  std::string shortRecord = text.substr(last);
  EXPECT_EQ(shortRecord.find("Thread"), std::string::npos);
  EXPECT_NE(shortRecord.find("\n Component: NETWORK - [ERROR]\n  short\n\n"), std::string::npos);
  // The time is ctime's text without its line feed: "Www Mmm dd hh:mm:ss yyyy".
  EXPECT_EQ(shortRecord.find('\n'), std::string("Time: ").size() + 24);
}

TEST_F(LegacyTraceTest, LevelsAndTheLevelTests) {
  EXPECT_EQ(lt::traceActive(0), 0);
  EXPECT_EQ(lt::traceIsActive(0, 0), 0);
  std::string missing = dir_ + "/no/such/dir/trace";
  // The start returns 0 even though the file cannot be opened, so its result does not prove that
  // tracing is on.
  ASSERT_EQ(lt::startTrace(0, missing.c_str()), 0);  // no file: not enabled
  lt::setTraceLevel(0, 5);
  EXPECT_EQ(lt::traceActive(1), 0);
  ASSERT_EQ(lt::startTrace(0, base_.c_str()), 0);
  lt::setTraceLevel(0, 5);
  EXPECT_EQ(lt::traceActive(5), 1);
  EXPECT_EQ(lt::traceActive(6), 0);
  for (int component = 0; component < 14; ++component) EXPECT_EQ(lt::traceIsActive(component, 5), 1);
  lt::setTraceLevel(0, 20);  // above 17: overall only
  EXPECT_EQ(lt::traceActive(20), 1);
  // The components keep the 5 from the earlier call, so they still refuse 6 although the overall
  // level is now 20.
  EXPECT_EQ(lt::traceIsActive(3, 5), 1);
  EXPECT_EQ(lt::traceIsActive(3, 6), 0);
  lt::stopTrace();
  EXPECT_EQ(lt::traceActive(0), 0);
}

TEST_F(LegacyTraceTest, SetTraceFileSwitchesFilesAndAppends) {
  qor::test::writeFile(dir_ + "/other.log", "kept\n");
  ASSERT_EQ(lt::startTrace(1, base_.c_str()), 0);
  EXPECT_EQ(lt::setTraceFile(1, (dir_ + "/other").c_str()), 0);
  EXPECT_EQ(writeOn(1, "on %s", "one"), 0);
  EXPECT_EQ(lt::traceActive(0), 0);  // the level tests look at channel 0 only
  lt::stopTrace();
  std::string text = readFile(dir_ + "/other.log");
  // A reverse search from position 0 can match only at the start, so this proves that the old
  // content is kept and the record follows it directly.
  EXPECT_EQ(text.rfind("kept\nTime: ", 0), 0u);
  EXPECT_NE(text.find("Component: CORE - [DEBUG]\n  on one\n\n"), std::string::npos);
  EXPECT_EQ(sizeOf(file(".log")), 0);
}

}  // namespace

namespace {

TEST_F(LegacyTraceTest, ConcurrentWritersNeverInterleaveARecord) {
  ASSERT_EQ(lt::startTrace(0, base_.c_str()), 0);
  // All 800 short records fit far below this size, so no rotation can move some of them to a
  // backup that the test does not read.
  lt::setTraceSize(0, 16777216);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) lt::traceWrite("w.c", t, 8, 13, "rec-%d-%d-end", t, i);
    });
  }
  for (auto &w : writers) w.join();
  lt::stopTrace();
  std::string text = readFile(file(".log"));
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 200; ++i) {
      // The text runs from the header to the closing blank line, so a record split by another
      // writer is not found. The -end mark keeps rec-1-1 from matching rec-1-10.
      std::string record = "\n Component: CORE - [DEBUG]\n  rec-" + std::to_string(t) + "-" +
                           std::to_string(i) + "-end\n\n";
      ASSERT_NE(text.find(record), std::string::npos) << t << " " << i;
    }
}

}  // namespace
