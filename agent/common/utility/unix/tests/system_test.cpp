// Tests of the system layer: the POSIX table's own additions (exclusive rename, listings, clocks,
// descriptor closing) and the variants the other tests rely on (faults on cue, memory files with
// crashes, the durable writer under both).
#include "agent/common/utility/unix/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/posix_process.h"
#include "agent/common/utility/unix/testing/system_variants.h"
#include "testing/test_root.h"

namespace {

using qor::sys::Call;
using qor::sys::FaultSystem;
using qor::sys::MemoryFiles;
using qor::sys::os;
using qor::sys::ScopedSystem;

// The listing order of a directory is not fixed, so the names are sorted to be compared with a
// literal list; "." and ".." are part of it.
std::vector<std::string> names(int dirFd) {
  std::vector<qor::sys::DirEntry> entries;
  EXPECT_EQ(os().listDirectory(dirFd, &entries), 0);
  std::vector<std::string> out;
  for (const auto &e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// The checks that hold for the POSIX table and the memory file system alike.
void checkFileBasics(const std::string &dir) {
  std::string a = dir + "/a", b = dir + "/b";
  ASSERT_EQ(os().mkdir(dir.c_str(), 0700), 0);
  EXPECT_EQ(os().mkdir(dir.c_str(), 0700), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(os().open((dir + "/missing/x").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(qor::files::replaceWholeFile(a, "one", {}, nullptr), 0);
  ASSERT_EQ(qor::files::replaceWholeFile(b, "two", {}, nullptr), 0);
  // The exclusive rename must refuse an existing target and leave both files as they are; the
  // listing below still expects a and b, and the plain rename after it then moves a over b.
  EXPECT_EQ(os().renameNoReplace(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  {
    qor::files::UniqueFd fd(os().open(dir.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(names(fd.get()), (std::vector<std::string>{".", "..", "a", "b"}));
    // The first listing has read the descriptor to its end, so this one passes only if a listing
    // starts from the beginning of the directory, whatever was read before.
    EXPECT_EQ(names(fd.get()), (std::vector<std::string>{".", "..", "a", "b"}));  // again
  }
  ASSERT_EQ(os().rename(a.c_str(), b.c_str()), 0);
  char text[8] = {};
  qor::files::UniqueFd fd(os().open(b.c_str(), O_RDONLY));
  // The file holds 3 bytes and 8 are asked for: readFull stops at the end of the file and returns
  // 3. The zeroed rest of the buffer ends the string for the comparison below.
  EXPECT_EQ(qor::files::readFull(fd.get(), text, sizeof text), 3);
  EXPECT_STREQ(text, "one");
  struct stat info;
  EXPECT_EQ(os().stat(b.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The directory still holds b, so it can go only after the unlink below.
  EXPECT_EQ(os().rmdir(dir.c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(os().unlink(b.c_str()), 0);
  EXPECT_EQ(os().rmdir(dir.c_str()), 0);
}

TEST(PosixSystem, FileBasics) { checkFileBasics(qor::test::rootFile("/dir")); }

TEST(MemoryFiles, FileBasicsAsOnDisk) {
  MemoryFiles memory;
  ScopedSystem use(memory);
  checkFileBasics("/dir");
  EXPECT_EQ(memory.openCount(), 0u);
}

TEST(PosixSystem, ClocksAdvanceAndSleepWaits) {
  int64_t a = os().monotonicNanos();
  os().sleepMillis(2);
  int64_t b = os().monotonicNanos();
  EXPECT_GT(a, 0);
  // Two milliseconds are 2,000,000 nanoseconds; the sleep may take longer, but not less.
  EXPECT_GE(b - a, 2000000);
  // The bound is 1.6 billion seconds, some fifty years, in nanoseconds: a clock that counts from
  // system start would not reach it, one that counts from the Unix epoch does.
  EXPECT_GT(os().wallNanos(), 1600000000LL * 1000000000LL);
}

TEST(PosixSystem, CloseDescriptorsFromClosesOnlyThoseAbove) {
  // The closing happens in a child process, so the descriptors of the test runner stay open; the
  // child reports its findings through its exit code.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int low = open("/dev/null", O_RDONLY);
    int high = dup2(low, 200);
    int kept = dup2(low, 202);
    // 200 is the first number to close and 202 the one to spare, so the range holds both a
    // descriptor that must go and one that must stay, while low lies beneath it.
    posix_process::closeDescriptorsFrom(high, kept, os().descriptorLimit());
    // F_GETFD changes nothing and fails on a number that is not open, which makes it a plain
    // probe.
    bool highClosed = fcntl(high, F_GETFD) < 0 && fcntl(201, F_GETFD) < 0;
    bool lowOpen = fcntl(low, F_GETFD) >= 0 && fcntl(kept, F_GETFD) >= 0;
    // Leaves without running exit handlers or flushing stdio buffers, which the child has copied
    // from the test runner.
    _exit(highClosed && lowOpen ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FaultSystem, FailsTheNthCallOfAKindOrOfAny) {
  FaultSystem faults;
  ScopedSystem use(faults);
  std::string path = qor::test::rootFile("/f");
  // Of the three opens below the first and third pass and the second fails with EACCES; the
  // refused one is counted too, hence the count of 3.
  faults.failNth(Call::Open, 2, EACCES);
  int first = os().open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  EXPECT_GE(first, 0);
  EXPECT_EQ(os().open(path.c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, EACCES);
  int third = os().open(path.c_str(), O_RDONLY);
  EXPECT_GE(third, 0);
  EXPECT_EQ(faults.count(Call::Open), 3);
  faults.failFrom(Call::Write, 1, ENOSPC);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(os().write(first, "x", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
  }
  // Drops the write failure set above and starts the counting afresh: the next write is call 1 and
  // passes, the close is call 2 and fails.
  faults.reset();
  faults.failNthOfAny(2, EIO);
  EXPECT_EQ(os().write(first, "x", 1), 1);
  EXPECT_EQ(os().close(first), -1);  // the second call of any kind
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(faults.anyRefused());
  os().close(third);
}

TEST(FaultSystem, ShortTransfersStillMoveEveryByteThroughTheHelpers) {
  MemoryFiles memory;
  FaultSystem faults(memory);
  ScopedSystem use(faults);
  // With at most 3 bytes moved at a time, the 1003 bytes of text take 335 writes or more, so the
  // count checked below shows that the limit was in force.
  faults.limitTransfers(3);
  std::string text(1000, 'q');
  text += "end";
  ASSERT_EQ(qor::files::replaceWholeFile("/f", text, {}, nullptr), 0);
  EXPECT_EQ(memory.content("/f"), text);
  EXPECT_GE(faults.count(Call::Write), 334);
  std::string back(text.size(), '\0');
  qor::files::UniqueFd fd(os().open("/f", O_RDONLY));
  EXPECT_EQ(qor::files::readFull(fd.get(), &back[0], back.size()),
            static_cast<ssize_t>(text.size()));
  EXPECT_EQ(back, text);
}

// A memory file system holding /d/file with the old text, faults on the way to it, installed.
struct Scene {
  // The members are built before this body runs. The file is put directly into memory, past the
  // fault table, so the set-up uses up none of the calls or syncs that a test counts.
  explicit Scene(const std::string &oldText) { memory.put("/d/file", oldText); }
  // The order of the members matters: faults refers to memory and use installs faults. They are
  // destroyed in reverse, so the table is uninstalled before the objects behind it go.
  MemoryFiles memory;
  FaultSystem faults{memory};
  ScopedSystem use{faults};
};

// A crash at any sync of a whole-file replacement leaves the old file or the new one, whole; a
// failure of any single call leaves the old one and no temporary file.
TEST(DurableWriter, CrashOrFailureAtAnyStepKeepsOldOrNew) {
  const std::string oldText = "old content\n", newText = std::string(5000, 'n');
  // The loop has no upper bound of its own: it ends at the first sync number that the replacement
  // never reaches, so a writer with more syncs is covered without a change here.
  for (int sync = 1;; ++sync) {
    SCOPED_TRACE("crash at sync " + std::to_string(sync));
    Scene scene(oldText);
    MemoryFiles &memory = scene.memory;
    FaultSystem &faults = scene.faults;
    faults.crashAtSync(sync, [&] { memory.crash(); });
    int rc = qor::files::replaceWholeFile("/d/file", newText, {}, nullptr);
    // Refused calls are the sign that the crash took place; this is asked before the reset below.
    bool crashed = faults.anyRefused();
    faults.reset();
    std::string after = memory.content("/d/file");
    // The old text has 12 bytes and the new one 5000, so the size printed on failure tells a
    // cut-off file from an empty one.
    EXPECT_TRUE(after == oldText || after == newText) << after.size();
    if (!crashed) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(after, newText);
      memory.crash();  // everything was synced: the new file survives a later crash too
      EXPECT_EQ(memory.content("/d/file"), newText);
      break;
    }
  }
  // The same scheme with one failing call in each round: the loop ends when the number lies beyond
  // the last call of the replacement, so that nothing was refused.
  for (int call = 1;; ++call) {
    SCOPED_TRACE("failing call " + std::to_string(call));
    Scene scene(oldText);
    MemoryFiles &memory = scene.memory;
    FaultSystem &faults = scene.faults;
    faults.failNthOfAny(call, EIO);
    qor::files::ReplaceFailure failure;
    int rc = qor::files::replaceWholeFile("/d/file", newText, {}, &failure);
    bool failed = faults.anyRefused();
    // Needed before the open below, which also goes through the fault table and must not be
    // refused.
    faults.reset();
    qor::files::UniqueFd dir(os().open("/d", O_RDONLY | O_DIRECTORY));
    if (!failed) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(memory.content("/d/file"), newText);
      break;
    }
    // A negative result promises that the target was not replaced: the old text is intact, the
    // failed step is named and the directory lists nothing besides the file.
    if (rc < 0) {
      ASSERT_NE(failure.step, nullptr);
      EXPECT_EQ(memory.content("/d/file"), oldText) << failure.step;
      EXPECT_EQ(names(dir.get()), (std::vector<std::string>{".", "..", "file"})) << failure.step;
    } else {
      EXPECT_EQ(memory.content("/d/file"), newText);  // 1: only the directory sync failed
    }
  }
}

TEST(DurableWriter, WithoutSyncsACrashKeepsNothingNew) {
  MemoryFiles memory;
  ScopedSystem use(memory);
  ASSERT_EQ(os().mkdir("/d", 0700), 0);
  int fd = os().open("/d/x", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(os().write(fd, "abc", 3), 3);
  ASSERT_EQ(os().fsync(fd), 0);
  memory.crash();  // the file was synced, but no directory entry of it ever was
  // The sync of the file saved its content, but neither the root's entry for /d nor the entry for
  // x was synced, so both names are gone.
  EXPECT_FALSE(memory.exists("/d"));
  EXPECT_EQ(memory.openCount(), 0u);
}

TEST(FaultSystem, DefaultCrashEndsTheProcess) {
  // The statement runs in a child process, so the crash ends that child and the test can check its
  // exit code.
  EXPECT_EXIT(
      {
        FaultSystem faults;
        ScopedSystem use(faults);
        faults.crashAtSync(1);
        (void)qor::files::replaceWholeFile(qor::test::rootFile("/x"), "new", {}, nullptr);
      },
      ::testing::ExitedWithCode(FaultSystem::kCrashExitCode), "");
}

TEST(MemoryFiles, StreamsAndLinks) {
  MemoryFiles memory;
  ScopedSystem use(memory);
  FILE *out = qor::files::openStream("/log", "we");
  ASSERT_NE(out, nullptr);
  fprintf(out, "line %d\n", 1);
  fputs("line 2\n", out);
  // The stream may hold the text in its buffer until it is closed, so the content is looked at
  // after this, and a failed flush would show in the result.
  ASSERT_EQ(fclose(out), 0);
  EXPECT_EQ(memory.content("/log"), "line 1\nline 2\n");
  ASSERT_EQ(os().symlink("/log", "/link"), 0);
  FILE *in = qor::files::openStream("/link", "r");
  ASSERT_NE(in, nullptr);
  char line[32];
  ASSERT_NE(fgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "line 1\n");
  fclose(in);
  // The same link opened above without O_NOFOLLOW; with the flag, a link as the last part of the
  // path is refused.
  EXPECT_EQ(os().open("/link", O_RDONLY | O_NOFOLLOW), -1);
  EXPECT_EQ(errno, ELOOP);
  struct stat info;
  ASSERT_EQ(os().lstat("/link", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  char resolved[PATH_MAX];
  ASSERT_NE(os().realPath("/link", resolved), nullptr);
  EXPECT_STREQ(resolved, "/log");
  EXPECT_EQ(qor::files::openStream("/missing", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(memory.openCount(), 0u);
}

}  // namespace
