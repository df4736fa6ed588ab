// The service registration: the start script as the command interpreter runs it, its run-level
// links, and the start and stop of a program by its exit codes.
#include "agent/main/service_control.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

// Checks the service registration by the files it leaves and the processes it starts. setAsService
// writes a start script and its links below a temporary system root; the tests compare the
// script's text and run it with sh. In place of the agent stands a small shell program that
// appends its arguments to calls_ and ends with an exit code the test chose. The same program
// shows how startService and stopService translate exit codes. A test that needs it must call
// program() before registering or starting anything.
mode_t modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string linkOf(const std::string &path) {
  // readlink adds no terminating zero, so the string is built from the returned length. A path
  // that is missing or no link gives an empty string.
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

// The exit status of sh running the text's words; -1 when it did not end normally.
int shell(const std::string &command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zyl_system_init(), 0);
    dir_ = qor::test::root() + "/opt/agent/";
    calls_ = qor::test::root() + "/calls.txt";
    // The registration does not make these directories itself: the tests that remove one of them
    // expect it to fail.
    for (const char *d : {"/etc/init.d", "/etc/rc0.d", "/etc/rc1.d", "/etc/rc2.d"})
      qor::test::makeDirs(qor::sysrootPath(d));
  }
  void TearDown() override { zyl_system_shutdown(); }
  // A stand-in agent program that records its arguments and exits with code.
  void program(int code) {
    // Appending keeps one line per call, so the file shows the calls in order as well as their
    // arguments.
    writeFile(dir_ + "qoragent", "#!/bin/sh\necho \"$*\" >> '" + calls_ + "'\nexit " +
                                     std::to_string(code) + "\n");
    // Wider than the final mode on purpose of the check: setAsService has to narrow it to 0700.
    chmod((dir_ + "qoragent").c_str(), 0755);
  }
  std::string script() { return qor::sysrootPath("/etc/init.d/qor"); }
  std::string dir_, calls_;
};

