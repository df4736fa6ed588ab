// The service registration: the start script as the command interpreter runs it, its run-level
// links, and the start and stop of a program by its exit codes.
#include "agent/main/service_control.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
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

mode_t modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string linkOf(const std::string &path) {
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
    for (const char *d : {"/etc/init.d", "/etc/rc0.d", "/etc/rc1.d", "/etc/rc2.d"})
      qor::test::makeDirs(qor::sysrootPath(d));
  }
  void TearDown() override { zyl_system_shutdown(); }
  // A stand-in agent program that records its arguments and exits with code.
  void program(int code) {
    writeFile(dir_ + "qoragent", "#!/bin/sh\necho \"$*\" >> '" + calls_ + "'\nexit " +
                                     std::to_string(code) + "\n");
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
  EXPECT_EQ(text.compare(0, 11, "#!/bin/sh\n\n"), 0);
  EXPECT_NE(text.find("PATH=/usr:/usr/bin:/sbin:/usr/sbin:/bin:" + dir_ + "; export PATH\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("\t " + dir_ + "qoragent -g 1>&0 2>&0\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t ps -ef | egrep 'qoragent -g$|qoragent$' >/dev/null 2>&1\n"),
            std::string::npos);
  EXPECT_EQ(shell("sh -n '" + script() + "'"), 0) << "the interpreter reads it";
  EXPECT_EQ(shell("sh '" + script() + "' start </dev/null"), 0);
  EXPECT_EQ(shell("sh '" + script() + "' reload"), 0);
  EXPECT_EQ(shell("sh '" + script() + "' capture"), 0);
  EXPECT_EQ(shell("sh '" + script() + "' other >/dev/null"), 1);
  EXPECT_EQ(readFile(calls_), "-g\n-reload\n-capture\n");
  program(6);  // not running: the stop ends at once
  EXPECT_EQ(shell("sh '" + script() + "' stop"), 1);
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
  rmdir(qor::sysrootPath("/etc/rc1.d").c_str());
  EXPECT_EQ(makeLinks(), 0) << "a run-level directory is missing";
  EXPECT_EQ(linkOf(qor::sysrootPath("/etc/rc0.d/K01qor")), script()) << "made before the failure";
}

TEST_F(ServiceTest, AScriptThatCannotBeWrittenOrWouldRunOddCharactersIsRefused) {
  program(0);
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
  struct Case {
    int code;
    int start;
    int stop;
  } cases[] = {{0, 0, 2}, {12, 0, 2}, {58, 3, 2}, {60, 60, 2}, {5, 2, 0}, {6, 2, 0}, {1, 2, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    program(c.code);
    unlink(calls_.c_str());
    EXPECT_EQ(startService(dir_.c_str()), c.start);
    EXPECT_EQ(stopService(dir_.c_str()), c.stop);
    EXPECT_EQ(readFile(calls_), "-g\n-e\n");
  }
}

TEST_F(ServiceTest, AMissingProgramRunsNothing) {
  EXPECT_EQ(startService(dir_.c_str()), 1);
  EXPECT_EQ(stopService(dir_.c_str()), 1);
  std::string longDir = "/" + std::string(130, 'd') + "/";
  EXPECT_EQ(startService(longDir.c_str()), 2);
  EXPECT_NE(access(calls_.c_str(), F_OK), 0);
}

TEST_F(ServiceTest, ExecuteRunsTheWordsAndReportsAFailure) {
  qor::test::TraceCapture trace;
  EXPECT_EQ(zyl_execute("/bin/true", traceLoggers[TRACE_START_STOP], "test"), 1);
  EXPECT_EQ(zyl_execute("/bin/false", traceLoggers[TRACE_START_STOP], "test"), 0);
  EXPECT_TRUE(trace.traced("Error while executing command /bin/false"));
}

}  // namespace
