// Tests of the common log directory: its shared file, the log tree and its modes, the space check
// and the directory maker.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/utility/unix/testing/forwarding.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

// The space check counts in blocks of this size: 31457280 / 4096 makes 7680 blocks the least that
// passes.
constexpr unsigned long kFrag = 4096;
// Shared by the whole test program, so SetUp puts it back to 1 TiB before each test of the
// fixture.
unsigned long long g_freeBytes = 1ULL << 40;

// The file system's space as the test sets it: g_freeBytes free, or a failing query, or the
// system's own answer.
enum class Space { kFake, kFailing, kSystem };
// Only the space query is replaced. The tests still look at real directories and modes on disk.
struct FakeSpace : qor::sys::Forwarding {
  Space space = Space::kFake;
  int statvfs(const char *path, struct statvfs *info) override;
};

int FakeSpace::statvfs(const char *path, struct statvfs *info) {
  if (space == Space::kSystem) return Forwarding::statvfs(path, info);
  if (space == Space::kFailing) {
    // The caller sees what a failing system call would leave: -1 with errno set.
    errno = EIO;
    return -1;
  }
  memset(info, 0, sizeof *info);
  info->f_frsize = kFrag;
  info->f_bsize = kFrag;
  // Rounds down to whole blocks, so 29 MiB is reported as 7424.
  info->f_bfree = g_freeBytes / kFrag;
  info->f_bavail = 0;  // what the superuser keeps counts too
  return 0;
}

// A path that is not there gives 0, so comparing its mode with an expected one fails without a
// separate existence check. The mask keeps the set-id and sticky bits, so a stray one shows up
// too.
mode_t modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test runs with the fake space query installed and a known umask. space_ must stay declared
// before useSpace_, which is built from it and is destroyed first.
class CommonDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_freeBytes = 1ULL << 40;
    // With this mask a plain mkdir of 0771 would give 0751; the expected modes hold only because
    // the directory maker sets them again with chmod.
    oldMask_ = umask(022);  // the modes must not depend on it
  }
  void TearDown() override { umask(oldMask_); }
  FakeSpace space_;
  qor::sys::ScopedSystem useSpace_{space_};
  static std::string cfgFile() {
    return qor::sysrootPath("/etc/kelvad/pernith/common/cfg/log.properties");
  }
  // Names the directories in between as well, such as XEB/logs. The log tree lists only the five
  // deepest ones, and the others come into being as their parents.
  static void expectTree(const std::string &common) {
    for (const char *sub : {"XEB", "XEB/logs", "XEB/logs/agent", "XEB/logs/agent/trace",
                            "XEB/logs/agent/message", "XEB/logs/install", "XEB/logs/install/trace",
                            "XEB/ffdc", "XEB/ffdc/agent", "XEB/scripts", "XEB/scripts/agent"}) {
      SCOPED_TRACE(sub);
      EXPECT_EQ(modeOf(common + "/" + sub), 0771u);
    }
  }
  mode_t oldMask_ = 0;
};

// The longer key "pernith_common_dir_old" must not match, the blanks around key and value go, and
// the second line with the right key is ignored because the first decides.
TEST_F(CommonDirTest, ValueIsTrimmedAndTheKeyMatchedExactly) {
  writeFile(cfgFile(),
            "# shared by the family\n"
            "pernith_common_dir_old=/old\n"
            "  pernith_common_dir = " + qor::test::root() + "/data/common \n"
            "pernith_common_dir=/second\n");
  char buffer[512];
  EXPECT_EQ(OpenLogPropFile(buffer), 0);
  EXPECT_EQ(std::string(buffer), qor::test::root() + "/data/common");
  EXPECT_EQ(PernithCommonDir(buffer), 0);
  expectTree(qor::test::root() + "/data/common");
}

TEST_F(CommonDirTest, MissingFileIsCreatedWithTheDefaultAndTheTreeBelowIt) {
  char buffer[512];
  // Reading alone does not create the file; it answers 5, and the next call makes the file.
  EXPECT_EQ(OpenLogPropFile(buffer), 5);
  EXPECT_EQ(PernithCommonDir(buffer), 0);
  std::string common = qor::sysrootPath("/var/kelvad/pernith/common");
  EXPECT_EQ(std::string(buffer), common);
  EXPECT_EQ(readFile(cfgFile()), "pernith_common_dir=" + common);  // no line feed
  EXPECT_EQ(modeOf(cfgFile()), 0700u);
  for (const char *dir : {"/etc/kelvad", "/etc/kelvad/pernith", "/etc/kelvad/pernith/common",
                          "/etc/kelvad/pernith/common/cfg"})
    EXPECT_EQ(modeOf(qor::sysrootPath(dir)), 0771u) << dir;
  expectTree(common);
  // The second run reads what the first one wrote.
  char again[512];
  // The result must be the same when the file already exists and the tree is complete.
  EXPECT_EQ(PernithCommonDir(again), 0);
  EXPECT_STREQ(again, buffer);
}

