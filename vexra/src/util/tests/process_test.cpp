// Tests of the system layer's processes, threads, clock, host name, mutexes and internal trace.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "testing/test_root.h"
#include "vexra/src/util/cxmutex.h"
#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/cxsystem_seams.h"

namespace {

// Runs real child processes and threads through the system layer and compares the status of the
// calls: kind '-' is success here, and code carries an error number. The process tests launch
// through start and mostly collect the result through waitEnd, which blocks until the child has
// ended. Tests of sleeping, the clock and host name rules put fakes into the shared seams, and
// this fixture resets them afterwards, even when an assertion ends the test early. The fakes
// exchange data with their test through globals, which the test must set before it makes the call.
class CxSeams : public ::testing::Test {
 protected:
  void TearDown() override { cxResetSystemSeams(); }
};

std::vector<std::int64_t> g_sleeps;
void recordSleep(std::int64_t ms) { g_sleeps.push_back(ms); }

pid_t start(const char *path, std::vector<const char *> args) {
  // The argument list of a program must end with a null pointer. The vector is a copy, so the
  // caller's list does not change.
  args.push_back(nullptr);
  pid_t pid = 0;
  CxStatus s = CxProcessCreate(&pid, path, const_cast<char *const *>(args.data()));
  // An ASSERT macro works only in a function returning void, so a failed start is recorded here
  // and the pid is still returned.
  EXPECT_EQ(s.kind, '-');
  return pid;
}

CxProcessStatus waitEnd(pid_t pid) {
  CxProcessStatus st{};
  // The third argument 1 waits until the child ends; 0 would only ask for its present state.
  EXPECT_EQ(CxProcessWaitFor(&pid, &st, 1).kind, '-');
  return st;
}

TEST(CxProcess, ExitCodeSignalAndPolling) {
  pid_t pid = start("/bin/sh", {"sh", "-c", "exit 3"});
  CxProcessStatus st = waitEnd(pid);
  EXPECT_EQ(st.ended, 1);
  EXPECT_EQ(st.exitCode, 3);
  EXPECT_EQ(st.signaled, 0);

  // Thirty seconds is long enough for the poll below to find the child still running.
  pid = start("/bin/sleep", {"sleep", "30"});
  CxProcessStatus poll{};
  ASSERT_EQ(CxProcessWaitFor(&pid, &poll, 0).kind, '-');
  EXPECT_EQ(poll.ended, 0);
  kill(pid, SIGTERM);
  st = waitEnd(pid);
  EXPECT_EQ(st.ended, 1);
  EXPECT_EQ(st.signaled, 1);
  EXPECT_EQ(st.signal, SIGTERM);
  // A child ended by a signal has no exit code of its own, so the field reads 0 and signaled has
  // to be checked first.
  EXPECT_EQ(st.exitCode, 0);
  EXPECT_EQ(CxProcessRelease(&pid).kind, '-');
}

TEST(CxProcess, ProgramThatCannotRunEndsBySigkill) {
  std::string notExec = qor::test::root() + "/plain.txt";
  qor::test::writeFile(notExec, "text");
  // Creation succeeds even though a text file is no program. The failure shows only in how the
  // child ends, so callers must look at the wait result too.
  pid_t pid = start(notExec.c_str(), {"x"});
  EXPECT_GT(pid, 0);
  CxProcessStatus st = waitEnd(pid);
  EXPECT_EQ(st.ended, 1);
  EXPECT_EQ(st.signaled, 1);
  EXPECT_EQ(st.signal, SIGKILL);
}

TEST(CxProcess, BadArguments) {
  // The 5 proves that a failed create overwrites the pid with -1.
  pid_t pid = 5;
  char *argv[] = {nullptr};
  EXPECT_EQ(CxProcessCreate(&pid, "", argv).code, 22);
  EXPECT_EQ(pid, -1);
  CxProcessStatus st{};
  // The pid is -1 here, which waitpid would take as "any child"; the wait refuses it with 22
  // (EINVAL).
  EXPECT_EQ(CxProcessWaitFor(&pid, &st, 1).code, 22);
  EXPECT_EQ(CxProcessWaitFor(nullptr, &st, 1).code, 22);
  // Process 1 exists but is not a child of the test, hence ECHILD.
  pid_t stranger = 1;
  EXPECT_EQ(CxProcessWaitFor(&stranger, &st, 0).code, ECHILD);
}

TEST(CxProcess, ChildKeepsOnlyTheStandardDescriptors) {
  int extra = open("/dev/null", O_RDONLY);  // not close-on-exec: a child would inherit it
  ASSERT_GT(extra, 2);
  // With descriptor 3 the shell looks for /proc/self/fd/3 and exits 1 if it is there, 0 if not.
  std::string script = "test -e /proc/self/fd/" + std::to_string(extra) + " && exit 1; exit 0";
  pid_t pid = start("/bin/sh", {"sh", "-c", script.c_str()});
  CxProcessStatus st = waitEnd(pid);
  EXPECT_EQ(st.exitCode, 0) << "descriptor " << extra << " reached the child";
  close(extra);
}

TEST(CxProcess, WaitWithADeadline) {
  pid_t pid = start("/bin/sleep", {"sleep", "30"});
  CxProcessStatus st{};
  // The 20 ms run out long before the 30 s sleep. The child keeps running after the timeout and
  // its pid stays usable, so it must be killed and waited for again, or it would outlive the test.
  CxStatus s = CxProcessWaitFor(&pid, &st, 1, 20);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_EQ(s.code, 62);
  EXPECT_EQ(st.ended, 0);
  kill(pid, SIGKILL);
  ASSERT_EQ(CxProcessWaitFor(&pid, &st, 1, 5000).kind, '-');
  EXPECT_EQ(st.ended, 1);
  EXPECT_EQ(st.signal, SIGKILL);

  pid = start("/bin/sh", {"sh", "-c", "exit 4"});
  ASSERT_EQ(CxProcessWaitFor(&pid, &st, 1, 5000).kind, '-');
  EXPECT_EQ(st.exitCode, 4);
}

TEST(CxProcess, EnvironmentIdAndDirectory) {
  setenv("VXU_TEST_VAR", "value", 1);
  EXPECT_STREQ(CxProcessGetEnv("VXU_TEST_VAR"), "value");
  EXPECT_EQ(CxProcessGetEnv("VXU_TEST_UNSET_VAR"), nullptr);
  EXPECT_EQ(CxProcessGetCurrentID(), getpid());
  char buf[4096];
  ASSERT_EQ(CxProcessGetCwd(buf, sizeof buf).kind, '-');
  // Two bytes hold no path longer than "/". The "x" shows that a failed call leaves an empty
  // string behind.
  char tiny[2] = "x";
  CxStatus s = CxProcessGetCwd(tiny, sizeof tiny);
  EXPECT_EQ(s.code, ERANGE);
  EXPECT_EQ(tiny[0], '\0');
  EXPECT_EQ(CxProcessGetCwd(buf, 0).code, 22);
}

void *storeThreadId(void *arg) {
  *static_cast<std::int64_t *>(arg) = CxThreadGetCurrentID();
  return nullptr;
}

TEST(CxThread, CreateJoinAndIds) {
  EXPECT_EQ(CxHasThreadSupport(), 1);
  std::int64_t id = 0;
  pthread_t thread;
  ASSERT_EQ(CxThreadCreate(&thread, 256 * 1024, storeThreadId, &id).kind, '-');
  // The thread writes into the local id, so the join must come before id is read or goes out of
  // scope.
  ASSERT_EQ(CxThreadJoin(thread).kind, '-');
  EXPECT_GT(id, 0);
  EXPECT_NE(id, CxThreadGetCurrentID());
  EXPECT_EQ(CxThreadGetCurrentID(), getpid());  // the main thread's id is the process id
  EXPECT_EQ(CxThreadCreate(&thread, 1, storeThreadId, &id).code, EINVAL);  // stack far too small
  CxThreadYield();
}

TEST_F(CxSeams, ThreadSleepRoundsToWholeSeconds) {
  cxSystemSeams().sleepMs = recordSleep;
  g_sleeps.clear();
  // Halves round up: 0 and 499 give no sleep call at all, 500 and 1499 give 1000, and 1500 gives
  // 2000. Five calls therefore leave three records.
  for (std::int32_t ms : {0, 499, 500, 1499, 1500}) CxThreadSleep(ms);
  EXPECT_EQ(g_sleeps, (std::vector<std::int64_t>{1000, 1000, 2000}));
}

TEST_F(CxSeams, TimestampComesFromTheClock) {
  cxSystemSeams().timeOfDayMs = [] { return std::int64_t{1234567890123}; };
  EXPECT_EQ(CxSystemGetTimestamp(), 1234567890123);
  // After the reset the real clock answers again, so only a lower bound can be checked.
  cxResetSystemSeams();
  std::int64_t now = CxSystemGetTimestamp();
  EXPECT_GT(now, std::int64_t{1600000000000});
}

int g_lookups = 0;
// A null g_hostName makes the host name unreadable; a null g_official makes the lookup find
// nothing.
const char *g_hostName = "";
const char *g_official = nullptr;
int fakeHostName(char *buf, std::size_t size) {
  if (g_hostName == nullptr) {
    errno = EFAULT;
    return -1;
  }
  std::strncpy(buf, g_hostName, size);
  return 0;
}
int fakeOfficial(const char *, char *buf, std::size_t size) {
  ++g_lookups;
  if (g_official == nullptr) return 0;
  // strncpy writes no terminator when the name fills size, so ending a cut name is left to the
  // caller.
  std::strncpy(buf, g_official, size);
  return 1;
}

TEST_F(CxSeams, FullyQualifiedHostName) {
  cxSystemSeams().hostName = fakeHostName;
  cxSystemSeams().officialHostName = fakeOfficial;
  // A name with a dot is taken as it is, without a lookup. A short name costs one lookup, and if
  // that fails the short name still stands in the buffer beside the error. An unreadable name
  // gives an empty string and no lookup.
  struct Case {
    const char *host;
    const char *official;
    char kind;
    int code;
    const char *result;
    int lookups;
  } cases[] = {
      {"box.example.org", "other.example.org", '-', 0, "box.example.org", 0},
      {"box", "box.example.org", '-', 0, "box.example.org", 1},
      {"box", "box", '-', 0, "box", 1},
      {"box", nullptr, 'p', 89, "box", 1},
      {nullptr, nullptr, 'p', 89, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host == nullptr ? "(unreadable)" : c.host);
    g_hostName = c.host;
    g_official = c.official;
    g_lookups = 0;
    char buf[256];
    CxStatus s = CxSystemGetFQHostname(buf, sizeof buf);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.code, c.code);
    EXPECT_STREQ(buf, c.result);
    EXPECT_EQ(g_lookups, c.lookups);
  }
  // The official name is cut to the buffer.
  g_hostName = "box";
  g_official = "box.example.org";
  char small[8];
  // Eight bytes hold seven characters and the terminator.
  ASSERT_EQ(CxSystemGetFQHostname(small, sizeof small).kind, '-');
  EXPECT_STREQ(small, "box.exa");
  EXPECT_EQ(CxSystemGetFQHostname(nullptr, 8).code, 22);
}

