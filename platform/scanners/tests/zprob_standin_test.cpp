// The scanner-program stand-in on its own: its input checks and exit statuses, byte-stable
// results that a real gzip reads, the use state, the script's rules and the call log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/scanners/testing/scanner_home.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

int exitOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The output of a shell command (real peers: gzip).
std::string commandOutput(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

class ScannerStandInTest : public testing::Test {
 protected:
  void SetUp() override {
    writeFile(config_, "<config kind=\"hw\"/>\n");
    // The archive bytes form a string of their own because a hex escape takes in the hex digits
    // after it: \x04 joined to "catalogue" would swallow the c and the a.
    writeFile(catalog_, std::string("PK\x03\x04", 4) + "catalogue");
    writeFile(list_, catalog_ + "\n");
  }
  ScannerHome home_;
  // Members are initialised in the order they are declared, and the paths below are built from
  // this one, so it has to stay above them.
  std::string data_ = root() + "/var/scanner";
  std::string config_ = data_ + "/qor_hw_config_default.xml";
  std::string catalog_ = data_ + "/Solaris/catalog_3.2.zip";
  std::string list_ = data_ + "/catalog_files.txt";
  std::string out_ = data_ + "/qor_hw_output.gz";
};

TEST_F(ScannerStandInTest, HardwareResultIsByteStableGzipWithThisHostsFacts) {
  ASSERT_EQ(exitOf(home_.run("zprobhw", {"-zip", "-c", config_, "-o", out_})), 0);
  std::string first = readFile(out_);
  ASSERT_EQ(exitOf(home_.run("zprobhw", {"-zip", "-c", config_, "-o", out_})), 0);
  EXPECT_EQ(readFile(out_), first);
  EXPECT_EQ(first.substr(0, 2), "\x1f\x8b");
  std::string xml = commandOutput("gzip -dc '" + out_ + "'");
  EXPECT_NE(xml.find("<scan kind=\"hardware\" program=\"zprobhw\">"), std::string::npos) << xml;
  std::string release = readFile("/etc/os-release");
  size_t at = release.find("PRETTY_NAME=\"");
  ASSERT_NE(at, std::string::npos);
  // PRETTY_NAME=" is 13 characters long, so the value starts at at + 13 and runs to the next
  // quote.
  std::string pretty = release.substr(at + 13, release.find('"', at + 13) - at - 13);
  EXPECT_NE(xml.find("name=\"" + pretty + "\""), std::string::npos) << xml;

  // A rule with only a variant sets no ending, so the normal work runs and the result gains a
  // variant element.
  home_.script("zprobhw variant=second\n");
  ASSERT_EQ(exitOf(home_.run("zprobhw", {"-c", config_, "-zip", "-o", out_})), 0);
  EXPECT_NE(readFile(out_), first);
  home_.script("");
  // The path stays the same; the result changes because configLine puts the file's size and
  // checksum into it.
  writeFile(config_, "<config kind=\"hw\" version=\"2\"/>\n");
  ASSERT_EQ(exitOf(home_.run("zprobhw", {"-zip", "-c", config_, "-o", out_})), 0);
  EXPECT_NE(readFile(out_), first) << "a new configuration gives a new result";
}

TEST_F(ScannerStandInTest, SoftwareResultListsCataloguesAndPackages) {
  std::string warnings = data_ + "/warnings_sw.xml";
  ASSERT_EQ(exitOf(home_.run("zprobsw",
                             {"-zip", "-c", config_, "-g", list_, "-e", warnings, "-o", out_})),
            0);
  std::string xml = commandOutput("gzip -dc '" + out_ + "'");
  EXPECT_NE(xml.find("<catalog file=\"" + catalog_ + "\"/>"), std::string::npos);
  // Package facts come from the dpkg database, so this holds only on a host that has one.
  EXPECT_NE(xml.find("<package name=\"dpkg\""), std::string::npos);
  EXPECT_NE(readFile(warnings).find("<warnings/>"), std::string::npos);
}

TEST_F(ScannerStandInTest, InputsAreCheckedAsARealScannerWould) {
  std::string empty = data_ + "/empty.xml", text = data_ + "/text.xml";
  std::string badList = data_ + "/bad_list.txt", noList = data_ + "/none.txt";
  writeFile(empty, " \n");
  writeFile(text, "not xml");
  writeFile(badList, data_ + "/Solaris/missing.zip\n");
  // Blank lines are skipped, so this list names no catalogue and gives 3, whereas a list that
  // cannot be read at all gives 1.
  writeFile(data_ + "/emptylist.txt", "\n");
  struct Case {
    const char *program;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"zprobhw", {"-zip", "-c", data_ + "/none.xml", "-o", out_}, 2},
      {"zprobhw", {"-zip", "-c", empty, "-o", out_}, 2},
      {"zprobhw", {"-zip", "-c", text, "-o", out_}, 2},
      {"zprobhw", {"-zip", "-c", config_}, 1},
      {"zprobhw", {"-zip", "-c", config_, "-o"}, 1},
      {"zprobhw", {"-zip", "-zip", "-c", config_, "-o", out_}, 1},
      {"zprobhw", {"-x", "-c", config_, "-o", out_}, 1},
      {"zprobsw", {"-zip", "-c", config_, "-o", out_}, 1},
      {"zprobsw", {"-zip", "-c", config_, "-g", noList, "-o", out_}, 1},
      {"zprobsw", {"-zip", "-c", config_, "-g", badList, "-o", out_}, 3},
      {"zprobsw", {"-zip", "-c", config_, "-g", data_ + "/emptylist.txt", "-o", out_}, 3},
      {"zprobsw", {"-zip", "-c", text, "-g", list_, "-o", out_}, 2},
      {"zprobuse", {"setup", "-i", config_, "-id", "9901-Q59"}, 1},
      {"zprobuse", {"setup", "-i", text, "-id", "9901-Q58"}, 2},
      {"zprobuse", {"setup", "-zip", "-i", config_, "-id", "9901-Q58"}, 1},
      {"zprobuse", {"inventory", "-id", "9901-Q58"}, 1},
      {"zprobcfg", {"-disable", "all"}, 0},
      {"zprobcfg", {"-shutdown", "all", "-timeout", "60", "-force"}, 0},
      {"zprobcfg", {"-shutdown", "all", "-timeout", "120"}, 0},
      {"zprobcfg", {"-shutdown", "all"}, 1},
      {"zprobcfg", {"-s", "common_trace_path", root() + "/logs"}, 0},
      {"zprobfs", {"-shutdown"}, 0},
  };
  for (const Case &c : cases) {
    std::string joined;
    for (const std::string &a : c.args) joined += " " + a;
    SCOPED_TRACE(std::string(c.program) + joined);
    EXPECT_EQ(exitOf(home_.run(c.program, c.args)), c.status);
  }
}