// Three ways to be unusable: the key without '=', no such key, and a value of 601 characters, too
// long for the 512-byte buffers although the line itself is within its limit.
TEST_F(CommonDirTest, AnUnusableLineLeavesTheFileAloneAndUsesTheDefault) {
  const std::string tooLong = "pernith_common_dir=/" + std::string(600, 'x') + "\n";
  for (const std::string &text : {std::string("pernith_common_dir\n"),
                                  std::string("other=1\n"), tooLong}) {
    SCOPED_TRACE(text.substr(0, 30));
    writeFile(cfgFile(), text);
    char buffer[512];
    EXPECT_EQ(OpenLogPropFile(buffer), 5);
    EXPECT_EQ(PernithCommonDir(buffer), 0);
    EXPECT_EQ(std::string(buffer), qor::sysrootPath("/var/kelvad/pernith/common"));
    EXPECT_EQ(readFile(cfgFile()), text);
  }
}

TEST_F(CommonDirTest, TheFileCannotBeCreated) {
  // A file where the configuration directory's parent should be.
  writeFile(qor::sysrootPath("/etc/kelvad"), "");
  char buffer[512] = "x";
  // Neither reading nor creating works with a plain file in the path. The "x" in the buffer shows
  // that it is emptied on failure.
  EXPECT_EQ(PernithCommonDir(buffer), 5);
  EXPECT_STREQ(buffer, "");
}

// The directory is known before the tree is made, so the buffer holds it even though the call
// gives 2.
TEST_F(CommonDirTest, ATreeThatCannotBeMadeGives2) {
  std::string common = qor::test::root() + "/common";
  writeFile(common + "/XEB", "a file in the way");
  writeFile(cfgFile(), "pernith_common_dir=" + common);
  char buffer[512];
  EXPECT_EQ(PernithCommonDir(buffer), 2);
  EXPECT_EQ(std::string(buffer), common);
  EXPECT_EQ(CreateCommonDirs(common.c_str()), 2);
}

TEST_F(CommonDirTest, SpaceCheckNeedsAbout30MiB) {
  // The limit is exact to the block: 31457280 bytes are 7680 blocks and pass, one block less is
  // 7679 and gives 6.
  struct Case {
    unsigned long long freeBytes;
    int result;
  } cases[] = {{29ULL << 20, 6}, {31ULL << 20, 0}, {31457280ULL, 0}, {31457280ULL - kFrag, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.freeBytes);
    g_freeBytes = c.freeBytes;
    EXPECT_EQ(CheckCommonSpace("/anywhere"), c.result);
  }
  g_freeBytes = 29ULL << 20;
  char buffer[512];
  // Space is checked last, so the buffer is already filled when 6 comes back.
  EXPECT_EQ(PernithCommonDir(buffer), 6);
  EXPECT_EQ(std::string(buffer), qor::sysrootPath("/var/kelvad/pernith/common"));
  space_.space = Space::kFailing;
  EXPECT_EQ(CheckCommonSpace("/anywhere"), 6);
  // The real query fails on a path that does not exist, which counts as no space.
  space_.space = Space::kSystem;
  EXPECT_EQ(CheckCommonSpace((qor::test::root() + "/none").c_str()), 6);
}

// Only "a" exists beforehand, so one call makes both "b" and "c" and must give each the exact
// mode. The answer is 3 for a directory made, 4 for one that was there and 2 for a failure.
TEST_F(CommonDirTest, MkdirMakesParentsWithTheExactModeAndCutsTrailingSlashes) {
  qor::test::makeDirs(qor::test::root() + "/a");
  std::string path = qor::test::root() + "/a/b/c//";
  EXPECT_EQ(mkdir_p(path.data(), 0751), 3);
  EXPECT_EQ(std::string(path.c_str()), qor::test::root() + "/a/b/c");
  EXPECT_EQ(modeOf(qor::test::root() + "/a/b"), 0751u);
  EXPECT_EQ(modeOf(qor::test::root() + "/a/b/c"), 0751u);
  std::string again = qor::test::root() + "/a/b/c/";
  // An existing directory keeps its mode: the 0700 asked for here is not applied.
  EXPECT_EQ(mkdir_p(again.data(), 0700), 4);
  EXPECT_EQ(modeOf(qor::test::root() + "/a/b/c"), 0751u);
  writeFile(qor::test::root() + "/f", "");
  std::string below = qor::test::root() + "/f/x";
  EXPECT_EQ(mkdir_p(below.data(), 0700), 2);
}

// Six threads each make their own leaf below parents none of which exist yet. A thread that loses
// the race for a parent must go on, and each must get 3 because nobody else makes its leaf.
TEST_F(CommonDirTest, ConcurrentMakersShareParentsWithoutFailing) {
  std::atomic<int> failures{0};
  for (int round = 0; round < 20; ++round) {
    std::string base = qor::test::root() + "/race" + std::to_string(round) + "/p/q/r";
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      // The thread number is captured by value, as the loop changes t while the threads run. The
      // base path is shared by reference, so they must be joined before the round ends.
      threads.emplace_back([&, t] {
        std::string path = base + "/leaf" + std::to_string(t);
        if (mkdir_p(path.data(), 0771) != 3) failures++;
      });
    }
    for (auto &th : threads) th.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
