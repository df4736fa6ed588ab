// Children started through zyl_system, zyl_system_argv and zyl_popen in a program that handles
// SIGCHLD like the daemon: exit codes, signals, exec failures, stopped and detached children,
// shutdown with pending waits, many threads, and what the child gets to see.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/common/os_utils/tests/signal_listener.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/utility/agent_globals.h"
#include "testing/test_root.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts real children through the spawning functions and compares what they return with what the
// children did. A probe program writes down its arguments, environment, directory and descriptors,
// and the tests read that report back. Other checks read /proc to see a child's state, its parent
// and whether it was left uncollected. A fixture starts the registry before each test and shuts it
// down afterwards, while a listener thread elsewhere in the program handles SIGCHLD. Since
// children act on their own time, many checks poll with a deadline instead of looking once.
long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The text of /proc/<pid>/stat, or "" once the process is gone (a read of a vanished process
// fails with ESRCH, which a stream would throw on).
std::string procStat(const std::string &pid) {
  std::string text;
  int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[1024];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  // A process that vanishes in the middle of reading counts as gone; a partial text is dropped.
  return n < 0 ? std::string() : text;
}

// Children of this process whose state and program name pass the test.
int childrenWhere(const std::function<bool(char state, const std::string &name)> &test) {
  int count = 0;
  DIR *proc = opendir("/proc");
  while (dirent *e = proc != nullptr ? readdir(proc) : nullptr) {
    // Entries of /proc that are not process numbers turn into 0 here and are skipped.
    if (atoi(e->d_name) <= 0) continue;
    std::string text = procStat(e->d_name);
    // The program name stands in parentheses and may itself contain blanks or parentheses, so it
    // runs from the first opening one to the last closing one.
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // Only direct children match: a grandchild has another parent and is not counted.
    if (sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
        test(state, text.substr(open + 1, close - open - 1)))
      ++count;
  }
  if (proc != nullptr) closedir(proc);
  return count;
}

// Children of this process that have ended and not been collected.
int zombieChildren() {
  return childrenWhere([](char state, const std::string &) { return state == 'Z'; });
}

// Children of this process that run the named program.
int childrenNamed(const std::string &program) {
  return childrenWhere([&](char, const std::string &name) { return name == program; });
}

char processState(pid_t pid) {
  std::string text = procStat(std::to_string(pid));
  size_t close = text.rfind(')');
  // The state letter stands two places after the closing parenthesis: in "42 (sleep) S 1" that is
  // index 9 and the letter index 11. A process that is gone gives '?'.
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool eventually(const std::function<bool()> &condition, int ms = 3000) {
  auto start = Clock::now();
  while (msSince(start) < ms) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look after the deadline catches a condition that came true during the final sleep.
  return condition();
}

// What the probe program reported, as its lines with the given prefix.
std::vector<std::string> probeLines(const std::string &report, const std::string &prefix) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

std::string probeEnv(const std::string &report, const std::string &name) {
  // The comparison includes the equals sign, so asking for PATH does not match a longer name such
  // as PATHEXT. The "<unset>" answer keeps a missing variable apart from an empty one.
  for (const std::string &e : probeLines(report, "env="))
    if (e.compare(0, name.size() + 1, name + "=") == 0) return e.substr(name.size() + 1);
  return "<unset>";
}

// Gives each test a running registry and a fresh environment for the probe. Settings go through
// this process's own environment, which the children inherit.
class ChildTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zyl_system_init(), 0);
    report_ = qor::test::rootFile("/work/probe.txt");
    setenv("PROBE_OUT", report_.c_str(), 1);
    unsetenv("PROBE_EXIT");
    // With no directory configured, a command cannot trigger the special library path unless a
    // test sets one.
    OXAcfgDir[0] = '\0';
  }
  // Also runs after tests that have already shut the registry down themselves, so a second
  // shutdown must be harmless.
  void TearDown() override { zyl_system_shutdown(); }
  std::string report() const { return qor::test::readFile(report_); }
  std::string report_;
  const std::string probe_ = CHILD_PROBE_PATH;
};

