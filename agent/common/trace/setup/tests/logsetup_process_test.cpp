// End-to-end tests of the logging set-up across processes: a daemon and two concurrent
// command-line processes write into one common log tree, rotating with the configured sizes and
// counts, the command-line processes sharing their files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/common/trace/setup/tests/logsetup_support.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"

using logsetuptest::fileSize;
using logsetuptest::occurrences;
using qor::test::readFile;

namespace {

pid_t startWriter(const std::string &mode, const std::string &props, const std::string &common,
                  const std::string &tag, int count) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string n = std::to_string(count);
    execl(ZYL_LOGSETUP_WRITER, ZYL_LOGSETUP_WRITER, mode.c_str(), props.c_str(), common.c_str(),
          tag.c_str(), n.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class LogProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common_ = qor::test::root() + "/common";
    props_ = qor::sysrootPath("/etc/qorlog.properties");
    qor::test::writeFile(props_, logsetuptest::agentProperties(qor::test::uniqueIpcKey()));
    traceDir_ = common_ + "/XEB/logs/agent/trace/";
    messageDir_ = common_ + "/XEB/logs/agent/message/";
  }
  // The whole text of a rotated set: the active file and its backups.
  static std::string setText(const std::string &dir, const std::string &name, int files) {
    std::string text;
    for (int i = 0; i < files; ++i)
      text += readFile(dir + name + (i == 0 ? "" : std::to_string(i)) + ".log");
    return text;
  }
  std::string common_, props_, traceDir_, messageDir_;
};

TEST_F(LogProcessTest, DaemonAndTwoCommandLinesWriteRotateAndShare) {
  pid_t daemon = startWriter("1", props_, common_, "daemon", 600);
  pid_t cliA = startWriter("0", props_, common_, "cliA", 60);
  pid_t cliB = startWriter("0", props_, common_, "cliB", 60);
  ASSERT_EQ(waitFor(daemon), 0);
  ASSERT_EQ(waitFor(cliA), 0);
  ASSERT_EQ(waitFor(cliB), 0);

  // The daemon's trace rotated past its three files: the set holds exactly three, none overfull,
  // the newest records in the active file.
  for (const char *name : {"trace.log", "trace1.log", "trace2.log"}) {
    SCOPED_TRACE(name);
    long size = fileSize(traceDir_ + name);
    EXPECT_GT(size, 0);
    EXPECT_LE(size, 65536 + 4096);
  }
  EXPECT_LT(fileSize(traceDir_ + "trace3.log"), 0);
  EXPECT_NE(readFile(traceDir_ + "trace.log").find("rec-daemon-599-"), std::string::npos);
  EXPECT_EQ(setText(traceDir_, "trace", 3).find("rec-daemon-0-"), std::string::npos);
  EXPECT_EQ(occurrences(readFile(traceDir_ + "error.log"), "err-daemon-"), 60);
  EXPECT_EQ(occurrences(readFile(messageDir_ + "msg.log"), "XEBOL001I msg-daemon-"), 60);
  EXPECT_EQ(readFile(traceDir_ + "trace.log").find("cliA"), std::string::npos);

  // The command-line processes shared one set: every record of both is there exactly once.
  std::string cliTrace = setText(traceDir_, "trace_CLI", 3);
  EXPECT_GT(fileSize(traceDir_ + "trace_CLI1.log"), 0);  // it rotated
  for (const char *tag : {"cliA", "cliB"}) {
    SCOPED_TRACE(tag);
    for (int i = 0; i < 60; ++i)
      EXPECT_EQ(occurrences(cliTrace, "rec-" + std::string(tag) + "-" + std::to_string(i) + "-"), 1)
          << i;
    EXPECT_EQ(occurrences(readFile(traceDir_ + "error_CLI.log"), "err-" + std::string(tag)), 6);
    EXPECT_EQ(occurrences(readFile(messageDir_ + "msg_CLI.log"), "msg-" + std::string(tag)), 6);
  }
  EXPECT_EQ(cliTrace.find("daemon"), std::string::npos);
  EXPECT_LT(fileSize(traceDir_ + "trace_CLI3.log"), 0);
}

TEST_F(LogProcessTest, SetupToolWritesItsInstallTraceWithoutAConfigurationFile) {
  pid_t setup = startWriter("2", "", common_, "setup", 5);
  ASSERT_EQ(waitFor(setup), 0);
  std::string trace = readFile(common_ + "/XEB/logs/install/trace/traceDeployagent.log");
  EXPECT_EQ(occurrences(trace, "rec-setup-"), 5);
  EXPECT_EQ(occurrences(readFile(common_ + "/XEB/logs/install/message/msg.log"), "msg-setup-"), 1);
  EXPECT_LT(fileSize(traceDir_ + "trace.log"), 0);
}

}  // namespace