TEST_F(ScannerStandInTest, UseStateFollowsSetupSnapshotReportAndReset) {
  std::string use = data_ + "/qor_use_output.gz";
  auto run = [&](const std::vector<std::string> &args) {
    return exitOf(home_.run("zprobuse", args));
  };
  EXPECT_EQ(run({"snapshot", "-id", "9901-Q58"}), 51);
  EXPECT_EQ(run({"report", "-zip", "-o", use, "-id", "9901-Q58"}), 51);
  EXPECT_EQ(run({"setup", "-i", config_, "-id", "9901-Q58"}), 0);
  EXPECT_EQ(run({"snapshot", "-id", "9901-Q58"}), 0);
  EXPECT_EQ(run({"report", "-zip", "-o", use, "-id", "9901-Q58"}), 0);
  EXPECT_NE(commandOutput("gzip -dc '" + use + "'").find("snapshots=\"1\""), std::string::npos);
  EXPECT_EQ(exitOf(home_.run("zprobfs", {"-reset"})), 0);
  EXPECT_EQ(run({"snapshot", "-id", "9901-Q58"}), 51);
}

TEST_F(ScannerStandInTest, ScriptRulesTakeTurnsAndEndAsTold) {
  home_.script(
      "# comment\nzprobhw exit=2 times=1\nzprobhw partial=10 exit=9 times=1\n"
      "zprobuse:snapshot signal=9\n");
  std::vector<std::string> hw = {"-zip", "-c", config_, "-o", out_};
  EXPECT_EQ(exitOf(home_.run("zprobhw", hw)), 2);
  EXPECT_EQ(exitOf(home_.run("zprobhw", hw)), 9);
  EXPECT_EQ(readFile(out_).size(), 10u);
  EXPECT_EQ(exitOf(home_.run("zprobhw", hw)), 0);
  EXPECT_GT(readFile(out_).size(), 10u);
  int status = home_.run("zprobuse", {"snapshot", "-id", "9901-Q58"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), 9);
  std::vector<ScannerCall> calls = home_.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].end, "exit=2");
  EXPECT_EQ(calls[1].end, "exit=9");
  EXPECT_EQ(calls[3].end, "signal=9");
}

