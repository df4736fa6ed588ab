// Tests of the system layer's files, paths and directories, inside the test's own root.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "testing/test_root.h"
#include "vexra/src/util/cxfile.h"

namespace {

// Joins with one slash and checks nothing: the name need not exist, and the tests create what they
// use. Each call builds a new string, so a c_str() taken from it lasts only to the end of the full
// expression.
std::string under(const std::string &rel) { return qor::test::root() + "/" + rel; }

// Uses lstat, so a symlink reports its own bits and not its target's. The mask 07777 drops the
// file type but keeps setuid, setgid and sticky beside the permissions. After a failed lstat the
// zeroed struct yields mode 0.
mode_t modeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The check is an EXPECT because ASSERT needs a void function. A refused path is therefore still
// returned to the caller, with the failure recorded.
CxFilePath pathOf(const std::string &text) {
  CxFilePath p;
  EXPECT_EQ(CxInitFilePath(&p, text.c_str()), 1) << text;
  return p;
}

TEST(CxFilePath, InitNormalisesAndLimitsTheLength) {
  CxFilePath p;
  ASSERT_EQ(CxInitFilePath(&p, "a\\b\\c"), 1);
  EXPECT_STREQ(p.path, "a/b/c");
  // The index counts from 0: in "a/b/c" the slashes stand at 1 and 3, so the last one is 3 and the
  // length is 5.
  EXPECT_EQ(p.lastSeparator, 3);
  EXPECT_EQ(p.length, 5);
  // 254 characters is the longest accepted path. With one more the call returns 0 and sets the
  // length to -1, so a refused path can be told from an empty one, whose length is 0.
  EXPECT_EQ(CxInitFilePath(&p, std::string(254, 'x').c_str()), 1);
  EXPECT_EQ(CxInitFilePath(&p, std::string(255, 'x').c_str()), 0);
  EXPECT_EQ(p.length, -1);
  EXPECT_EQ(CxInitFilePath(&p, nullptr), 0);
  ASSERT_EQ(CxInitFilePath(&p, ""), 1);
  EXPECT_EQ(p.length, 0);
  // Initialisation accepts an empty path, but the calls that ask the file system refuse it with
  // 22, which is EINVAL, and not with "no such file".
  EXPECT_EQ(CxFilePathIsDir(&p), 22);
  EXPECT_EQ(CxFilePathExists(&p), 22);
}

// Results are 0 for a directory or the errno of the cause: 20 is ENOTDIR and 2 is ENOENT. A
// symlink is followed, so "link" counts as the directory behind it, and "file/x" gives 20 because
// the walk stops at a plain file.
TEST(CxFilePath, IsDirJudgesEveryKindOfEntry) {
  qor::test::writeFile(under("file"), "x");
  qor::test::makeDirs(under("dir"));
  ASSERT_EQ(symlink(under("dir").c_str(), under("link").c_str()), 0);
  // A socket stands for the other non-directories.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = under("s");
  // The size must be strictly smaller than sun_path, so that at least one of the zero bytes from
  // addr{} stays behind the copied name and ends it.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::copy(sock.begin(), sock.end(), addr.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  // Closing the descriptor does not remove the name that bind created, so the socket entry is
  // still there for the cases below.
  close(fd);

  struct Case {
    const char *rel;
    int expected;
  } cases[] = {{"dir", 0}, {"link", 0}, {"file", 20}, {"s", 20}, {"missing", 2}, {"file/x", 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rel);
    CxFilePath p = pathOf(under(c.rel));
    EXPECT_EQ(CxFilePathIsDir(&p), c.expected);
  }
  CxFilePath devNull = pathOf("/dev/null");
  EXPECT_EQ(CxFilePathIsDir(&devNull), 20);
  CxFilePath missing = pathOf(under("missing"));
  EXPECT_EQ(CxFilePathExists(&missing), ENOENT);
  CxFilePath file = pathOf(under("file"));
  EXPECT_EQ(CxFilePathExists(&file), 0);
}

// The parent is the text before the last separator, with its own separator index worked out again:
// "/a/b/c" gives "/a/b" with index 2. For "/a" the root slash itself is kept, as cutting it off
// would leave an empty path. A bare name has no parent and returns 0.
TEST(CxFilePath, ParentOfNestedRootAndBarePaths) {
  CxFilePath parent;
  CxFilePath p = pathOf("/a/b/c");
  ASSERT_EQ(CxFilePathParent(&p, &parent), 1);
  EXPECT_STREQ(parent.path, "/a/b");
  EXPECT_EQ(parent.lastSeparator, 2);
  p = pathOf("/a");
  ASSERT_EQ(CxFilePathParent(&p, &parent), 1);
  EXPECT_STREQ(parent.path, "/");
  p = pathOf("plain");
  EXPECT_EQ(CxFilePathParent(&p, &parent), 0);
}

// Pins the creation mask to 022, so the expected modes do not depend on the environment the tests
// are started from. The mask belongs to the whole process, so TearDown must put the old one back
// for the tests that follow.
class CxMkdirs : public ::testing::Test {
 protected:
  void SetUp() override { old_ = umask(022); }
  void TearDown() override { umask(old_); }
  mode_t old_ = 0;
};

TEST_F(CxMkdirs, CreatesMissingLevelsWithTheExactMode) {
  qor::test::makeDirs(under("a"));
  // Sets the mode explicitly, so the last check does not depend on the mode makeDirs happens to
  // give.
  chmod(under("a").c_str(), 0755);
  CxFilePath p = pathOf(under("a/b/c"));
  ASSERT_EQ(CxFilePathMkdirs(&p, 0770), 0);
  // The creation mask would have removed the group write bit; the new levels still get it.
  EXPECT_EQ(modeOf(under("a/b")), 0770u);
  EXPECT_EQ(modeOf(under("a/b/c")), 0770u);
  EXPECT_EQ(modeOf(under("a")), 0755u);  // existing levels are left as they are
}

TEST_F(CxMkdirs, ExistingDirectoryIsLeftUntouched) {
  qor::test::makeDirs(under("x/y"));
  // 0700 differs from the 0777 asked for below, so a chmod applied to an existing directory would
  // show.
  chmod(under("x/y").c_str(), 0700);
  CxFilePath p = pathOf(under("x/y"));
  EXPECT_EQ(CxFilePathMkdirs(&p, 0777), 0);
  EXPECT_EQ(modeOf(under("x/y")), 0700u);
}

// The result is ENOTDIR both when the file stands in the middle of the path and when it is the
// last part. An existing name alone does not count as success; it has to be a directory.
TEST_F(CxMkdirs, AFileInThePathStopsIt) {
  qor::test::writeFile(under("f"), "x");
  CxFilePath p = pathOf(under("f/b/c"));
  EXPECT_EQ(CxFilePathMkdirs(&p, 0755), 20);
  CxFilePath self = pathOf(under("f"));
  EXPECT_EQ(CxFilePathMkdirs(&self, 0755), 20);
}

TEST_F(CxMkdirs, SymlinkToADirectoryCountsAsDone) {
  qor::test::makeDirs(under("real"));
  chmod(under("real").c_str(), 0700);
  ASSERT_EQ(symlink(under("real").c_str(), under("alias").c_str()), 0);
  CxFilePath p = pathOf(under("alias"));
  EXPECT_EQ(CxFilePathMkdirs(&p, 0777), 0);
  // The mode is read from the target, because modeOf on the alias would describe the link itself.
  EXPECT_EQ(modeOf(under("real")), 0700u);
}

// The status of an open file tells its kind, and that its last name was removed.
TEST(CxFile, StatusOfOpenFilesTellsKindLinksAndSize) {
  std::string name = under("status.txt");
  std::int32_t fd = -1;
  // In a returned status the kind '-' means success. The failures checked below have the kind 'p'
  // and an errno in code.
  ASSERT_EQ(CxFileOpen(&fd, name.c_str(), O_RDWR | O_CREAT).kind, '-');
  std::size_t n = 0;
  ASSERT_EQ(CxFileWrite(&fd, "abc", 3, &n).kind, '-');
  CxFileStatus status{};
  ASSERT_EQ(CxFileGetStatus(&fd, &status).kind, '-');
  EXPECT_EQ(status.type, CX_FILE_REGULAR);
  EXPECT_EQ(status.links, 1);
  EXPECT_EQ(status.size, 3);
  // A second hard link raises the count to 2. Once both names are unlinked the descriptor still
  // keeps the file alive with a count of 0, which is how a holder learns that its file has no name
  // left.
  ASSERT_EQ(link(name.c_str(), under("status2.txt").c_str()), 0);
  ASSERT_EQ(CxFileGetStatus(&fd, &status).kind, '-');
  EXPECT_EQ(status.links, 2);
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(unlink(under("status2.txt").c_str()), 0);
  ASSERT_EQ(CxFileGetStatus(&fd, &status).kind, '-');
  EXPECT_EQ(status.links, 0);
  EXPECT_EQ(CxFileClose(&fd).kind, '-');

  std::int32_t dir = -1;
  ASSERT_EQ(CxFileOpen(&dir, qor::test::root().c_str(), O_RDONLY).kind, '-');
  ASSERT_EQ(CxFileGetStatus(&dir, &status).kind, '-');
  EXPECT_EQ(status.type, CX_FILE_DIRECTORY);
  EXPECT_EQ(CxFileClose(&dir).kind, '-');

  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  std::int32_t reader = pipes[0];
  ASSERT_EQ(CxFileGetStatus(&reader, &status).kind, '-');
  EXPECT_EQ(status.type, CX_FILE_OTHER);
  close(pipes[0]);
  close(pipes[1]);
  std::int32_t closed = -1;
  // A descriptor of -1 is passed on to a plain EBADF, while a null descriptor pointer is answered
  // with a failure status and not read.
  EXPECT_EQ(CxFileGetStatus(&closed, &status).code, EBADF);
  EXPECT_NE(CxFileGetStatus(nullptr, &status).kind, '-');
}

// A name's status tells which file it stands for: the same pair as the open file's, a link
// described itself unless it is to be followed, and the owner and permission bits.
TEST(CxFile, StatusOfANameTellsWhichFileItIs) {
  const std::string name = under("named.txt");
  std::int32_t fd = -1;
  // O_EXCL makes the open fail if the name already exists, so the file is surely new and the mode
  // 0640 applies to it.
  ASSERT_EQ(CxFileOpenMode(&fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0640).kind, '-');
  std::size_t n = 0;
  ASSERT_EQ(CxFileWrite(&fd, "abcd", 4, &n).kind, '-');
  CxFileStatus open{}, named{}, linked{}, followed{};
  ASSERT_EQ(CxFileGetStatus(&fd, &open).kind, '-');
  ASSERT_EQ(CxFileNameGetStatus(name.c_str(), &named).kind, '-');
  EXPECT_EQ(named.device, open.device);
  EXPECT_EQ(named.inode, open.inode);
  EXPECT_EQ(named.size, 4);
  EXPECT_EQ(named.permissions, modeOf(name));
  EXPECT_EQ(named.owner, geteuid());
  // Without the third argument the link itself is described: its type is "other" and its inode is
  // its own. With true the link is followed and the inode matches the open file's.
  ASSERT_EQ(symlink(name.c_str(), under("link.txt").c_str()), 0);
  ASSERT_EQ(CxFileNameGetStatus(under("link.txt").c_str(), &linked).kind, '-');
  EXPECT_EQ(linked.type, CX_FILE_OTHER);
  EXPECT_NE(linked.inode, open.inode);
  ASSERT_EQ(CxFileNameGetStatus(under("link.txt").c_str(), &followed, true).kind, '-');
  EXPECT_EQ(followed.inode, open.inode);
  EXPECT_EQ(CxFileNameGetStatus(under("none").c_str(), &named).code, ENOENT);
  EXPECT_NE(CxFileNameGetStatus(std::string(300, 'x').c_str(), &named).kind, '-');

  // Cut back: the size and the position are both where the cut was made.
  ASSERT_EQ(CxFileTruncTo(&fd, 2).kind, '-');
  // The position was 4 after the write and has to move back to 2 with the cut. If it stayed at 4,
  // the next write would leave two zero bytes in between, and the file would read "ab", two zeros
  // and "z" in place of "abz".
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
  ASSERT_EQ(CxFileWrite(&fd, "z", 1, &n).kind, '-');
  EXPECT_EQ(qor::test::readFile(name), "abz");
  EXPECT_NE(CxFileTruncTo(&fd, -1).kind, '-');
  CxFileClose(&fd);
}

// Taking back a write cuts the file where the write began, wherever the file ended before, and
// only while those bytes still end the file: another writer's bytes behind them stay.
TEST(CxFile, TakeBackCutsOnlyTheBytesThatEndTheFile) {
  const std::string name = under("taken.log");
  std::int32_t fd = -1, other = -1;
  // Both descriptors append, so every write lands at the current end of the file, whatever the
  // other descriptor or the truncate below did in the meantime.
  ASSERT_EQ(CxFileOpen(&fd, name.c_str(), O_RDWR | O_CREAT | O_APPEND).kind, '-');
  ASSERT_EQ(CxFileOpen(&other, name.c_str(), O_RDWR | O_APPEND).kind, '-');
  std::size_t n = 0;
  std::int64_t size = -1;
  ASSERT_EQ(CxFileWrite(&fd, "first\n", 6, &n).kind, '-');
  // Leaves "fi", so "cut" is written at offset 2 and ends at 5. Taking 3 bytes back must cut to 2;
  // a length remembered from the first write, 6, would be wrong here.
  ASSERT_EQ(truncate(name.c_str(), 2), 0);  // emptied in part by someone else
  ASSERT_EQ(CxFileWrite(&fd, "cut", 3, &n).kind, '-');
  ASSERT_EQ(CxFileTakeBack(&fd, 3, &size).kind, '-');
  EXPECT_EQ(size, 2);
  EXPECT_EQ(qor::test::readFile(name), "fi");
  ASSERT_EQ(CxFileWrite(&fd, "kept", 4, &n).kind, '-');
  ASSERT_EQ(CxFileWrite(&other, "+other", 6, &n).kind, '-');
  // "kept" covers bytes 2 to 6, but "+other" has since moved the end to 12. Nothing is cut, yet
  // the call succeeds and reports the size 12, so a caller must look at the size to learn whether
  // its bytes are gone.
  ASSERT_EQ(CxFileTakeBack(&fd, 4, &size).kind, '-');
  EXPECT_EQ(size, 12);
  EXPECT_EQ(qor::test::readFile(name), "fikept+other");
  // More bytes than the file holds cannot be taken back: the call fails and the contents stay.
  EXPECT_NE(CxFileTakeBack(&fd, 100, &size).kind, '-');
  EXPECT_EQ(qor::test::readFile(name), "fikept+other");
  CxFileClose(&other);
  CxFileClose(&fd);
}

// The open descriptors that a program started from here would inherit.
std::set<int> inheritedDescriptors() {
  std::set<int> open;
  for (int fd = 0; fd < 1024; ++fd) {
    const int flags = fcntl(fd, F_GETFD);
    // fcntl gives -1 for a number that is not open. An open descriptor without FD_CLOEXEC stays
    // open across exec, so it is one that a started program would get.
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) open.insert(fd);
  }
  return open;
}

