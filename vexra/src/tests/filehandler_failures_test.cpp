// The file handlers when the file system works against them: a disk that fills in the middle of
// a record, an active file renamed away, and names whose backups would not fit the file layer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "vexra/src/tests/output_support.h"
#include "vexra/src/vxr_filehandler.h"

namespace {

using qor::test::readFile;

// Files of this process cannot grow beyond the limit while it is set: a write that crosses it
// writes the bytes below the limit and then fails, as on a disk that has just filled up.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    set(bytes);
  }
  ~FileSizeLimit() { lift(); }
  void set(rlim_t bytes) {
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// Standard output into a pipe for the time of a call: a pipe knows no file size limit, where
// the capture into a file would be cut off by it.
std::string pipedStdout(const std::function<void()> &call) {
  int ends[2];
  if (pipe(ends) != 0) return "<no pipe>";
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(ends[1], 1);
  call();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(ends[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  return out;
}

class FileHandlerFailures : public vxrtest::HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    dir_ = qor::test::root() + "/logs";
  }
  VxrFileHandlerVars *vars() { return static_cast<VxrFileHandlerVars *>(handler_->vars); }
  std::string file(const std::string &name) { return readFile(dir_ + "/" + name); }
  // Logs the text with the handler's messages captured: what it reported.
  std::string logCaptured(const char *text) {
    testing::internal::CaptureStdout();
    log(text);
    return testing::internal::GetCapturedStdout();
  }

  std::string dir_;
};

// A record that the disk cuts off is taken back out of the file: the next one, once there is
// room again, starts where the cut one would have started, not inside it.
TEST_F(FileHandlerFailures, ARecordCutOffByAFullDiskIsTakenBack) {
  for (const char *cls : {"vxr_filehandler", "vxr_multiproc_filehandler"}) {
    SCOPED_TRACE(cls);
    const bool multi = std::string(cls) == "vxr_multiproc_filehandler";
    const std::string name = multi ? "mp.log" : "fh.log";
    make(cls, {{"fileName", dir_ + "/" + name},
               {"MPFileSemKey", std::to_string(qor::test::uniqueIpcKey())}});
    const std::string first = multi ? "first\n" : "H\nfirst\n";
    {
      FileSizeLimit limit(first.size() + 5);
      log("first");
      EXPECT_EQ(file(name), first);
      const std::string out = pipedStdout([&] { log("second record, longer than the room left"); });
      EXPECT_EQ(file(name), first);
      EXPECT_NE(out.find("(write " + dir_ + "/" + name + ")"), std::string::npos) << out;
    }
    log("third");
    EXPECT_EQ(file(name), first + "third\n");
    VxrReleaseObject(handler_);
    handler_ = nullptr;
  }
}

// A file that someone else emptied (a rotation that copies and then truncates) and whose next
// record the disk cuts off: the record is taken back to where it began, never padded out with
// zeros to the size the handler had counted before.
TEST_F(FileHandlerFailures, ACutOffRecordInAFileEmptiedMeanwhileLeavesNoHole) {
  for (const char *cls : {"vxr_filehandler", "vxr_multiproc_filehandler"}) {
    SCOPED_TRACE(cls);
    const std::string name = std::string(cls) + ".log";
    make(cls, {{"fileName", dir_ + "/" + name},
               {"MPFileSemKey", std::to_string(qor::test::uniqueIpcKey())}});
    log("first record");
    ASSERT_EQ(truncate((dir_ + "/" + name).c_str(), 0), 0);
    {
      FileSizeLimit limit(5);
      const std::string out = pipedStdout([&] { log("second record, longer than the room left"); });
      EXPECT_EQ(file(name), "");
      EXPECT_NE(out.find("(write " + dir_ + "/" + name + ")"), std::string::npos) << out;
    }
    log("third");
    EXPECT_EQ(file(name), "third\n");
    VxrReleaseObject(handler_);
    handler_ = nullptr;
  }
}

// The name is what the handler writes to: a file renamed away (by hand or by another tool's
// rotation) is closed with its trailer, and the name gets a new file with a header.
TEST_F(FileHandlerFailures, AnActiveFileRenamedAwayIsLeftAndTheNameMadeAgain) {
  make("vxr_filehandler", {{"fileName", dir_ + "/x.log"}});
  log("a");
  ASSERT_EQ(rename((dir_ + "/x.log").c_str(), (dir_ + "/moved.log").c_str()), 0);
  EXPECT_EQ(logCaptured("b"), "");
  EXPECT_EQ(file("moved.log"), "H\na\nT\n");
  EXPECT_EQ(file("x.log"), "H\nb\n");
  // Another file moved in under the name is taken as it is, behind its own content.
  qor::test::writeFile(dir_ + "/other.log", "other\n");
  ASSERT_EQ(rename((dir_ + "/other.log").c_str(), (dir_ + "/x.log").c_str()), 0);
  log("c");
  EXPECT_EQ(file("x.log"), "other\nH\nc\n");
  // An unchanged name keeps its file open: no trailer and header between records.
  log("d");
  EXPECT_EQ(file("x.log"), "other\nH\nc\nd\n");
}

// Where the descriptors run out before the watch of the name can be made (or its ring), the
// handler does without: it looks its name up for every record, and still writes every record and
// follows a file renamed away.
TEST_F(FileHandlerFailures, WithoutDescriptorsForTheWatchEveryRecordLooksTheNameUp) {
  const struct {
    int spare;  // descriptors left for the handler
    bool watched;
  } cases[] = {{1, false}, {2, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.spare);
    make("vxr_filehandler", {{"fileName", dir_ + "/x.log"}});
    // Taken before the limit: a sanitizer's check of the call needs a descriptor of its own.
    const VxrFileHandlerVars *handlerVars = vars();
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(lowest + c.spare);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
    log("a");
    const CxFileWatch watch = handlerVars->watch;
    ASSERT_EQ(rename((dir_ + "/x.log").c_str(), (dir_ + "/moved.log").c_str()), 0);
    log("b");
    log("c");
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(watch.fd >= 0, c.watched);
    EXPECT_EQ(watch.ring, nullptr);
    EXPECT_EQ(file("moved.log"), "H\na\nT\n");
    EXPECT_EQ(file("x.log"), "H\nb\nc\n");
    VxrReleaseObject(handler_);
    handler_ = nullptr;
    ASSERT_EQ(unlink((dir_ + "/x.log").c_str()), 0);
  }
}

// The handler counts what it writes; a file that someone else emptied meanwhile is not rotated
// before it is full again, and a name renamed away in a child of fork is seen as well.
TEST_F(FileHandlerFailures, RotationFollowsTheFileNotTheCount) {
  make("vxr_filehandler", {{"fileName", dir_ + "/x.log"}, {"maxFileBytes", "12"}});
  log("12345");  // "H\n12345\n": 8 bytes
  log("abc");    // 12: full
  ASSERT_EQ(truncate((dir_ + "/x.log").c_str(), 0), 0);
  log("de");  // not rotated: the file is empty, whatever the count says
  EXPECT_EQ(file("x.log"), std::string("de\n"));
  log("fghijklmn");  // 13 bytes now: the next record rotates
  log("o");
  EXPECT_EQ(file("x1.log"), "de\nfghijklmn\nT\n");
  EXPECT_EQ(file("x.log"), "H\no\n");

  const pid_t child = fork();
  if (child == 0) {
    if (rename((dir_ + "/x.log").c_str(), (dir_ + "/child.log").c_str()) != 0) _exit(1);
    log("from the child");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(file("child.log"), "H\no\nT\n");
  EXPECT_EQ(file("x.log"), "H\nfrom the child\n");
  // The parent's file was renamed too: it takes the child's, which is full, and rotates it.
  log("parent");
  EXPECT_EQ(file("child.log"), "H\no\nT\nT\n");
  EXPECT_EQ(file("x1.log"), "H\nfrom the child\nT\n");
  EXPECT_EQ(file("x.log"), "H\nparent\n");
}

// The file layer takes names of at most 254 characters. A set whose highest backup name is longer
// would never rotate: its name is refused with the length it may have, also when maxFiles grows
// later, and accepted again when maxFiles shrinks.
TEST_F(FileHandlerFailures, ANameWhoseBackupsWouldNotFitIsRefused) {
  const std::string prefix = dir_ + "/";
  ASSERT_LT(prefix.size() + 10, 254u);
  auto nameOf = [&](std::size_t length) {
    return prefix + std::string(length - prefix.size() - 4, 'n') + ".log";
  };
  const std::string longest = nameOf(254);  // fits alone, its backups do not
  const std::string fitting = nameOf(253);  // backups 1 to 9 fit
  testing::internal::CaptureStdout();
  make("vxr_filehandler", {{"maxFiles", "1"}, {"fileName", longest}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  log("alone");
  EXPECT_EQ(readFile(longest), "H\nalone\n");

  const struct {
    const char *maxFiles;
    const char *limit;  // the message's length, "" when the name is accepted
  } cases[] = {{"3", "253"}, {"10", "253"}, {"11", "252"}, {"1", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.maxFiles);
    testing::internal::CaptureStdout();
    VxrSetObjProp(handler_, "maxFiles", c.maxFiles);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.limit[0] == '\0') {
      EXPECT_EQ(out, "");
      EXPECT_NE(vars()->fullName, nullptr);
    } else {
      EXPECT_NE(out.find(std::string("VXRBC0031E Property 'fileName' must be ") + c.limit +
                         " characters or less."),
                std::string::npos)
          << out;
      EXPECT_EQ(vars()->fullName, nullptr);
    }
  }

  // One character less: the set rotates up to its last backup.
  VxrSetObjProp(handler_, "maxFiles", "10");
  VxrSetObjProp(handler_, "maxFileBytes", "1");
  testing::internal::CaptureStdout();
  VxrSetObjProp(handler_, "fileName", fitting.c_str());
  for (const char *text : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}) log(text);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string last = fitting.substr(0, fitting.size() - 4) + "9.log";
  EXPECT_EQ(last.size(), 254u);
  EXPECT_EQ(readFile(last), "H\n2\nT\n");
  EXPECT_EQ(readFile(fitting), "H\n11\n");
}

}  // namespace
