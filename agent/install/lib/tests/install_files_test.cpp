// Tests of percent-decoding, replacing copies with their retries, and file-name parts.
#include "agent/install/lib/install_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/utility/unix/testing/manual_clock.h"
#include "testing/test_root.h"

using qor::test::readFile;
using qor::test::writeFile;

namespace {

// The rules apply to the text as given and to decoded control characters: raw bytes above 0x7F are
// refused, yet %C3%A9 is accepted and yields the same bytes. %7E is the last printable character,
// and %7F is refused.
TEST(DecodeContentTest, EscapesBlanksAndRefusals) {
  struct Case {
    const char *in;
    int result;
    const char *out;  // checked when the result is not -1
  } cases[] = {
      {"a+b%2Fc", 1, "a b/c"}, {"abc", 0, "abc"},      {"%41%7E", 1, "A~"},
      {"a%2fc", -1, nullptr},  {"a\tb", -1, nullptr},  {"a%2", -1, nullptr},
      {"%0A", -1, nullptr},    {"x%0Dy", -1, nullptr}, {"%00", -1, nullptr},
      {"%1F", -1, nullptr},    {"%7F", -1, nullptr},   {"caf\xc3\xa9", -1, nullptr},
      {"", 0, ""},             {"%C3%A9", 1, "\xc3\xa9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    // Decoding rewrites its argument, so each case works on a copy of the literal. The text can
    // only shrink, as three characters become one.
    std::string text = c.in;
    EXPECT_EQ(decodeContent(text.data()), c.result);
    if (c.result != -1) {
      EXPECT_STREQ(text.c_str(), c.out);
    }
  }
}

TEST(GetFileNameTest, PartAfterTheLastSlash) {
  EXPECT_STREQ(getFileName("/opt/a/b.txt"), "b.txt");
  EXPECT_EQ(getFileName("b.txt"), nullptr);
  // A path ending in a slash gives an empty name, not NULL, so a caller has to tell the two apart.
  EXPECT_STREQ(getFileName("/opt/a/"), "");
}

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qor::test::root() + "/copy";
    qor::test::makeDirs(dir_);
  }
  static mode_t modeOf(const std::string &path) {
    struct stat st;
    // A file that cannot be examined gives 0, which matches none of the modes expected below.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  std::string dir_;
  // Has to stand before useClock_, which is built from it.
  qor::sys::ManualClock clock_;  // the waits between tries return at once
  qor::sys::ScopedSystem useClock_{clock_};
};

TEST_F(CopyFileTest, CopiesOntoMissingOrExistingDestinationsWithTheSourceMode) {
  // Not a multiple of the 2048-byte copy block: two full blocks and a last one of 904 bytes have
  // to arrive.
  std::string big(5000, 'q');
  writeFile(dir_ + "/src", big);
  chmod((dir_ + "/src").c_str(), 0640);
  EXPECT_EQ(copyFile((dir_ + "/src").c_str(), (dir_ + "/dst").c_str()), 0);
  EXPECT_EQ(readFile(dir_ + "/dst"), big);
  EXPECT_EQ(modeOf(dir_ + "/dst"), 0640u);
  // Longer than the source, so leftover bytes of the old content would show in the comparison.
  writeFile(dir_ + "/long", std::string(9000, 'x'));
  EXPECT_EQ(copy((dir_ + "/src").c_str(), (dir_ + "/long").c_str()), 1);
  EXPECT_EQ(readFile(dir_ + "/long"), big);
  EXPECT_EQ(clock_.sleeps(), 0);
}

TEST_F(CopyFileTest, AGivenModeReplacesTheSourcesAlsoOverAnExistingDestination) {
  writeFile(dir_ + "/key", "private");
  // The source is wider than the 0600 asked for, so a mode taken over from it would be noticed.
  chmod((dir_ + "/key").c_str(), 0644);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // the second round replaces the copy of the first
    EXPECT_EQ(copyFileWithMode((dir_ + "/key").c_str(), (dir_ + "/copy").c_str(), 0600), 0);
    EXPECT_EQ(readFile(dir_ + "/copy"), "private");
    EXPECT_EQ(modeOf(dir_ + "/copy"), 0600u);
  }
  EXPECT_EQ(modeOf(dir_ + "/key"), 0644u);
}

TEST_F(CopyFileTest, ADestinationThatCannotBeReplacedIsTriedFortyTimes) {
  writeFile(dir_ + "/src", "data");
  // A rename cannot put a file in place of a directory, so every try fails at its last step.
  writeFile(dir_ + "/busy/inside", "keeps the directory from being replaced");
  EXPECT_EQ(copyFile((dir_ + "/src").c_str(), (dir_ + "/busy").c_str()), -1);
  EXPECT_EQ(clock_.sleeps(), 39);  // forty tries, a second between each two
  EXPECT_EQ(clock_.sleptMillis(), 39000);
  EXPECT_EQ(readFile(dir_ + "/busy/inside"), "keeps the directory from being replaced");
}

TEST_F(CopyFileTest, AMissingSourceFailsAtOnceAndLeavesTheDestination) {
  writeFile(dir_ + "/dst", "old");
  EXPECT_EQ(copyFile((dir_ + "/none").c_str(), (dir_ + "/dst").c_str()), -1);
  EXPECT_EQ(copy((dir_ + "/none").c_str(), (dir_ + "/dst").c_str()), 0);
  EXPECT_EQ(readFile(dir_ + "/dst"), "old");
  // A missing destination directory also fails on the first try; only a destination that exists
  // but cannot be replaced is waited for.
  EXPECT_EQ(copyFile((dir_ + "/dst").c_str(), (dir_ + "/no/dir/x").c_str()), -1);
  // Covers all three calls above: had one of them been retried, the clock would have counted up to
  // 39 waits.
  EXPECT_EQ(clock_.sleeps(), 0);
}

}  // namespace