// A watch tells of every way a name can stop standing for its file, and of nothing else the
// file goes through while it is written: renamed, removed, replaced by another file's rename;
// writes and truncation are not reported. A child of fork cannot use its parent's watch, and a
// program started from here inherits none of its descriptors.
void exerciseWatch(bool withRing) {
  const std::string name = under(withRing ? "watched.log" : "polled.log");
  std::int32_t fd = -1;
  ASSERT_EQ(CxFileOpen(&fd, name.c_str(), O_RDWR | O_CREAT | O_APPEND).kind, '-');
  // These values stand for a watch that was not started. CxFileWatchChanged has three answers: 1
  // for a change, 0 for none, and -1 when the watch cannot tell.
  CxFileWatch watch{-1, -1, 0, nullptr};
  EXPECT_EQ(CxFileWatchChanged(&watch), -1);
  // Taken after the log file is opened, so that the comparison below shows only what starting the
  // watch adds.
  const std::set<int> inherited = inheritedDescriptors();
  ASSERT_EQ(CxFileWatchStart(&watch, name.c_str()).kind, '-');
  EXPECT_EQ(watch.ring != nullptr, withRing);
  EXPECT_EQ(inheritedDescriptors(), inherited);
  std::size_t n = 0;
  ASSERT_EQ(CxFileWrite(&fd, "record\n", 7, &n).kind, '-');
  ASSERT_EQ(CxFileTruncTo(&fd, 3).kind, '-');
  EXPECT_EQ(CxFileWatchChanged(&watch), 0);

  // Starts the watch anew on the given name, checks that it is quiet, makes the change and expects
  // to be told exactly once. The watch is started again without a stop in between, so a start has
  // to cope with one that is already running. A failed ASSERT in here leaves only this lambda, and
  // the later steps still run.
  const auto told = [&](const char *what, const std::string &watched, const std::function<void()> &change) {
    SCOPED_TRACE(what);
    ASSERT_EQ(CxFileWatchStart(&watch, watched.c_str()).kind, '-');
    EXPECT_EQ(CxFileWatchChanged(&watch), 0);
    change();
    EXPECT_EQ(CxFileWatchChanged(&watch), 1);
    EXPECT_EQ(CxFileWatchChanged(&watch), 0);  // each event is told once
  };
  const std::string moved = name + ".moved";
  told("renamed", name, [&] { ASSERT_EQ(rename(name.c_str(), moved.c_str()), 0); });
  told("renamed back by another thread", moved, [&] {
    // The thread is joined before the check, so the rename has surely happened. It shows that a
    // change made by a thread other than the one that started the watch is told too.
    std::thread([&] { ASSERT_EQ(rename(moved.c_str(), name.c_str()), 0); }).join();
  });
  told("replaced", name, [&] {
    qor::test::writeFile(name + ".other", "other");
    // The descriptor opened above still holds the replaced file, so that file lives on without a
    // name. The watch has to tell of the lost name at once and not wait for the last descriptor to
    // close.
    ASSERT_EQ(rename((name + ".other").c_str(), name.c_str()), 0);
  });
  // Moves the descriptor over to the file that now has the name, so that the removal below also
  // happens while the watched file is held open.
  CxFileClose(&fd);
  ASSERT_EQ(CxFileOpen(&fd, name.c_str(), O_RDWR | O_APPEND).kind, '-');
  told("removed", name, [&] { ASSERT_EQ(unlink(name.c_str()), 0); });

  qor::test::writeFile(name, "again");
  ASSERT_EQ(CxFileWatchStart(&watch, name.c_str()).kind, '-');
  const pid_t child = fork();
  // The child leaves with _exit, so it does not run the parent's exit handlers or go on with the
  // rest of the tests. Its answer travels back in the exit status.
  if (child == 0) _exit(CxFileWatchChanged(&watch) == -1 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(CxFileWatchChanged(&watch), -1);  // the parent's watch is shared with the child now
  // Starting again gives the parent a watch of its own, which works as before the fork. After a
  // stop the answer is -1 again.
  ASSERT_EQ(CxFileWatchStart(&watch, name.c_str()).kind, '-');
  EXPECT_EQ(CxFileWatchChanged(&watch), 0);
  CxFileWatchStop(&watch);
  EXPECT_EQ(CxFileWatchChanged(&watch), -1);
  EXPECT_NE(CxFileWatchStart(&watch, under("none").c_str()).kind, '-');
  CxFileClose(&fd);
}

// Passes only where io_uring can be set up, because exerciseWatch expects the started watch to
// have a ring.
TEST(CxFileWatch, ToldOfRenamesRemovalsAndReplacementsOnly) { exerciseWatch(true); }

// Where the system refuses io_uring (a filter, a kernel without it), the length of the event
// queue tells the same.
TEST(CxFileWatch, WithoutIoUringTheQueueLengthTells) {
  // A seccomp filter cannot be taken off again, so it is installed in a child and ends with it.
  // The other tests keep their io_uring.
  const pid_t child = fork();
  if (child == 0) {
    // Loads the system call number and compares it with io_uring_setup. On a match the next
    // instruction answers ENOSYS, as a kernel without the call would; otherwise one instruction is
    // skipped and the call is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without privileges the kernel accepts a filter only after PR_SET_NO_NEW_PRIVS, so the order
    // matters. Exit status 2 tells a failed setup from a failed expectation, which gives 1.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      _exit(2);
    exerciseWatch(false);
    // Failures recorded in the child do not reach the parent's test result, so they are carried
    // over by the exit status.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(CxFile, OpenWriteReadSeekSizeAndClose) {
  std::string name = under("data.txt");
  std::int32_t fd = -1;
  ASSERT_EQ(CxFileOpen(&fd, name.c_str(), O_RDWR | O_CREAT).kind, '-');
  // When no mode is given, a new file is open to its owner only.
  EXPECT_EQ(modeOf(name) & 0777, 0600u);
  std::size_t n = 0;
  ASSERT_EQ(CxFileWrite(&fd, "hello world", 11, &n).kind, '-');
  EXPECT_EQ(n, 11u);
  std::int64_t size = 0;
  ASSERT_EQ(CxFileGetSize(&fd, &size).kind, '-');
  EXPECT_EQ(size, 11);
  EXPECT_EQ(CxFileSeek(&fd, 6, SEEK_SET).kind, '-');
  char buf[16] = {};
  ASSERT_EQ(CxFileRead(&fd, buf, sizeof buf, &n).kind, '-');
  EXPECT_EQ(std::string(buf, n), "world");
  // At the end of the file a read still succeeds, and the count of 0 is what marks the end.
  ASSERT_EQ(CxFileRead(&fd, buf, sizeof buf, &n).kind, '-');
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(CxFileSeek(&fd, 0, SEEK_SET).kind, '-');
  EXPECT_EQ(CxFileFlush(&fd).kind, '-');
  EXPECT_EQ(CxFileClose(&fd).kind, '-');
  // Closing sets the caller's descriptor to -1, so a second close fails with EBADF and cannot hit
  // a file that was given the same number since.
  EXPECT_EQ(fd, -1);
  CxStatus again = CxFileClose(&fd);
  EXPECT_EQ(again.kind, 'p');
  EXPECT_EQ(again.code, EBADF);
  EXPECT_EQ(fd, -1);

  ASSERT_EQ(CxFileNameGetSize(name.c_str(), &size).kind, '-');
  EXPECT_EQ(size, 11);
  CxFileInfo info{};
  ASSERT_EQ(CxFileNameGetInfo(&info, name.c_str()).kind, '-');
  EXPECT_EQ(info.size, 11);
  EXPECT_GT(info.modifyTime, 1600000000);
  EXPECT_EQ(CxFileNameGetInfo(&info, "").code, 22);
}

TEST(CxFile, OpenModeAndErrorsNameTheCause) {
  // Starts from a value other than -1, so the check below proves that a failed open overwrites it.
  std::int32_t fd = 7;
  CxStatus s = CxFileOpen(&fd, under("missing/x").c_str(), O_RDONLY);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_EQ(s.code, ENOENT);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(CxFileOpen(nullptr, "x", O_RDONLY).code, 22);
  // A name that does not fit the localised buffer never reaches the file system.
  EXPECT_EQ(CxFileOpen(&fd, std::string(255, 'n').c_str(), O_RDONLY).code, 22);
  EXPECT_EQ(CxFileNameRemove(std::string(300, 'n').c_str()).code, 22);

  std::string name = under("mode.txt");
  ASSERT_EQ(CxFileOpenMode(&fd, name.c_str(), O_WRONLY | O_CREAT, 0640).kind, '-');
  CxFileClose(&fd);
  // 0640 has none of the bits in 0022, so the expected mode is 0640 itself and a mask of 022 takes
  // nothing away.
  EXPECT_EQ(modeOf(name) & 0777, 0640u & ~0022u);
}

TEST(CxFile, TruncEmptiesAndReportsWhatFailed) {
  std::string name = under("t.txt");
  qor::test::writeFile(name, "0123456789");
  std::int32_t fd = -1;
  ASSERT_EQ(CxFileOpen(&fd, name.c_str(), O_RDWR).kind, '-');
  // Moves away from the start so that the reset can be seen: truncation has to bring the position
  // from 5 back to 0, or the next write would leave five zero bytes before it.
  CxFileSeek(&fd, 5, SEEK_SET);
  ASSERT_EQ(CxFileTrunc(&fd).kind, '-');
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  EXPECT_EQ(qor::test::readFile(name), "");
  CxFileClose(&fd);

  qor::test::writeFile(name, "0123456789");
  ASSERT_EQ(CxFileOpen(&fd, name.c_str(), O_RDONLY).kind, '-');
  CxStatus s = CxFileTrunc(&fd);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_TRUE(s.code == EINVAL || s.code == EBADF) << s.code;  // 22 also when the file stays full
  EXPECT_EQ(qor::test::readFile(name), "0123456789");
  CxFileClose(&fd);
}

TEST(CxFile, WriteReportsAFailureAfterPartialOutput) {
  std::int32_t fd = -1;
  // /dev/full fails writes with ENOSPC. The count starts at 99 to prove that it is set to 0 when
  // nothing was written.
  ASSERT_EQ(CxFileOpen(&fd, "/dev/full", O_WRONLY).kind, '-');
  std::size_t n = 99;
  CxStatus s = CxFileWrite(&fd, "abc", 3, &n);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_EQ(s.code, ENOSPC);
  EXPECT_EQ(n, 0u);
  CxFileClose(&fd);
}

// Does nothing, but has to be a real handler: by default SIGALRM ends the process, and an ignored
// signal would not interrupt a write.
void onAlarm(int) {}

TEST(CxFile, WriteGoesOnAfterShortWritesAndInterruptions) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The data is 256 KiB, 64 times this pipe size, so the writer has to block again and again and
  // no single write can pass everything.
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  const std::string big(256 * 1024, 'z');
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // The child must give up its copy of the write end, or its read loop would never see the end
    // of the data.
    close(fds[1]);
    char buf[1000];
    std::size_t total = 0;
    ssize_t r;
    // Reads slowly so that the writer blocks and its signals cut writes short.
    while ((r = read(fds[0], buf, sizeof buf)) > 0) {
      total += static_cast<std::size_t>(r);
      usleep(50);
    }
    _exit(total == big.size() ? 0 : 1);
  }
  close(fds[0]);
  struct sigaction sa {};
  sa.sa_handler = onAlarm;  // no SA_RESTART: blocked writes return early
  struct sigaction old {};
  sigaction(SIGALRM, &sa, &old);
  // The first signal and each later one come 500 microseconds apart, so many of them fall into the
  // long write.
  itimerval every{{0, 500}, {0, 500}};
  setitimer(ITIMER_REAL, &every, nullptr);
  std::int32_t fd = fds[1];
  std::size_t n = 0;
  CxStatus s = CxFileWrite(&fd, big.data(), big.size(), &n);
  itimerval off{};
  // The timer is stopped before the old handler returns; a late SIGALRM would otherwise meet the
  // default action and end the test program.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(s.kind, '-');
  EXPECT_EQ(n, big.size());
  // Must come before waitpid: the reader leaves its loop only when the last write end is closed,
  // and the parent would wait for it forever.
  close(fds[1]);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CxFileName, RenameRemoveLocalizeNative) {
  std::string from = under("one");
  qor::test::writeFile(from, "1");
  std::string backslashed = under("two");
  // Turns every separator round, the leading one included. The rename still reaches the right
  // place because names are localised before use.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  ASSERT_EQ(CxFileNameRename(from.c_str(), backslashed.c_str()).kind, '-');
  EXPECT_EQ(qor::test::readFile(under("two")), "1");
  EXPECT_EQ(CxFileNameRemove(under("two").c_str()).kind, '-');
  EXPECT_EQ(CxFileNameRemove(under("two").c_str()).code, ENOENT);
  qor::test::makeDirs(under("emptydir"));
  EXPECT_EQ(CxFileNameRemove(under("emptydir").c_str()).kind, '-');

  char target[8];
  EXPECT_EQ(CxFileNameLocalize("a\\b", target, sizeof target), 1);
  EXPECT_STREQ(target, "a/b");
  // Eight characters need nine bytes with the terminator, so a buffer of eight is refused and the
  // name is not cut short.
  EXPECT_EQ(CxFileNameLocalize("12345678", target, sizeof target), 0);
  EXPECT_EQ(CxFileNameLocalize("a", target, 0), 0);
  char native[8] = "zzzzzzz";
  // Unlike CxFileNameLocalize, this call cuts the name to the given size and still returns 1. The
  // four bytes are all text with no terminator among them, so the result is compared by length.
  EXPECT_EQ(CxFileNameGetNative("c:\\x\\y", native, 4), 1);
  EXPECT_EQ(std::string(native, 4), "c:/x");
  EXPECT_EQ(CxFileNameGetNative(nullptr, native, 4), 0);
}

