// The multi-process file handler: rotation by copy and truncation, failed copies that keep the
// log, and several processes (helper programs) sharing one rotating file under a semaphore,
// also while a holder of the semaphore is killed or stopped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vexra/src/tests/output_support.h"
#include "vexra/src/util/cxsystem_seams.h"
#include "vexra/src/vxr_filehandler.h"

extern char **environ;

namespace {

using qor::test::readFile;

bool exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::int64_t fileSize(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

void removeSemaphore(key_t key) {
  int id = semget(key, 1, 0);
  if (id >= 0) semctl(id, 0, IPC_RMID);
}

int g_passed = 0;
void countingProcess(VxrObject *, VxrEvent *) { ++g_passed; }

class MultiProc : public vxrtest::HandlerTest {
 protected:
  void SetUp() override {
    framed_ = false;
    HandlerTest::SetUp();
    key_ = qor::test::uniqueIpcKey();
    dir_ = qor::test::root() + "/shared";
  }
  void TearDown() override {
    HandlerTest::TearDown();
    removeSemaphore(key_);
    cxResetSystemSeams();
  }
  void make(const char *maxFileBytes, const char *maxFiles) {
    HandlerTest::make("vxr_multiproc_filehandler", {{"MPFileSemKey", std::to_string(key_)},
                                                     {"maxFileBytes", maxFileBytes},
                                                     {"maxFiles", maxFiles},
                                                     {"fileName", dir_ + "/x.log"}});
  }
  std::string file(const char *name) { return readFile(dir_ + "/" + name); }
  VxrFileHandlerVars *vars() { return static_cast<VxrFileHandlerVars *>(handler_->vars); }

  key_t key_ = 0;
  std::string dir_;
};

TEST_F(MultiProc, RotationCopiesToTheFirstBackupAndEmptiesInPlace) {
  make("6", "3");
  log("aa");
  log("bb");  // 6 bytes now
  const int descriptor = vars()->file;
  vxrMultiProcFileHandlerDoRollover(vars());
  EXPECT_EQ(file("x1.log"), "aa\nbb\n");
  EXPECT_EQ(fileSize(dir_ + "/x.log"), 0);
  EXPECT_EQ(vars()->file, descriptor);  // the same open file, emptied
  log("cc");
  log("dd");
  log("ee");  // rotates before writing: x1 -> x2, x -> x1
  EXPECT_EQ(file("x.log"), "ee\n");
  EXPECT_EQ(file("x1.log"), "cc\ndd\n");
  EXPECT_EQ(file("x2.log"), "aa\nbb\n");
  EXPECT_FALSE(exists(dir_ + "/x1.log.part"));
  // No header or trailer, whatever the formatter has.
  VxrMultiProcFileHandlerFClose(handler_);
  EXPECT_EQ(vars()->open, 0);
}

TEST_F(MultiProc, TwoFilesReplaceTheOnlyBackup) {
  make("3", "2");
  for (const char *text : {"aa", "bb", "cc"}) log(text);
  EXPECT_EQ(file("x.log"), "cc\n");
  EXPECT_EQ(file("x1.log"), "bb\n");
  EXPECT_FALSE(exists(dir_ + "/x2.log"));
}

TEST_F(MultiProc, NeitherHeaderNorTrailerWhateverTheFormatterHas) {
  VxrAddFormatterClass("mp.framedClass", nullptr, nullptr, nullptr, nullptr, vxrtest::plainFormat,
                       vxrtest::plainHeader, vxrtest::plainTrailer, nullptr);
  VxrObject *framed = VxrGetObject("mp.framed", "mp.framedClass");
  make("3", "3");
  VxrSetObjProp(handler_, "formatterName", "mp.framed");
  VxrMultiProcFileHandlerFOpen(handler_);
  log("aa");
  VxrMultiProcFileHandlerFClose(handler_);
  log("bb");  // reopened, then rotated: x -> x1
  VxrMultiProcFileHandlerFClose(handler_);
  EXPECT_EQ(file("x.log"), "bb\n");
  EXPECT_EQ(file("x1.log"), "aa\n");
  VxrReleaseObject(framed);
}

TEST_F(MultiProc, AFailedCopyKeepsTheLogAndIsRetriedAtTheNextRecord) {
  make("3", "3");
  log("aa");
  qor::test::makeDirs(dir_ + "/x1.log.part");  // the copy cannot be made
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  log("bb");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ERR opening " + dir_ + "/x1.log.part pre rollover\n");
  EXPECT_NE(out.find("VXRMP0073W Could not write to the backup log file " + dir_ + "/x1.log"),
            std::string::npos)
      << out;
  EXPECT_EQ(file("x.log"), "aa\nbb\n");  // nothing lost
  EXPECT_FALSE(exists(dir_ + "/x1.log"));
  rmdir((dir_ + "/x1.log.part").c_str());
  log("cc");
  EXPECT_EQ(file("x1.log"), "aa\nbb\n");
  EXPECT_EQ(file("x.log"), "cc\n");
}

TEST_F(MultiProc, WithoutItsSemaphoreTheHandlerStaysClosedAndPassesNothing) {
  // A set of the key that others may use is refused.
  const int id = semget(key_, 1, IPC_CREAT | IPC_EXCL | 0666);
  ASSERT_GE(id, 0);
  g_passed = 0;
  VxrAddHandlerClass("counting", nullptr, nullptr, nullptr, nullptr, countingProcess, nullptr,
                     nullptr);
  testing::internal::CaptureStdout();
  make("100", "3");
  VxrObject *listener = VxrGetObject("fh.after", "counting");
  VxrAddListener(handler_, listener);
  log("lost");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(vars()->open, 0);
  EXPECT_FALSE(exists(dir_ + "/x.log"));
  EXPECT_EQ(g_passed, 0);
  VxrReleaseObject(listener);
}

// ---- Several processes ----

struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of its standard output
};

Child spawn(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(VXR_MP_WRITER));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  Child child;
  if (pipe(pipeFds) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  if (posix_spawn(&child.pid, VXR_MP_WRITER, &actions, nullptr, argv.data(), environ) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  child.out = pipeFds[0];
  return child;
}

int waitExit(Child &child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for the holder's "locked" line.
bool holderReady(Child &child) {
  char buffer[16] = {};
  ssize_t n = read(child.out, buffer, sizeof buffer - 1);
  return n > 0 && std::strncmp(buffer, "locked", 6) == 0;
}

std::vector<std::string> writerArgs(const std::string &file, key_t key, int maxBytes, int maxFiles,
                                    const std::string &tag, int count, int lockTimeoutMs) {
  return {"write", file, std::to_string(key), std::to_string(maxBytes), std::to_string(maxFiles),
          tag, std::to_string(count), std::to_string(lockTimeoutMs)};
}

// Every line of the set, oldest file first; each file's size recorded.
struct SetContent {
  std::vector<std::string> lines;
  std::vector<std::int64_t> backupSizes;
  bool partLeft = false;
};

SetContent readSet(const std::string &dir, int maxFiles) {
  SetContent set;
  for (int i = maxFiles - 1; i >= 0; --i) {
    const std::string path = dir + "/x" + (i == 0 ? std::string() : std::to_string(i)) + ".log";
    if (!exists(path)) continue;
    if (i > 0) set.backupSizes.push_back(fileSize(path));
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) set.lines.push_back(line);
  }
  set.partLeft = exists(dir + "/x1.log.part");
  return set;
}

// Checks that every record of every tag is there exactly once, whole, in its writer's order.
void expectAllRecords(const SetContent &set, const std::vector<std::string> &tags, int count) {
  static const std::regex record("(T\\d+) (\\d+) x{20,26} end");
  std::map<std::string, int> next;
  int torn = 0;
  int outOfOrder = 0;
  for (const std::string &line : set.lines) {
    std::smatch m;
    if (!std::regex_match(line, m, record)) {
      ++torn;
      continue;
    }
    int seq = std::stoi(m[2]);
    int &expected = next[m[1]];
    if (seq != expected) ++outOfOrder;
    expected = seq + 1;
  }
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(set.lines.size(), tags.size() * static_cast<std::size_t>(count));
  for (const std::string &tag : tags) EXPECT_EQ(next[tag], count) << tag;
  EXPECT_FALSE(set.partLeft);
}

constexpr int kLongestRecord = 4 + 1 + 4 + 1 + 26 + 4 + 1;  // tag, number, filler, " end\n"

TEST_F(MultiProc, EightProcessesShareOneRotatingSet) {
  constexpr int kWriters = 8;
  constexpr int kRecords = 2000;
  constexpr int kMaxBytes = 8192;
  constexpr int kMaxFiles = 400;  // room for every record, so none leaves the set
  const std::string file = dir_ + "/x.log";
  std::vector<Child> children;
  std::vector<std::string> tags;
  for (int k = 0; k < kWriters; ++k) {
    tags.push_back("T" + std::to_string(k));
    children.push_back(spawn(writerArgs(file, key_, kMaxBytes, kMaxFiles, tags.back(), kRecords,
                                        30000)));
    ASSERT_GT(children.back().pid, 0);
  }
  for (Child &child : children) EXPECT_EQ(waitExit(child), 0);
  SetContent set = readSet(dir_, kMaxFiles);
  expectAllRecords(set, tags, kRecords);
  EXPECT_GT(set.backupSizes.size(), 10u);
  for (std::int64_t size : set.backupSizes) EXPECT_LE(size, kMaxBytes + kLongestRecord);
}

TEST_F(MultiProc, AHolderKilledWithTheLockDoesNotStopTheOthers) {
  Child holder = spawn({"hold", std::to_string(key_)});
  ASSERT_GT(holder.pid, 0);
  ASSERT_TRUE(holderReady(holder));
  const std::string file = dir_ + "/x.log";
  // The writers wait far longer than this test may take, so they can only go on through the
  // lock that the system gives back when the holder dies.
  const auto start = std::chrono::steady_clock::now();
  std::vector<Child> writers = {spawn(writerArgs(file, key_, 512, 100, "T1", 300, 60000)),
                                spawn(writerArgs(file, key_, 512, 100, "T2", 300, 60000))};
  usleep(100 * 1000);  // let them block on the lock
  EXPECT_EQ(exists(file) ? fileSize(file) : 0, 0);
  kill(holder.pid, SIGKILL);
  EXPECT_EQ(waitExit(holder), 128 + SIGKILL);
  for (Child &child : writers) EXPECT_EQ(waitExit(child), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  expectAllRecords(readSet(dir_, 100), {"T1", "T2"}, 300);
}

TEST_F(MultiProc, AStoppedHolderDelaysTheOthersButDoesNotHangThem) {
  Child holder = spawn({"hold", std::to_string(key_)});
  ASSERT_GT(holder.pid, 0);
  ASSERT_TRUE(holderReady(holder));
  kill(holder.pid, SIGSTOP);
  const std::string file = dir_ + "/x.log";
  const auto start = std::chrono::steady_clock::now();
  std::vector<Child> writers = {spawn(writerArgs(file, key_, 100000, 3, "T1", 3, 100)),
                                spawn(writerArgs(file, key_, 100000, 3, "T2", 3, 100))};
  for (Child &child : writers) EXPECT_EQ(waitExit(child), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The records that could not get the lock in time were written all the same.
  expectAllRecords(readSet(dir_, 3), {"T1", "T2"}, 3);
  kill(holder.pid, SIGKILL);
  kill(holder.pid, SIGCONT);
  waitExit(holder);
}

// A holder that keeps the semaphore (stopped, not dead) costs one wait, not one per record: the
// records after the first time-out are written at once, without the lock and with one report,
// until the lock can be had again; then a new holder is waited for again.
TEST_F(MultiProc, AStuckHolderCostsOneWaitNotOnePerRecord) {
  constexpr int kWaitMs = 300;
  constexpr int kRecords = 20;
  cxSystemSeams().semLockTimeoutMs = kWaitMs;
  Child holder = spawn({"hold", std::to_string(key_)});
  ASSERT_GT(holder.pid, 0);
  ASSERT_TRUE(holderReady(holder));
  make("100000", "3");
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRecords; ++i) log(("r" + std::to_string(i)).c_str());
  const auto took = std::chrono::steady_clock::now() - start;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GE(took, std::chrono::milliseconds(kWaitMs));
  EXPECT_LT(took, std::chrono::milliseconds(kWaitMs * kRecords / 3));
  auto reports = [](const std::string &text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("(lock of "); at != std::string::npos; at = text.find("(lock of ", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(reports(out), 1u) << out;
  std::string expected;
  for (int i = 0; i < kRecords; ++i) expected += "r" + std::to_string(i) + "\n";
  EXPECT_EQ(file("x.log"), expected);

  // The holder dies, the system gives its token back: the next record locks again.
  kill(holder.pid, SIGKILL);
  waitExit(holder);
  log("locked");
  EXPECT_EQ(vars()->semTimedOut, 0);
  Child second = spawn({"hold", std::to_string(key_)});
  ASSERT_GT(second.pid, 0);
  ASSERT_TRUE(holderReady(second));
  testing::internal::CaptureStdout();
  const auto again = std::chrono::steady_clock::now();
  log("waited");
  EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(kWaitMs));
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reports(out), 1u) << out;
  kill(second.pid, SIGKILL);
  waitExit(second);
  EXPECT_EQ(file("x.log"), expected + "locked\nwaited\n");
}

}  // namespace