// --- exit codes and signals ----------------------------------------------------------------

struct EndCase {
  const char *name;
  const char *command;
  int flags;
  // What zyl_system returns: 1 when the child ended by exiting, 0 when a signal ended it or its
  // program could not be executed.
  int result;
  // The exit status, or the number of the signal that ended the child.
  int code;
};

// Lets GoogleTest show the case by its name when a test fails.
void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

class EndOfChild : public ChildTest, public testing::WithParamInterface<EndCase> {};

TEST_P(EndOfChild, ResultAndExitCode) {
  const EndCase &c = GetParam();
  // A value that no case expects, so a code that was never written shows up as a failure.
  int code = -77;
  EXPECT_EQ(zyl_system(0, c.command, nullptr, c.flags, &code), c.result);
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(zombieChildren(), 0);
}

const int W = ZYL_WAITPID_PROCESS, A = ZYL_EXEC_ARGV_PROCESS;
// Most cases run twice, with and without W, because the two ways of collecting a child must agree.
// "exit 3" gives result 1 and code 3, and a child ended by signal 15 gives 0 and 15. A failed exec
// and a child that stops itself both give 0 and 9; the latter never gets to its "exit 1".
INSTANTIATE_TEST_SUITE_P(
    Table, EndOfChild,
    testing::Values(EndCase{"Exit3", "exit 3", 0, 1, 3}, EndCase{"Exit0", "true", 0, 1, 0},
                    EndCase{"Exit3Waitpid", "exit 3", W, 1, 3},
                    EndCase{"Term", "kill -15 $$", 0, 0, 15},
                    EndCase{"TermWaitpid", "kill -15 $$", W, 0, 15},
                    EndCase{"ArgvExit7", "/bin/sh -c 'exit 7'", A, 1, 7},
                    EndCase{"ArgvExit7Waitpid", "\"/bin/sh\" -c \"exit 7\"", A | W, 1, 7},
                    EndCase{"ExecFailure", "/no/such/program -x", A, 0, 9},
                    EndCase{"ExecFailureWaitpid", "/no/such/program", A | W, 0, 9},
                    EndCase{"StoppedIsKilled", "kill -STOP $$; exit 1", 0, 0, 9},
                    EndCase{"StoppedIsKilledWaitpid", "kill -STOP $$; exit 1", W, 0, 9}),
    [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

TEST_F(ChildTest, ExecFailureIsLoggedByTheParent) {
  // The argument-vector form reports a program that could not be executed as a shell does.
  qor::test::TraceCapture trace;
  const char *argv[] = {"/no/such/program", nullptr};
  for (int flags : {0, W}) {
    int code = 0;
    // Here a failed exec looks like a normal exit with code 127, whereas the text form in the
    // table above reports 0 and 9.
    EXPECT_EQ(zyl_system_argv(0, argv, nullptr, flags, &code), 1);
    EXPECT_EQ(code, 127);
  }
  int untouched = -5;
  EXPECT_EQ(zyl_system_argv(0, argv, nullptr, ZYL_DETACH_PROCESS, &untouched), 0)
      << "a detached program that cannot run was not started";
  EXPECT_EQ(untouched, -5);
  EXPECT_TRUE(trace.saw("zyl_spawn_process: failure executing %s"));
}

// The daemon ignores SIGPIPE; its children must not inherit that, and each runs in a process
// group of its own.
TEST_F(ChildTest, ChildrenStartWithDefaultSignalsInTheirOwnGroup) {
  // An ignored signal stays ignored across exec, so the child sees the default only if the
  // spawning code resets it.
  signal(SIGPIPE, SIG_IGN);
  const char *argv[] = {probe_.c_str(), nullptr};
  int code = -1;
  ASSERT_EQ(zyl_system_argv(0, argv, nullptr, 0, &code), 1);
  std::string text = report();
  EXPECT_EQ(probeLines(text, "sigpipe="), std::vector<std::string>{"default"});
  ASSERT_EQ(probeLines(text, "pid=").size(), 1u);
  // A process whose group number equals its own number leads that group.
  EXPECT_EQ(probeLines(text, "pgid="), probeLines(text, "pid="));
  signal(SIGPIPE, SIG_DFL);
}

// What a shell child started goes with it when the child is killed at shutdown.
TEST_F(ChildTest, ShutdownEndsWhatAShellChildStarted) {
  std::string pidFile = qor::test::rootFile("/work/grandchild.pid");
  // The shell puts sleep in the background, stores its process number and waits, so sleep is a
  // grandchild that the registry has no record of.
  std::string script = "sleep 30 & echo $! > " + pidFile + "; wait";
  const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
  ChildProcessRecord child;
  ASSERT_GT(zyl_popen(argv, nullptr, nullptr, &child, ZYL_REGISTER_ONLY_PROCESS), 0);
  pid_t grandchild = 0;
  ASSERT_TRUE(eventually([&] {
    grandchild = atoi(qor::test::readFile(pidFile).c_str());
    // Waiting for the sleeping state makes sure that the grandchild really runs before the
    // shutdown.
    return grandchild > 0 && processState(grandchild) == 'S';
  }));
  zyl_system_shutdown();
  EXPECT_TRUE(eventually([&] {
    char state = processState(grandchild);
    // Once its shell is gone the grandchild belongs to another parent, so it may stay a zombie for
    // a while; that counts as ended too.
    return state == '?' || state == 'Z';
  }));
}

TEST_F(ChildTest, NothingStartsWithoutRegistryOrCommand) {
  int code = -5;
  EXPECT_EQ(zyl_system(0, nullptr, nullptr, 0, &code), 0);
  EXPECT_EQ(zyl_system(0, "   ", nullptr, A, &code), 0);
  zyl_system_shutdown();
  EXPECT_EQ(zyl_system(0, "exit 0", nullptr, 0, &code), 0);
  ChildProcessRecord child;
  const char *argv[] = {"true", nullptr};
  EXPECT_EQ(zyl_popen(argv, nullptr, nullptr, &child, 0), 0);
  // None of the refused starts above may write an exit code.
  EXPECT_EQ(code, -5);
}

TEST_F(ChildTest, KeptStoppedChildGoesOnWhenContinued) {
  const char *argv[] = {"sh", "-c", "kill -STOP $$; exit 4", nullptr};
  for (int flags : {static_cast<int>(ZYL_KEEP_STOPPED_PROCESS), ZYL_KEEP_STOPPED_PROCESS | W}) {
    SCOPED_TRACE(flags);
    ChildProcessRecord child;
    // Read before the start, so that a round caused by the child's stop is certain to count as a
    // later one.
    int rounds = qor::test::sigchldRounds();
    pid_t pid = zyl_popen(argv, nullptr, nullptr, &child, flags);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return processState(pid) == 'T'; }));
    // With W the test does not depend on a listener round, so it waits for one only in the other
    // case.
    if (!(flags & W)) {
      ASSERT_TRUE(eventually([&] { return qor::test::sigchldRounds() > rounds; }));
    }
    EXPECT_EQ(processState(pid), 'T') << "still stopped after the SIGCHLD work";
    // zyl_pclose blocks until the child ends, and the child ends only when continued, so another
    // thread has to send SIGCONT.
    std::thread resume([pid] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(pid, SIGCONT);
    });
    int code = -1;
    EXPECT_EQ(zyl_pclose(nullptr, nullptr, &child, &code, flags), 0);
    resume.join();
    EXPECT_EQ(code, 4);
    EXPECT_EQ(child.exited, 1);
  }
}