TEST_F(ServiceTest, TheScriptStartsStopsAndReloadsTheProgramOfTheDirectory) {
  program(0);
  ASSERT_EQ(setAsService("qoragent", dir_.c_str()), 1);
  EXPECT_EQ(modeOf(script()), 0700u);
  EXPECT_EQ(modeOf(dir_ + "qoragent"), 0700u);
  std::string text = readFile(script());
  // Eleven characters are the nine of "#!/bin/sh" and two newlines.
  EXPECT_EQ(text.compare(0, 11, "#!/bin/sh\n\n"), 0);
  EXPECT_NE(text.find("PATH=/usr:/usr/bin:/sbin:/usr/sbin:/bin:" + dir_ + "; export PATH\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("\t " + dir_ + "qoragent -g 1>&0 2>&0\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t ps -ef | egrep 'qoragent -g$|qoragent$' >/dev/null 2>&1\n"),
            std::string::npos);
  // With -n the shell only parses the script and runs none of it.
  EXPECT_EQ(shell("sh -n '" + script() + "'"), 0) << "the interpreter reads it";
  // The start line sends output and errors to descriptor 0, so standard input is /dev/null here
  // rather than whatever the test was given. The program's record is not affected, because it goes
  // to calls_ by name.
  EXPECT_EQ(shell("sh '" + script() + "' start </dev/null"), 0);
  EXPECT_EQ(shell("sh '" + script() + "' reload"), 0);
  EXPECT_EQ(shell("sh '" + script() + "' capture"), 0);
  // An unknown word reaches the usage branch, which does not call the program; the list of calls
  // below therefore has no line for it.
  EXPECT_EQ(shell("sh '" + script() + "' other >/dev/null"), 1);
  EXPECT_EQ(readFile(calls_), "-g\n-reload\n-capture\n");
  program(6);  // not running: the stop ends at once
  EXPECT_EQ(shell("sh '" + script() + "' stop"), 1);
  // The script's check after the start turns any exit code other than 0 into 1.
  program(1);
  EXPECT_EQ(shell("sh '" + script() + "' start </dev/null"), 1);
}

TEST_F(ServiceTest, LinksAreMadeOnceAndRemoved) {
  program(0);
  ASSERT_EQ(setAsService("qoragent", dir_.c_str()), 1);
  for (const char *link : {"/etc/rc0.d/K01qor", "/etc/rc1.d/K01qor", "/etc/rc2.d/S01qor"})
    EXPECT_EQ(linkOf(qor::sysrootPath(link)), script()) << link;
  qor::test::TraceCapture trace;
  EXPECT_EQ(makeLinks(), 1) << "present links are left alone";
  EXPECT_EQ(installService(), 1);
  EXPECT_EQ(removeService(), 1);
  EXPECT_NE(access(qor::sysrootPath("/etc/rc2.d/S01qor").c_str(), F_OK), 0);
  EXPECT_EQ(removeLinks(), 1) << "nothing left to remove";
  // rmdir takes only an empty directory, so the links must be gone by now. makeLinks then gets
  // past rc0.d, fails at rc1.d and does not undo the link already made.
  rmdir(qor::sysrootPath("/etc/rc1.d").c_str());
  EXPECT_EQ(makeLinks(), 0) << "a run-level directory is missing";
  EXPECT_EQ(linkOf(qor::sysrootPath("/etc/rc0.d/K01qor")), script()) << "made before the failure";
}

TEST_F(ServiceTest, AScriptThatCannotBeWrittenOrWouldRunOddCharactersIsRefused) {
  program(0);
  // The script holds the directory without quotes, in PATH and in its command lines, so a space,
  // $( ), a semicolon or a backquote would be read by the shell as syntax. Such a name has to be
  // refused before the script is created.
  for (const char *dir : {"/opt/a b/", "/opt/$(reboot)/", "/opt/a;b/", "/opt/`x`/"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(setAsService("qoragent", dir), 0);
    EXPECT_NE(access(script().c_str(), F_OK), 0);
  }
  rmdir(qor::sysrootPath("/etc/init.d").c_str());
  qor::test::TraceCapture trace;
  EXPECT_EQ(setAsService("qoragent", dir_.c_str()), 0);
  EXPECT_TRUE(trace.saw("Cannot create auto startup file."));
}

TEST_F(ServiceTest, StartAndStopReadTheProgramsExitCode) {
  // For a start, 0 and 12 become 0, 58 becomes 3, 60 stays 60 and the remaining codes become 2.
  // For a stop, 5 and 6 become 0 and the others 2.
  struct Case {
    int code;
    int start;
    int stop;
  } cases[] = {{0, 0, 2}, {12, 0, 2}, {58, 3, 2}, {60, 60, 2}, {5, 2, 0}, {6, 2, 0}, {1, 2, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    program(c.code);
    // Removed each round, because the program appends; the file then holds just this round's start
    // and stop.
    unlink(calls_.c_str());
    EXPECT_EQ(startService(dir_.c_str()), c.start);
    EXPECT_EQ(stopService(dir_.c_str()), c.stop);
    EXPECT_EQ(readFile(calls_), "-g\n-e\n");
  }
}

TEST_F(ServiceTest, AMissingProgramRunsNothing) {
  EXPECT_EQ(startService(dir_.c_str()), 1);
  EXPECT_EQ(stopService(dir_.c_str()), 1);
  // The path has 132 characters, 130 letters and two slashes, and ends with 2 instead of the 1
  // given for an absent program.
  std::string longDir = "/" + std::string(130, 'd') + "/";
  EXPECT_EQ(startService(longDir.c_str()), 2);
  EXPECT_NE(access(calls_.c_str(), F_OK), 0);
}

TEST_F(ServiceTest, ExecuteRunsTheWordsAndReportsAFailure) {
  qor::test::TraceCapture trace;
  // The result is the reverse of a shell status: 1 when the command exits with 0, and 0 when it
  // fails.
  EXPECT_EQ(zyl_execute("/bin/true", traceLoggers[TRACE_START_STOP], "test"), 1);
  EXPECT_EQ(zyl_execute("/bin/false", traceLoggers[TRACE_START_STOP], "test"), 0);
  EXPECT_TRUE(trace.traced("Error while executing command /bin/false"));
}

// The script as its writes give it, word for word, after the notice between the two rules.
std::string expectedScriptBody(const std::string &p, const std::string &d) {
  // Eleven dots end the wait. The script starts with one and adds one after each sleep of 3
  // seconds, so ten rounds make the 30 seconds its comment names.
  const std::string dots = "\"...........\"";
  // Shared by start, reload and capture. The stop branch has its own handling, since there 6 means
  // that nothing was running.
  const std::string zeroCheck = "\t if [ $? -ne 0 ] ; then\n\t\t exit 1\n\t fi\n\t ;;\n\n";
  // The egrep pattern is tied to the end of the line, so it does not match egrep's own entry in
  // ps, which ends with a '$'. The kill line reduces "qoragent 57 1" to "57 1", keeps it because
  // the parent is 1, and passes on 57.
  return "PATH=/usr:/usr/bin:/sbin:/usr/sbin:/bin:" + d + "; export PATH\n\n" +
         "[ -f " + d + p + " ] || exit 1\n\n" + "case \"$*\" in\n" +
         "'start')\n\t # " + p + " Start Command\n\t " + d + p + " -g 1>&0 2>&0\n" + zeroCheck +
         "'reload')\n\t # " + p + " Reload Command\n\t " + d + p + " -reload\n" + zeroCheck +
         "'stop')\n\t # " + p + " Stop Command\n\t " + d + p + " -e\n\n" +
         "\t # If " + p + " was not running exit now\n" +
         "\t if [ $? -eq 6 ] ; then\n\t\t exit 1\n\t fi\n\n" +
         "\t # Wait until process(es) termination\n" +
         "\t i=\".\"\n" + "\t while [ $i != " + dots + " ]\n" + "\t do\n" +
         "\t\t ps -ef | egrep '" + p + " -g$|" + p + "$' >/dev/null 2>&1\n" +
         "\t\t if [ $? -eq 0 ] ; then\n" + "\t\t\t sleep 3\n" + "\t\t\t i=${i}\".\"\n" +
         "\t\t else\n\t\t\t break\n" + "\t\t fi\n" + "\t done\n\n" +
         "\t # If 30 seconds have elapsed kill process(es) brutally\n" +
         "\t if [ $i = " + dots + " ] ; then\n" +
         "\t\t kill -9 `ps -eo comm,pid,ppid | grep " + p +
         " | tr -s ' ' | cut -d ' ' -f2,3 | grep \" 1$\" | cut -d ' ' -f1` >/dev/null 2>&1\n" +
         "\t fi\n" + "\t ;;\n\n" +
         "'capture')\n\t # " + p + " Capture Command\n\t " + d + p + " -capture\n" + zeroCheck +
         "*)\n" + "\t echo \"Usage: $0 { start | stop | reload | capture}\"\n" + "\t exit 1\n" +
         "\t ;;\n\n" + "esac\nexit 0\n";
}

TEST_F(ServiceTest, TheScriptHoldsEveryBranchWordForWordAndIsWrittenAgainTheSame) {
  program(0);
  ASSERT_EQ(setAsService("qoragent", dir_.c_str()), 1);
  std::string text = readFile(script());
  // The rule is 79 characters and its newline makes 80, so the notice starts at offset 11 + 80 =
  // 91 and the script body 80 characters after the closing rule begins.
  const std::string rule(79, '#');
  ASSERT_EQ(text.compare(0, 11 + 80, "#!/bin/sh\n\n" + rule + "\n"), 0) << text;
  size_t second = text.find(rule + "\n", 11 + 80);
  ASSERT_NE(second, std::string::npos);
  // Moves from line start to line start until the closing rule, looking at the first character of
  // each line.
  for (size_t at = 11 + 80; at < second; at = text.find('\n', at) + 1)
    EXPECT_EQ(text[at], '#') << "the notice is comment lines only";
  EXPECT_EQ(text.substr(second + 80), expectedScriptBody("qoragent", dir_));
  // Written again: the same text, mode and links, nothing doubled.
  ASSERT_EQ(setAsService("qoragent", dir_.c_str()), 1);
  EXPECT_EQ(readFile(script()), text);
  EXPECT_EQ(modeOf(script()), 0700u);
  for (const char *link : {"/etc/rc0.d/K01qor", "/etc/rc1.d/K01qor", "/etc/rc2.d/S01qor"})
    EXPECT_EQ(linkOf(qor::sysrootPath(link)), script()) << link;
}

// The stop branch against a daemon that does not go: in a PID namespace of its own (where the
// script's ps sees only the test's processes and the namespace's first process is 1) and with a
// sleep that returns at once (bound over the system's only inside that namespace), the script
// polls its ten rounds and then kills the remaining process whose parent is 1.
TEST_F(ServiceTest, TheStopBranchKillsADaemonThatOutlastsItsWait) {
  // Creating the namespace needs rights and kernel support that a test machine may lack, so it is
  // tried first with a command that does nothing.
  if (shell("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no PID namespace here";
  // The program opens this FIFO for reading and writing at once. It thus holds a writer itself,
  // and its read neither gets data nor sees an end of file.
  std::string fifo = qor::test::root() + "/never";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // -e answers "stopped" while the daemon (the program without arguments) blocks for ever.
  writeFile(dir_ + "qoragent", "#!/bin/sh\ncase \"$1\" in\n-e) exit 5 ;;\n'') exec 3<>'" + fifo +
                                   "'; read x <&3 ;;\nesac\nexit 0\n");
  ASSERT_EQ(chmod((dir_ + "qoragent").c_str(), 0755), 0);
  ASSERT_EQ(setAsService("qoragent", dir_.c_str()), 1);
  // Ten real sleeps would take 30 seconds, longer than the 20 the driver is allowed.
  std::string fast = qor::test::root() + "/fast-sleep";
  writeFile(fast, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(fast.c_str(), 0755), 0);
  std::string result = qor::test::root() + "/result";
  std::string driver = qor::test::root() + "/driver.sh";
  // The driver is the first process of the namespace, so the daemon it starts has parent 1, as the
  // script's kill requires. It waits until ps shows the program's name before stopping it, and
  // writes the result only after both the stop and the daemon have ended.
  writeFile(driver, "mount --bind '" + fast + "' /usr/bin/sleep || exit 9\n" +
                        "'" + dir_ + "qoragent' &\n" + "daemon=$!\n" +
                        "while ! ps -eo comm | grep -q qoragent; do :; done\n" +
                        "sh '" + script() + "' stop\n" + "stop=$?\n" + "wait $daemon\n" +
                        "echo \"stop=$stop daemon=$?\" > '" + result + "'\n");
  EXPECT_EQ(shell("timeout 20 unshare --pid --fork --mount-proc sh '" + driver + "'"), 0);
  // 137 is 128 plus signal 9. The stop itself gives 0, because after the kill the script runs on
  // to its final exit 0.
  EXPECT_EQ(readFile(result), "stop=0 daemon=137\n") << "killed by signal 9";
}

}  // namespace