TEST(CxDirectory, ListsEveryEntryAndEndsWithAnEmptyName) {
  qor::test::writeFile(under("d/alpha"), "");
  qor::test::writeFile(under("d/a-much-longer-name"), "");
  DIR *dir = nullptr;
  ASSERT_EQ(CxDirectoryOpen(&dir, under("d").c_str()).kind, '-');
  std::set<std::string> names;
  char name[8];
  for (;;) {
    // Fills the buffer before each call, so a name left without its terminator would show up as
    // stray X characters.
    std::memset(name, 'X', sizeof name);
    ASSERT_EQ(CxDirectoryGetNext(&dir, name, sizeof name).kind, '-');
    // The end of the directory is not an error: the status is still '-', and the empty name alone
    // ends the loop.
    if (name[0] == '\0') break;
    ASSERT_LT(std::strlen(name), sizeof name);  // never past the given size
    names.insert(name);
  }
  // The long name is cut to seven characters and a terminator, "a-much-", to fit the eight bytes.
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "alpha", "a-much-"}));
  EXPECT_EQ(CxDirectoryClose(&dir).kind, '-');
  EXPECT_EQ(dir, nullptr);

  // A file, a missing name and a null pointer all give 22, so a caller cannot learn the cause from
  // this code.
  EXPECT_EQ(CxDirectoryOpen(&dir, under("d/alpha").c_str()).code, 22);
  EXPECT_EQ(CxDirectoryOpen(&dir, under("nothing").c_str()).code, 22);
  EXPECT_EQ(CxDirectoryOpen(nullptr, under("d").c_str()).code, 22);
}

}  // namespace