// --- detached children ---------------------------------------------------------------------

TEST_F(ChildTest, DetachedChildRunsInItsOwnSessionAndLeavesNoZombie) {
  std::string done = qor::test::rootFile("/work/detached.done");
  std::string command = "\"" + probe_ + "\" detached";
  // A report file of its own, so that the wait below cannot be satisfied by another probe's
  // output.
  setenv("PROBE_OUT", done.c_str(), 1);
  int code = -3;
  EXPECT_EQ(zyl_system(0, command.c_str(), nullptr, ZYL_DETACH_PROCESS | A, &code), 1);
  EXPECT_EQ(code, -3) << "no exit code for a detached child";
  ASSERT_TRUE(
      eventually([&] { return qor::test::readFile(done).find("fd=") != std::string::npos; }));
  // The probe writes its descriptors last, so once "fd=" is in the file the lines before it are
  // there as well.
  std::string text = qor::test::readFile(done);
  EXPECT_EQ(probeLines(text, "arg="), std::vector<std::string>{"detached"});
  // Another session number than this process's shows that the child has left the session.
  EXPECT_NE(probeLines(text, "sid=").at(0), std::to_string(getsid(0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(zombieChildren(), 0);

  ChildProcessRecord child;
  const char *argv[] = {"true", nullptr};
  pid_t pid = zyl_popen(argv, nullptr, nullptr, &child, ZYL_DETACH_PROCESS);
  EXPECT_GT(pid, 0);
  code = -3;
  // Closing a detached child succeeds without waiting for a result, and the code stays as it was.
  EXPECT_EQ(zyl_pclose(nullptr, nullptr, &child, &code, ZYL_DETACH_PROCESS), 0);
  EXPECT_EQ(code, -3);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(zombieChildren(), 0);
}

// --- shutdown ------------------------------------------------------------------------------

TEST_F(ChildTest, ShutdownKillsWaitedChildrenAndEndsEveryWait) {
  std::atomic<int> ended{0};
  std::vector<int> results(4, -1), codes(4, -1);
  std::vector<std::thread> waiters;
  // The last child can end on its own no earlier than a second after this moment.
  auto spawned = Clock::now();
  for (int i = 0; i < 4; ++i) {
    // The first three waits depend on the SIGCHLD work and their children are killed at shutdown.
    // The fourth child is left to finish its one second.
    int flags = i < 3 ? 0 : W;  // the last collects its child itself and keeps it alive
    const char *command = i < 3 ? "/bin/sleep 30" : "/bin/sleep 1";
    waiters.emplace_back([&, i, flags, command] {
      results[i] = zyl_system(0, command, nullptr, flags | A, &codes[i]);
      ended++;
    });
  }
  // Wait until all four children run.
  ASSERT_TRUE(eventually([] { return childrenNamed("sleep") >= 4; }));
  auto start = Clock::now();
  zyl_system_shutdown();
  // Three are enough here: the fourth wait lasts as long as its child does.
  ASSERT_TRUE(eventually([&] { return ended.load() >= 3; }, 2000));
  EXPECT_LT(msSince(start), 1000) << "the signal-path waits end at once, not after 30 s";
  for (std::thread &t : waiters) t.join();
  // Measured from before the starts, so a full second must have passed if the last sleep ran to
  // its end.
  EXPECT_GE(msSince(spawned), 1000) << "the waitpid child was not killed";
  for (int i = 0; i < 4; ++i) {
    // After a shutdown all four waits report failure, including the one whose child ended
    // normally.
    EXPECT_EQ(results[i], 0);
    EXPECT_EQ(codes[i], -1) << "no exit code after shutdown";
  }
  EXPECT_TRUE(eventually([] { return zombieChildren() == 0; }));
}

// --- many threads --------------------------------------------------------------------------

TEST_F(ChildTest, EightThreadsOfFiftyChildrenLoseNoWakeUp) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Codes stay below 200 and so fit into an exit status. Within a thread they all differ, so
        // a result delivered to the wrong wait there is noticed: thread 5, round 10 expects 260 %
        // 200 = 60.
        int expected = (t * 50 + i) % 200;
        std::string command = "exit " + std::to_string(expected);
        // The two remainders mix all four flag combinations: round 0 uses both flags, round 1
        // none, round 2 only A and round 3 only W.
        int flags = (i % 3 == 0) ? W : 0;
        if (i % 2 == 0) {
          flags |= A;
          command = "/bin/sh -c '" + command + "'";
        }
        int code = -1;
        if (zyl_system(0, command.c_str(), nullptr, flags, &code) != 1 || code != expected) wrong++;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(zombieChildren(), 0);
}

// --- what the child sees -------------------------------------------------------------------

TEST_F(ChildTest, ChildHasOnlyTheStandardDescriptors) {
  int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec on purpose
  // Asks for a copy numbered 1000 or higher, to show that the closing does not stop at the low
  // numbers.
  int high = fcntl(leaked, F_DUPFD, 1000);
  ASSERT_GE(high, 1000);
  const char *argv[] = {probe_.c_str(), nullptr};
  int code = -1;
  ASSERT_EQ(zyl_system_argv(0, argv, nullptr, W, &code), 1);
  EXPECT_EQ(probeLines(report(), "fd="), (std::vector<std::string>{"0", "1", "2"}));

  // Without PROBE_OUT the probe reports to standard output, which is now the pipe.
  unlink(report_.c_str());
  unsetenv("PROBE_OUT");
  ChildProcessRecord child;
  int in = -1, out = -1;
  ASSERT_GT(zyl_popen(argv, &in, &out, &child, 0), 0);
  // Close-on-exec keeps the parent's pipe ends out of children started later; a stray write end
  // would hold back the end of file.
  EXPECT_TRUE(fcntl(in, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(out, F_GETFD) & FD_CLOEXEC);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  // The output was read to its end first, so the probe cannot be stuck on a full pipe while this
  // call waits for it.
  EXPECT_EQ(zyl_pclose(&in, &out, &child, &code, 0), 0);
  EXPECT_EQ(in, -1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(probeLines(text, "fd="), (std::vector<std::string>{"0", "1", "2"}));
  close(leaked);
  close(high);
}

TEST_F(ChildTest, WorkingDirectoryAndScannerLibraryPath) {
  std::string dir = qor::test::root() + "/opt/oxa/bin";
  qor::test::makeDirs(dir);
  // The value that the child must see whenever the configured directory does not apply.
  setenv("LD_LIBRARY_PATH", "/before", 1);
  struct {
    const char *name;
    std::string oxaDir;
    bool inCommand;
    std::string expected;
  } cases[] = {
      {"contained", dir, true, dir},
      {"not contained", dir, false, "/before"},
      {"empty directory", "", true, "/before"},
      {"relative directory", "oxa/bin", true, "/before"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    snprintf(OXAcfgDir, sizeof OXAcfgDir, "%s", c.oxaDir.c_str());
    // With an empty directory the argument is "x/zprobhw.cfg": an empty text is contained in any
    // command and must not count as a match.
    std::string argument =
        c.inCommand ? (c.oxaDir.empty() ? "x" : c.oxaDir) + "/zprobhw.cfg" : "plain";
    std::string command = "\"" + probe_ + "\" \"" + argument + "\"";
    int code = -1;
    ASSERT_EQ(zyl_system(0, command.c_str(), dir.c_str(), A | W, &code), 1);
    std::string text = report();
    // On a match the directory replaces the old value and is not put in front of it. A relative
    // directory is ignored even when the command contains it.
    EXPECT_EQ(probeEnv(text, "LD_LIBRARY_PATH"), c.expected);
    EXPECT_EQ(probeLines(text, "cwd=").at(0), dir);
    EXPECT_EQ(probeLines(text, "arg="), std::vector<std::string>{argument});
  }
  // The argument-vector form applies the same rule to its arguments.
  const char *argv[] = {probe_.c_str(), dir.c_str(), nullptr};
  snprintf(OXAcfgDir, sizeof OXAcfgDir, "%s", dir.c_str());
  int code = -1;
  ASSERT_EQ(zyl_system_argv(0, argv, nullptr, 0, &code), 1);
  EXPECT_EQ(probeEnv(report(), "LD_LIBRARY_PATH"), dir);
}

TEST_F(ChildTest, PopenGivesTheCLocaleOnlyWhenAsked) {
  setenv("LC_ALL", "de_DE", 1);
  const char *argv[] = {probe_.c_str(), nullptr};
  for (int flags : {0, static_cast<int>(ZYL_C_LOCALE_PROCESS)}) {
    ChildProcessRecord child;
    ASSERT_GT(zyl_popen(argv, nullptr, nullptr, &child, flags | W), 0);
    int code = -1;
    zyl_pclose(nullptr, nullptr, &child, &code, flags | W);
    EXPECT_EQ(code, 0);
    // The flag overrides the inherited locale; without it the child sees the parent's setting.
    EXPECT_EQ(probeEnv(report(), "LC_ALL"), flags ? "C" : "de_DE");
  }
}

TEST_F(ChildTest, PopenEnvChangesOnlyTheChildsEnvironment) {
  // The program is found only in the directory put in front of the child's PATH.
  std::string bin = qor::test::root() + "/other/bin";
  qor::test::makeDirs(bin);
  // A name that exists nowhere else, so the start works only if the lookup uses the child's
  // changed PATH.
  ASSERT_EQ(symlink(probe_.c_str(), (bin + "/probe_only_here").c_str()), 0);
  setenv("PATH", "/usr/bin:/bin", 1);
  setenv("LD_LIBRARY_PATH", "/lib/a", 1);
  unsetenv("LIBPATH");
  // Covers a plain set, a prepend to an existing list, a prepend of an entry that is already
  // there, and a prepend to an unset variable, which must leave no trailing colon.
  const ZylChildEnvVar vars[] = {{"ZYL_SECTION", "9901-Q58", ZYL_ENV_SET},
                                 {"PATH", bin.c_str(), ZYL_ENV_PREPEND},
                                 {"LD_LIBRARY_PATH", "/lib/a", ZYL_ENV_PREPEND},
                                 {"LIBPATH", "/opt/x/lib", ZYL_ENV_PREPEND}};
  const char *argv[] = {"probe_only_here", nullptr};
  ChildProcessRecord child;
  ASSERT_GT(zyl_popen_env(argv, vars, 4, nullptr, nullptr, &child, W), 0);
  int code = -1;
  zyl_pclose(nullptr, nullptr, &child, &code, W);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(probeEnv(report(), "ZYL_SECTION"), "9901-Q58");
  EXPECT_EQ(probeEnv(report(), "PATH"), bin + ":/usr/bin:/bin");
  EXPECT_EQ(probeEnv(report(), "LD_LIBRARY_PATH"), "/lib/a") << "an entry already there stays once";
  EXPECT_EQ(probeEnv(report(), "LIBPATH"), "/opt/x/lib");
  // This process, and so the next child, is untouched.
  EXPECT_STREQ(getenv("PATH"), "/usr/bin:/bin");
  // Changing the parent's environment and restoring it later would be visible to other threads;
  // here the variables must simply never appear.
  EXPECT_EQ(getenv("ZYL_SECTION"), nullptr);
  EXPECT_EQ(getenv("LIBPATH"), nullptr);

  qor::test::TraceCapture trace;
  // A search path entry must be absolute, and one refused entry is enough to stop the whole start.
  const ZylChildEnvVar relative[] = {{"PATH", "bin", ZYL_ENV_PREPEND}};
  EXPECT_EQ(zyl_popen_env(argv, relative, 1, nullptr, nullptr, &child, W), 0);
  EXPECT_TRUE(trace.saw("refused environment entry"));
}

TEST_F(ChildTest, WordsOfTheCommandBecomeTheArguments) {
  struct {
    std::string tail;
    std::vector<std::string> args;
  } cases[] = {
      {" -i \"a b\" -o c", {"-i", "a b", "-o", "c"}},
      {" -i \"a b\" -o c  ", {"-i", "a b", "-o", "c"}},
      {" abc\"def\"", {"abc", "def"}},
      {" 'x \"y' \"'z\"", {"x \"y", "'z"}},
      {"", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tail);
    std::string command = "\"" + probe_ + "\"" + c.tail;
    int code = -1;
    ASSERT_EQ(zyl_system(0, command.c_str(), nullptr, A, &code), 1);
    // The probe leaves out its own name, so only the words after the program are compared.
    EXPECT_EQ(probeLines(report(), "arg="), c.args);
  }
}

TEST_F(ChildTest, MoreThan68WordsAreRefusedNotCut) {
  qor::test::TraceCapture trace;
  std::string command = "\"" + probe_ + "\"";
  // The program and w1 to w67 make exactly 68 words, the most allowed; the probe then reports 67
  // arguments.
  for (int i = 1; i < 68; ++i) command += " w" + std::to_string(i);
  int code = -1;
  ASSERT_EQ(zyl_system(0, command.c_str(), nullptr, A, &code), 1);
  EXPECT_EQ(probeLines(report(), "arg=").size(), 67u);
  // Removes the report of the accepted run, so that an empty report below proves that no probe
  // ran.
  unlink(report_.c_str());
  command += " w68 w69";
  code = -1;
  EXPECT_EQ(zyl_system(0, command.c_str(), nullptr, A, &code), 0);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(report(), "") << "nothing was started";
  EXPECT_TRUE(trace.saw("more than %d words"));
}

// --- pipes ---------------------------------------------------------------------------------

TEST_F(ChildTest, PopenPipesBothWaysAndPcloseCollects) {
  setenv("PROBE_ECHO", "1", 1);
  unsetenv("PROBE_OUT");
  setenv("PROBE_EXIT", "6", 1);
  const char *argv[] = {probe_.c_str(), "one", nullptr};
  for (int flags : {0, W}) {
    ChildProcessRecord child;
    int in = -1, out = -1;
    pid_t pid = zyl_popen(argv, &in, &out, &child, flags);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(child.pid, pid);
    ASSERT_EQ(write(in, "hello\n", 6), 6);
    // Closing the write end gives the probe its end of file. Without it the probe would go on
    // reading and the loop below would never end.
    close(in);
    in = -1;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    int code = -1;
    EXPECT_EQ(zyl_pclose(&in, &out, &child, &code, flags), 0);
    EXPECT_EQ(code, 6);
    EXPECT_EQ(out, -1);
    EXPECT_NE(text.find("arg=one\n"), std::string::npos);
    // The probe copies its input after the report, so the six echoed characters stand at the very
    // end.
    EXPECT_EQ(text.substr(text.size() - 6), "hello\n");
  }
  // SetUp does not clear this variable, and a later probe would otherwise wait for input.
  unsetenv("PROBE_ECHO");
}

TEST_F(ChildTest, PcloseCollectsWhateverWayTheChildWasRegistered) {
  const char *argv[] = {"sh", "-c", "exit 5", nullptr};
  // Tries each way of starting with each way of closing, so the flags given to zyl_pclose need not
  // match those of the start.
  for (int started : {0, W}) {
    for (int closed : {0, W}) {
      SCOPED_TRACE(std::to_string(started) + "/" + std::to_string(closed));
      ChildProcessRecord child;
      ASSERT_GT(zyl_popen(argv, nullptr, nullptr, &child, started), 0);
      // Gives the child time to end first, so the result must still be there when the close asks
      // for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int code = -1;
      EXPECT_EQ(zyl_pclose(nullptr, nullptr, &child, &code, closed), 0);
      EXPECT_EQ(code, 5);
    }
  }
  EXPECT_EQ(zombieChildren(), 0);
}

TEST_F(ChildTest, ExecPcmdReadsTheOutputAndFailsForAMissingProgram) {
  qor::test::TraceCapture trace;
  const char *argv[] = {"sh", "-c", "echo first; echo second >&2; exit 2", nullptr};
  ChildProcessRecord child;
  FILE *stream = exec_pcmd(argv, &child, W);
  ASSERT_NE(stream, nullptr);
  char line[64];
  std::string text;
  while (fgets(line, sizeof line, stream) != nullptr) text += line;
  int code = -1;
  EXPECT_EQ(close_pcmd(stream, &child, &code, W), 0);
  EXPECT_EQ(code, 2);
  // The second line was written to standard error, so the stream carries both outputs of the
  // child.
  EXPECT_EQ(text, "first\nsecond\n");

  const char *missing[] = {"no-such-program-anywhere", nullptr};
  stream = exec_pcmd(missing, &child, W);
  ASSERT_NE(stream, nullptr) << "the start succeeds; the exec fails in the child";
  EXPECT_EQ(fgets(line, sizeof line, stream), nullptr);
  EXPECT_EQ(close_pcmd(stream, &child, &code, W), 0);
  EXPECT_EQ(code, 9);
  EXPECT_TRUE(trace.saw("zyl_popen: Error while calling execvp, file == %s"));
}

// --- process helpers -----------------------------------------------------------------------

TEST_F(ChildTest, StopCheckAndReadTheArgumentsOfAProcess) {
  const char *argv[] = {"sleep", "30", nullptr};
  ChildProcessRecord child;
  pid_t pid = zyl_popen(argv, nullptr, nullptr, &child, W);
  ASSERT_GT(pid, 0);
  char text[128];
  // Right after the start the child may still show this program's arguments, so the text is polled
  // until the exec has taken effect.
  ASSERT_TRUE(eventually([&] {
    return zyl_get_process_cmdline(pid, text, sizeof text) > 0 && strcmp(text, "sleep 30") == 0;
  }));
  // The text has 8 characters; size 8 leaves no room for the NUL, while size 9 just fits.
  EXPECT_EQ(zyl_get_process_cmdline(pid, text, 8), -1) << "does not fit";
  EXPECT_EQ(zyl_get_process_cmdline(pid, text, 9), 8);
  EXPECT_EQ(zyl_check_process(pid), 0);
  EXPECT_EQ(zyl_stop_process(pid), 0);
  int code = -1;
  zyl_pclose(nullptr, nullptr, &child, &code, W);
  EXPECT_EQ(code, SIGTERM);
  EXPECT_EQ(child.signaled, 1);
  // Once the child has been collected its number no longer names a process. Before that, even an
  // ended child would still be found.
  EXPECT_EQ(zyl_check_process(pid), -1);
  EXPECT_EQ(zyl_stop_process(pid), -1);
  EXPECT_EQ(zyl_get_process_cmdline(pid, text, sizeof text), -1);
}

TEST(ProcessHelpers, DescriptorSweepKeepsOnlyStandardInput) {
  // The sweep would close the test program's own files, so it runs in a forked copy.
  pid_t pid = fork();
  if (pid == 0) {
    open("/dev/null", O_RDONLY);
    open("/dev/null", O_RDONLY);
    int rc = close_open_descriptors();
    int remaining = 0;
    for (int fd = 0; fd < 4096; ++fd)
      if (fcntl(fd, F_GETFD) >= 0) ++remaining;
    // Leaves without running exit handlers or flushing buffers inherited from the test program;
    // the result travels in the exit status.
    _exit(rc == 0 && remaining == 1 && fcntl(0, F_GETFD) >= 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ProcessHelpers, SeedHoldsTimeAndHostName) {
  unsigned char seed[ZYL_SEED_SIZE];
  // A known fill pattern, so bytes that the function fails to write do not pass for valid zeros.
  memset(seed, 0xAA, sizeof seed);
  EXPECT_EQ(fillRandomData(seed), 0);
  char host[ZYL_SEED_HOST_SIZE];
  gethostname(host, sizeof host);
  EXPECT_STREQ(reinterpret_cast<char *>(seed + 8), host);
  int32_t seconds;
  memcpy(&seconds, seed, 4);
  // Allows a few seconds between filling the seed and reading the clock again.
  EXPECT_NEAR(seconds, static_cast<int32_t>(time(nullptr)), 5);
}

}  // namespace
