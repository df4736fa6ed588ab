// Tests of the configurator's file utilities: copies, replacement in a file with its backup,
// path joining, tree emptying and removal, directory creation and the tree mover.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scanner/config/config_files.h"
#include "scanner/features/tests/scratch_dir.h"
#include "scanner/installer/unix/faulty_fs.h"
#include "testing/test_root.h"

namespace {

using qor::test::makeDirs;
using qor::test::readFile;
using qor::test::writeFile;

using oxatest::modeOf;
using oxatest::present;

// Exercises the file helpers on real files in a scratch directory and checks contents, modes and
// what is left on disk after success and after failure. Most tests build a small tree, call one
// helper and look at the result through the file system instead of trusting the return value
// alone. Messages printed to standard output are captured and compared where they matter. The
// rewrite of a file in place is also run on a file system that fails at a chosen step, to show
// that the old file comes back. Substring replacement needs no files and is tested from a table.
class ConfigFilesTest : public oxatest::ScratchDirTest {
 protected:
  ConfigFilesTest() : ScratchDirTest(022) {}
};

TEST_F(ConfigFilesTest, OpenFileCreatesPrivateFilesAndCheckAccessAnswers) {
  {
    oxaconfig::os::Fd fd = oxaconfig::openFile(path("new").c_str());
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(write(fd.get(), "x", 1), 1);
  }
  EXPECT_EQ(modeOf(path("new")), 0600u);
  EXPECT_EQ(readFile(path("new")), "x");
  EXPECT_FALSE(oxaconfig::openFile(path("no/dir/f").c_str()).valid());
  // Mode 0 asks only whether the file exists, and 2 is the value of W_OK, so callers may pass the
  // plain numbers of access().
  EXPECT_EQ(oxaconfig::checkAccess(path("new").c_str(), 0), 0);
  EXPECT_EQ(oxaconfig::checkAccess(path("new").c_str(), 2), 0);
  EXPECT_EQ(oxaconfig::checkAccess(path("new").c_str(), R_OK), 0);
  EXPECT_EQ(oxaconfig::checkAccess(path("gone").c_str(), 0), -1);
  EXPECT_TRUE(oxaconfig::openBinFile(path("new").c_str(), O_RDONLY, 0).valid());
}

TEST_F(ConfigFilesTest, CopyFileCopiesBytesWithTheGivenMode) {
  std::string data;
  // Since 7 and 256 share no factor, the pattern runs through all 256 byte values before it
  // repeats. Zero bytes and newlines are therefore in the data, and a copy that treated it as text
  // would show up.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>(i * 7));
  writeFile(path("src"), data);
  EXPECT_EQ(oxaconfig::copyFile(path("src").c_str(), path("dst").c_str(), 0664), oxaconfig::kCopyOk);
  EXPECT_EQ(readFile(path("dst")), data);
  EXPECT_EQ(modeOf(path("dst")), 0664u);  // not what the umask left

  // A source that cannot be read leaves the destination as it was.
  writeFile(path("keep"), "precious");
  // The source has to be opened before the destination is created or truncated. In the other order
  // a missing source would empty "keep" here and leave a stray "never" below.
  EXPECT_EQ(oxaconfig::copyFile(path("missing").c_str(), path("keep").c_str(), 0644),
            oxaconfig::kCopyOpenFailed);
  EXPECT_EQ(readFile(path("keep")), "precious");
  EXPECT_EQ(oxaconfig::copyFile(path("missing").c_str(), path("never").c_str(), 0644),
            oxaconfig::kCopyOpenFailed);
  EXPECT_FALSE(present(path("never")));
  EXPECT_EQ(oxaconfig::copyFile(path("src").c_str(), path("no/dir").c_str(), 0644),
            oxaconfig::kCopyOpenFailed);
  EXPECT_EQ(oxaconfig::copyFile(nullptr, path("x").c_str(), 0644), oxaconfig::kCopyNoPath);
  EXPECT_EQ(oxaconfig::copyFile(path("src").c_str(), nullptr, 0644), oxaconfig::kCopyNoPath);
  // A directory can be opened for reading, but reading bytes from it fails, which is how the read
  // error is reached without a special file system.
  makeDirs(path("adir"));
  EXPECT_EQ(oxaconfig::copyFile(path("adir").c_str(), path("fromdir").c_str(), 0644),
            oxaconfig::kCopyReadFailed);
}

TEST(ConfigReplaceSubstringTest, ReplacesEachOldOccurrenceOnce) {
  struct Case {
    const char *text, *pattern, *replacement;
    bool all;
    const char *result;
  };
  // The search goes on behind the inserted text: "aXa" with "a" to "aa" gives "aaXaa", where
  // searching the new text again would never end. Matches are taken from the left without overlap,
  // so "aaa" with "aa" to "b" leaves the last "a". Bytes above 0x7f pass through unchanged.
  const Case cases[] = {
      {"aXa", "a", "aa", true, "aaXaa"},
      {"aaa", "aa", "b", true, "ba"},
      {"x$(T)y$(T)", "$(T)", "/opt", true, "x/opty/opt"},
      {"x$(T)y$(T)", "$(T)", "/opt", false, "x/opty$(T)"},
      {"x$(T)y", "$(T)", "", true, "xy"},
      {"nothing", "$(T)", "z", true, "nothing"},
      {"", "$(T)", "z", true, ""},
      {"caf\xc3\xa9 $(T)", "$(T)", "\xff", true, "caf\xc3\xa9 \xff"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(oxaconfig::replaceSubstring(c.text, c.pattern, c.replacement, c.all), c.result);
  }
}

TEST_F(ConfigFilesTest, ReplaceInFileRewritesEveryLineAndKeepsTheMode) {
  // The token covers bytes 1020 to 1025 of its line, so a line buffer of about 1024 bytes would
  // split it and the replacement would miss it. The last line, "end", has no newline and must not
  // gain one.
  std::string longLine = std::string(1020, '-') + "$(Dir)" + std::string(3000, '+') + "\n";
  writeFile(path("rmdirs.sh"), "#!/bin/sh\nrm -rf $(Dir)/OXA $(Dir)/x\n" + longLine + "end");
  ASSERT_EQ(chmod(path("rmdirs.sh").c_str(), 0750), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(oxaconfig::replaceInFile(path("rmdirs.sh").c_str(), "$(Dir)", "/var/common"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(readFile(path("rmdirs.sh")),
            "#!/bin/sh\nrm -rf /var/common/OXA /var/common/x\n" + std::string(1020, '-') +
                "/var/common" + std::string(3000, '+') + "\nend");
  EXPECT_EQ(modeOf(path("rmdirs.sh")), 0750u);
  EXPECT_FALSE(present(path("rmdirs.sh.bak")));
}

TEST_F(ConfigFilesTest, ReplaceInFileOnAMissingFileCreatesNothing) {
  testing::internal::CaptureStdout();
  // The check for the file comes before any backup or new file is made, so neither name exists
  // afterwards.
  EXPECT_EQ(oxaconfig::replaceInFile(path("gone.sh").c_str(), "a", "b"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: unable to work with " + path("gone.sh") + "\n");
  EXPECT_FALSE(present(path("gone.sh")));
  EXPECT_FALSE(present(path("gone.sh.bak")));
}

// Whichever change of the rewrite fails (the new file's creation, its write, sync or close),
// the old file comes back whole with its mode, and no backup is left.
TEST_F(ConfigFilesTest, ReplaceInFileRestoresTheFileWhateverFails) {
  const std::string original = std::string(3000, 'a') + "$(Dir)\nend\n";
  oxa::sys::FaultyFileSystem faulty;
  // Round n makes the nth change to the file system fail with ENOSPC. The rounds go on until one
  // succeeds without reaching its failure, so the test does not need to know in advance how many
  // changes a rewrite makes.
  for (long failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    // Each round starts from the original text and mode, because an earlier round may have left
    // the rewritten file behind.
    writeFile(path("s.sh"), original);
    ASSERT_EQ(chmod(path("s.sh").c_str(), 0750), 0);
    faulty.failAt(failAt, ENOSPC);
    testing::internal::CaptureStdout();
    int result = oxaconfig::replaceInFile(path("s.sh").c_str(), "$(Dir)", "/x", faulty);
    std::string out = testing::internal::GetCapturedStdout();
    // The mode has to be 0750 in both outcomes, whether the file is the new one or the restored
    // one.
    EXPECT_EQ(modeOf(path("s.sh")), 0750u);
    if (result == 0) {
      EXPECT_TRUE(readFile(path("s.sh")) == std::string(3000, 'a') + "/x\nend\n");
      // Only the removal of the backup can have failed: the new file is whole, and a backup
      // left behind harms nothing.
      if (faulty.fired()) {
        // The leftover backup is removed with the real call, so the next round does not start with
        // a stale one.
        unlink(path("s.sh.bak").c_str());
        continue;
      }
      EXPECT_FALSE(present(path("s.sh.bak")));
      // Guards against a loop that ends too early: without it, a rewrite that bypassed the faulty
      // file system would pass in the first round with no failure tested.
      EXPECT_GT(failAt, 4);  // create, write, sync and close were each failed once
      break;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "ERROR: unable to write " + path("s.sh") + "\n");
    EXPECT_TRUE(readFile(path("s.sh")) == original);
    EXPECT_FALSE(present(path("s.sh.bak")));
  }
}

TEST_F(ConfigFilesTest, DeleteTreeWithoutRecursionEmptiesOneLevel) {
  writeFile(path("cache/file"), "x");
  writeFile(path("cache/full/inner"), "y");
  makeDirs(path("cache/empty"));
  // Without recursion, plain files and empty directories go, while "full" stays because it still
  // has an entry. That remainder makes the result false even though the other entries were
  // removed.
  EXPECT_FALSE(oxaconfig::deleteTree(path("cache").c_str(), false, true));
  EXPECT_FALSE(present(path("cache/file")));
  EXPECT_FALSE(present(path("cache/empty")));
  EXPECT_TRUE(present(path("cache/full/inner")));
  EXPECT_TRUE(present(path("cache")));
}

TEST_F(ConfigFilesTest, DeleteTreeWithRecursion) {
  writeFile(path("t/a"), "1");
  writeFile(path("t/d/b"), "2");
  writeFile(path("t/d/e/c"), "3");
  writeFile(path("outside/keep"), "4");
  // The link points to a directory outside the tree. Deletion must remove the link itself and not
  // follow it, or "outside/keep" would be lost.
  ASSERT_EQ(symlink(path("outside").c_str(), path("t/d/link").c_str()), 0);

  // With recursion and a true last argument, files and links go at every level but the directories
  // stay, down to "t/d/e". A false last argument, used further down, removes the directories and
  // the root as well.
  EXPECT_TRUE(oxaconfig::deleteTree(path("t").c_str(), true, true));
  EXPECT_TRUE(present(path("t/d/e")));
  EXPECT_FALSE(present(path("t/a")));
  EXPECT_FALSE(present(path("t/d/e/c")));
  EXPECT_FALSE(present(path("t/d/link")));
  EXPECT_EQ(readFile(path("outside/keep")), "4");

  writeFile(path("t/d/again"), "5");
  ASSERT_EQ(symlink(path("outside").c_str(), path("t/link").c_str()), 0);
  EXPECT_TRUE(oxaconfig::deleteTree(path("t").c_str(), true, false));
  EXPECT_FALSE(present(path("t")));
  EXPECT_EQ(readFile(path("outside/keep")), "4");
  // The tree is already gone, and deleting a missing tree reports false.
  EXPECT_FALSE(oxaconfig::deleteTree(path("t").c_str(), true, false));
}

TEST_F(ConfigFilesTest, CreatePathNewCountsTheLevelsItMade) {
  // Under a mask of 022 a directory made with 0777 would end as 0755, so the mask is cleared to
  // let the default mode checked below show in full.
  umask(0);
  makeDirs(path("one"));
  int created = -1;
  // "one" exists already, so only "two" and "three" count as made, giving 2.
  EXPECT_TRUE(oxaconfig::createPathNew(path("one/two/three").c_str(), 0750, &created));
  EXPECT_EQ(created, 2);
  EXPECT_EQ(modeOf(path("one/two")), 0750u);
  EXPECT_EQ(modeOf(path("one/two/three")), 0750u);
  // An empty path succeeds with nothing to make, and the count is reset to 0 instead of keeping
  // the 2 from before. Doubled and trailing slashes, as in the next call, add no levels.
  EXPECT_TRUE(oxaconfig::createPathNew("", 0750, &created));
  EXPECT_EQ(created, 0);
  EXPECT_TRUE(oxaconfig::createPathNew(path("one//two/").c_str(), 0750, &created));
  EXPECT_EQ(created, 0);
  // A mode of 0 stands for 0777, and the counter may be null when the caller does not need it.
  EXPECT_TRUE(oxaconfig::createPathNew(path("zero").c_str(), 0, nullptr));
  EXPECT_EQ(modeOf(path("zero")), 0777u);
  writeFile(path("file"), "");
  EXPECT_FALSE(oxaconfig::createPathNew(path("file/sub").c_str(), 0755, &created));

  // createPath leaves the text after the last "/" alone.
  EXPECT_TRUE(oxaconfig::createPath(path("p/q/r").c_str(), 0755));
  EXPECT_TRUE(present(path("p/q")));
  EXPECT_FALSE(present(path("p/q/r")));

  EXPECT_TRUE(oxaconfig::changeFileMode(path("p").c_str(), 0700));
  EXPECT_EQ(modeOf(path("p")), 0700u);
  EXPECT_FALSE(oxaconfig::changeFileMode(path("nope").c_str(), 0700));
}

TEST_F(ConfigFilesTest, MoveDirMovesATreeWithItsModes) {
  writeFile(path("src/tree/a.txt"), "alpha");
  writeFile(path("src/tree/sub/b.sh"), "beta");
  ASSERT_EQ(chmod(path("src/tree/sub/b.sh").c_str(), 0750), 0);
  makeDirs(path("src/tree/empty"));
  testing::internal::CaptureStdout();
  // The target name comes from exchanging "/src/" for "/dst/" in the path, so ".../src/tree/a.txt"
  // becomes ".../dst/tree/a.txt". The "dst" directory does not exist beforehand, so the move has
  // to create it, and empty directories are carried over too.
  EXPECT_EQ(oxaconfig::moveDir(Features::File(path("src/tree").c_str()), "/src/", "/dst/"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(readFile(path("dst/tree/a.txt")), "alpha");
  EXPECT_EQ(readFile(path("dst/tree/sub/b.sh")), "beta");
  EXPECT_EQ(modeOf(path("dst/tree/sub/b.sh")), 0750u);
  EXPECT_TRUE(present(path("dst/tree/empty")));
  EXPECT_FALSE(present(path("src/tree")));

  // A path whose status cannot be read is neither.
  ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(oxaconfig::moveDir(Features::File(path("dangling").c_str()), "scratch", "other"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: " + path("dangling") + " is not a file nor a directory??\n");
}

}  // namespace