TEST_F(ScannerStandInTest, AHangEndsByItsTimeLimitOrWhenTheCallerIsGone) {
  home_.script("zprobhw hang=1 times=1\nzprobhw hang=30\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exitOf(home_.run("zprobhw", {"-c", config_, "-o", out_})), 9);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // A caller that goes away leaves the hanging program to end by itself at once.
  pid_t caller = fork();
  // The test process has to live on, so a child plays the caller: it starts the program as its own
  // child, waits for the hang and exits.
  if (caller == 0) {
    std::string program = home_.program("zprobhw");
    if (fork() == 0) {
      execl(program.c_str(), program.c_str(), "-c", config_.c_str(), "-o", out_.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    // _exit keeps the forked copy from running the test program's exit handlers. The status tells
    // the test whether the hang was seen.
    _exit(home_.waitForHang(1) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(caller, &status, 0), caller);
  ASSERT_EQ(exitOf(status), 0);
  // The program is a grandchild, so waitpid cannot collect it and the log is polled instead. Five
  // seconds is well under the rule's 30, so the end has to come from the lost parent.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (home_.calls()[1].end.empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(home_.calls()[1].end, "parent-gone");
}

TEST_F(ScannerStandInTest, CallLogHoldsArgvDirectoryEnvironmentAndDescriptors) {
  int extra = open("/dev/null", O_RDONLY);  // inherited on purpose: the log must show it
  ASSERT_GE(extra, 3);
  // The tab has to be escaped in the log, where each variable takes one line, and come back as a
  // tab when the log is read.
  setenv("ZPROB_TEST_VALUE", "a\tb", 1);
  ASSERT_EQ(exitOf(home_.run("zprobfs", {"-reset", "two words"}, data_)), 0);
  close(extra);
  std::vector<ScannerCall> calls = home_.calls();
  ASSERT_EQ(calls.size(), 1u);
  const ScannerCall &c = calls[0];
  EXPECT_EQ(c.program, "zprobfs");
  EXPECT_EQ(c.argv, (std::vector<std::string>{home_.program("zprobfs"), "-reset", "two words"}));
  EXPECT_EQ(c.cwd, data_);
  EXPECT_EQ(c.envValue("ZPROB_TEST_VALUE"), "a\tb");
  bool sawExtra = false;
  // Descriptor numbers survive fork and exec, so the number has to match as well as the target.
  for (const auto &fd : c.fds) sawExtra |= fd.first == extra && fd.second == "/dev/null";
  EXPECT_TRUE(sawExtra);
  EXPECT_EQ(c.exitCode(), 0);
}

}  // namespace
}  // namespace qor::test