TEST(CxSystem, RealHostNameIsReadable) {
  char buf[256];
  CxStatus s = CxSystemGetFQHostname(buf, sizeof buf);
  // A machine may have no full name, so code 89 is accepted as the one permitted failure.
  if (s.kind == '-') EXPECT_GT(std::strlen(buf), 0u);
  else EXPECT_EQ(s.code, 89);
}

TEST(CxMutex, CreateLockUnlockDestroy) {
  CxMutex *m = nullptr;
  ASSERT_EQ(CxMutexCreate(&m).kind, '-');
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(CxMutexLock(m).kind, '-');
  EXPECT_EQ(CxMutexUnlock(m).kind, '-');
  EXPECT_EQ(CxMutexDestroy(&m).kind, '-');
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(CxMutexLock(nullptr).code, 22);
  EXPECT_EQ(CxMutexCreate(nullptr).code, 22);
}

TEST(CxTrace, IndentsByNesting) {
  testing::internal::CaptureStderr();
  // Enter prints at the present depth and then goes one deeper, by three spaces; Leave steps back
  // before it prints. The point at depth 2 thus starts with six spaces. The expected text needs a
  // depth of zero at the start.
  cxIntlTraceEnter("outer %d\n", 1);
  cxIntlTraceEnter("inner\n");
  cxIntlTracePoint("point\n");
  cxIntlTraceLeave("inner\n");
  cxIntlTraceLeave("outer\n");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "ENTER outer 1\n"
            "   ENTER inner\n"
            "      ... point\n"
            "   LEAVE inner\n"
            "LEAVE outer\n");
}

}  // namespace
