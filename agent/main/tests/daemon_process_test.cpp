// Tests of the daemon as a real process in a temporary root: the start report and the lock, a
// second start, the stop by -e and by SIGTERM with the queue saved, the reload on SIGHUP, and
// what the daemon keeps open.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "agent/main/tests/agent_process.h"
#include "platform/kpzkit/testing/kpz_test_support.h"
#include "platform/scanners/testing/scanner_home.h"
#include "platform/server/testing/server_standin.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;

class DaemonTest : public qor::test::AgentProcessTest {
 protected:
  int modeOf(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
};

TEST_F(DaemonTest, StartsReportsHoldsTheLockAndStopsWith20) {
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  EXPECT_NE(messageText().find("XEBOL001I Agent started successfully."), std::string::npos);
  EXPECT_EQ(modeOf(data_ + "/.agentpid.dat"), 0644);
  EXPECT_EQ(readFile(data_ + "/.agentpid.dat"), "");
  EXPECT_EQ(modeOf(data_ + "/clisock"), 0600);
  ASSERT_TRUE(traceShows("Run 1st HW scan after start of the Agent"));

  std::string output;
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_NE(messageText().find("XEBOL003I Agent has been stopped successfully."), std::string::npos);
  EXPECT_EQ(reapDaemon(pid), 20);
  EXPECT_EQ(daemonPid(), 0);
  std::string cmds = readFile(data_ + "/cache/cmds.properties");
  EXPECT_NE(cmds.find("commandQueueCacheStatStatus=1\n"), std::string::npos) << cmds;
  EXPECT_NE(cmds.find("PlugIn.Active=1\n"), std::string::npos);
  EXPECT_TRUE(traceShows("Agent stopped."));
  // Once stopped: -e finds nothing to stop.
  EXPECT_EQ(run({"-e"}), 6);
  EXPECT_NE(messageText().find("XEBOL007W - qoragent is not running and cannot be stopped."),
            std::string::npos);
}

TEST_F(DaemonTest, ASecondStartIsAlreadyRunningEvenAtTheSameMoment) {
  pid_t pid = startDaemon();
  EXPECT_EQ(run({"-g"}), 12);
  EXPECT_NE(messageText().find("XEBOL006W - qoragent is already running."), std::string::npos);
  EXPECT_EQ(daemonPid(), pid);
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);

  // Two starts at once: one daemon, one "already running".
  int results[2] = {-1, -1};
  std::thread a([&] { results[0] = run({"-g"}); });
  std::thread b([&] { results[1] = run({"-g"}); });
  a.join();
  b.join();
  std::sort(results, results + 2);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 12);
  pid = daemonPid();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
  // A daemon that lost the race ended by itself (adopted here when the check of its starter
  // did not see the other yet).
  int status = 0;
  pid_t loser;
  while ((loser = waitpid(-1, &status, WNOHANG)) > 0) EXPECT_EQ(WEXITSTATUS(status), 12);
  EXPECT_EQ(loser, -1);
}

TEST_F(DaemonTest, SigtermStopsItAsMinusEDoes) {
  pid_t pid = startDaemon();
  ASSERT_TRUE(traceShows("Schedule 1st plugin after start of the Agent"));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(reapDaemon(pid), 20);
  EXPECT_NE(readFile(data_ + "/cache/cmds.properties").find("commandQueueCacheStatStatus=1\n"),
            std::string::npos);
  std::string trace = traceText();
  EXPECT_NE(trace.find("Signal SIGTERM received"), std::string::npos);
  EXPECT_NE(trace.find("Agent stopped."), std::string::npos);
}

TEST_F(DaemonTest, SigtermDuringTheFirstHardwareScanEndsTheScannerAndStops) {
  // A scanner that would take a minute holds the main thread in the first scan: the stop ends
  // the scanner instead of waiting for it.
  scanners_->script("zprobhw hang=60\n");
  qor::test::writeFile(data_ + "/scanner_default/qor_hw_config_default.xml", "<config/>");
  pid_t pid = startDaemon();
  ASSERT_TRUE(scanners_->waitForHang(0, 10000));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(reapDaemon(pid, 10000), 20);
  std::vector<qor::test::ScannerCall> calls = scanners_->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(kill(calls[0].pid, 0), -1) << "the scanner outlived the daemon";
  EXPECT_NE(readFile(data_ + "/cache/cmds.properties").find("commandQueueCacheStatStatus=1\n"),
            std::string::npos);
  std::string trace = traceText();
  EXPECT_NE(trace.find("The hardware scan has failed."), std::string::npos);
  EXPECT_NE(trace.find("Agent stopped."), std::string::npos);
}

TEST_F(DaemonTest, SighupReloadsAChangedConfigurationAndSurvivesAnInvalidOne) {
  pid_t pid = startDaemon();
  // At level MIN a request leaves no entry trace; after the reload at MAX it does.
  EXPECT_EQ(run({"-dump_cmds"}), 0);
  ASSERT_TRUE(traceShows("Schedule 1st plugin"));
  EXPECT_EQ(traceText().find("handleCLIRequest : entry"), std::string::npos);
  writeConfig({{"trace_level", "MAX"}});
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_TRUE(traceShows("Signal SIGHUP received"));
  EXPECT_EQ(run({"-dump_cmds"}), 0);
  EXPECT_TRUE(traceShows("handleCLIRequest : entry"));

  // An invalid file: the reload fails, the daemon goes on with what it has.
  writeConfig({{"trace_level", "LOUD"}});
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  EXPECT_TRUE(traceShows("ERROR - reload_configuration_file: reloading the configuration file."));
  writeConfig({{"trace_level", "MAX"}});
  EXPECT_EQ(run({"-dump_cmds"}), 0);
  EXPECT_EQ(daemonPid(), pid);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(reapDaemon(pid), 20);
}

TEST_F(DaemonTest, ASignalThatCameDuringTheStartIsHandledOnceTheListenerRuns) {
  // A registered queue pings the server while the daemon starts; the ping's answer comes late.
  qor::test::ServerStandIn server(R"({"exchanges": [{"match": {"service": 1},
      "reply": {"control": "0,0,0:OK", "delay_ms": 1000}}],
      "default": {"reply": {"control": "0,0,0:OK"}}})");
  writeConfig({{"port", std::to_string(server.port())}});
  pid_t pid = startDaemon();
  EXPECT_EQ(run({"-e"}), 5);
  ASSERT_EQ(reapDaemon(pid), 20);
  std::string cmds = readFile(data_ + "/cache/cmds.properties");
  size_t at = cmds.find("commandQueueCacheStatStatus=1\n");
  ASSERT_NE(at, std::string::npos);
  cmds.replace(at, strlen("commandQueueCacheStatStatus=1"), "commandQueueCacheStatStatus=2");
  qor::test::writeFile(data_ + "/cache/cmds.properties", cmds);

  size_t asked = server.requestCount();
  int started = -1;
  std::thread starter([&] { started = run({"-g"}); });
  // The signal comes while every thread still blocks it: it waits for the listener.
  bool pinged = server.waitForRequests(asked + 1, 10000);
  pid = daemonPid();
  if (pinged && pid > 0) {
    EXPECT_EQ(kill(pid, SIGHUP), 0);
  }
  starter.join();
  ASSERT_TRUE(pinged);
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(traceShows("Signal SIGHUP received"));
  EXPECT_EQ(daemonPid(), pid) << "the daemon died of the signal";
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
}

TEST_F(DaemonTest, KeepsNoStartPipeAndLeavesNothingBehind) {
  pid_t pid = startDaemon();
  ASSERT_TRUE(traceShows("Schedule 1st plugin"));
  std::vector<std::string> files = openFiles(pid);
  ASSERT_FALSE(files.empty());
  // The start pipe was descriptor 0: it is /dev/null now.
  EXPECT_EQ(files[0], "0 /dev/null");
  for (const std::string &f : files) EXPECT_EQ(f.find(qor::test::root() + "/etc"), std::string::npos) << f;
  // Requests leave nothing open behind them.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run({"-dump_cmds"}), 0);
  // (A cache being rewritten at the moment holds its directory and temporary file open.)
  auto lasting = [this](std::vector<std::string> list) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::string &f) {
                                return f.find(data_ + "/cache") != std::string::npos;
                              }),
               list.end());
    return list;
  };
  // The daemon closes a request's connection just after writing the answer, so the client can
  // have read it and ended before that: the list is compared again until it settles.
  std::vector<std::string> now = lasting(openFiles(pid));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (now != lasting(files) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = lasting(openFiles(pid));
  }
  EXPECT_EQ(now, lasting(files));
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child of the daemon's left for us
}

// The processor time the process has used so far, in clock ticks.
long cpuTicks(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  std::istringstream fields(stat.substr(at + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST_F(DaemonTest, NoDescriptorLeftToAcceptWithPausesAndServesTheRequestLater) {
  pid_t pid = startDaemon();
  ASSERT_TRUE(traceShows("Schedule 1st plugin"));
  // The daemon may open no new descriptor beyond the standard three: a client's connection
  // waits in the backlog. (A descriptor closed meanwhile leaves no room either.)
  std::vector<std::string> files = openFiles(pid);
  ASSERT_GE(files.size(), 3u);
  ASSERT_EQ(files[2].rfind("2 ", 0), 0u);
  struct rlimit before, exhausted;
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
  exhausted = {3, before.rlim_max};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &exhausted, nullptr), 0);
  int rc = -1;
  std::thread client([&] { rc = run({"-dump_cmds"}); });
  bool refused = traceShows("failure on the accept CLI channel errno  24");
  EXPECT_TRUE(refused);
  if (refused) {
    // It waits for a descriptor instead of trying again at full speed.
    long start = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(cpuTicks(pid) - start, sysconf(_SC_CLK_TCK) / 10);
  }
  EXPECT_EQ(prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);
  client.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
}

TEST_F(DaemonTest, AStaleSocketFileIsReplaced) {
  qor::test::makeDirs(data_);
  qor::test::writeFile(data_ + "/clisock", "left over");
  pid_t pid = startDaemon();
  EXPECT_EQ(modeOf(data_ + "/clisock"), 0600);
  EXPECT_EQ(run({"-dump_cmds"}), 0);
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
}

TEST_F(DaemonTest, ADataDirectoryTooLongForTheSocketIsRefused) {
  std::string longDir = data_ + "/" + std::string(120, 'd');
  writeConfig({{"agent_base_data_dir", longDir}});
  EXPECT_EQ(run({"-g"}), 2);
  EXPECT_NE(traceText().find("is longer than the 107 characters a socket address holds"),
            std::string::npos);
  EXPECT_EQ(daemonPid(), 0);
  // The command line does not try a cut name either.
  EXPECT_EQ(run({"-dump_cmds"}), 4);
}

TEST_F(DaemonTest, AClientOfAnotherUserIsRefused) {
  pid_t pid = startDaemon();
  // Even with the socket opened up by mistake, the daemon checks who calls.
  for (std::string dir = data_; dir.size() > 1; dir = dir.substr(0, dir.rfind('/')))
    chmod(dir.c_str(), 0755);
  chmod((data_ + "/clisock").c_str(), 0666);
  std::string client =
      "import socket,struct,sys\n"
      "s=socket.socket(socket.AF_UNIX)\n"
      "s.connect(sys.argv[1])\n"
      "s.sendall(struct.pack('ii',21,0)+b'\\0'*5120)\n"
      "print(struct.unpack('i',s.recv(4))[0])\n";
  std::string output;
  EXPECT_EQ(kpz::test::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            "/usr/bin/python3", "-c", client, data_ + "/clisock"},
                           &output),
            0)
      << output;
  EXPECT_EQ(output, "4\n");
  EXPECT_TRUE(traceShows("request of user 65534"));
  EXPECT_EQ(run({"-dump_cmds"}), 0);  // root is served
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
}

TEST_F(DaemonTest, TheDaemonGetsTheToolkitFirstAndNoRelativeLibraryPath) {
  setenv("LD_LIBRARY_PATH", ":relative/lib::/usr/lib/extra:.", 1);
  pid_t pid = startDaemon();
  unsetenv("LD_LIBRARY_PATH");
  ASSERT_GT(pid, 0);
  std::string environ = readFile("/proc/" + std::to_string(pid) + "/environ");
  std::string expected = "LD_LIBRARY_PATH=" + base_ + "/kpzkit/lib:/usr/lib/extra";
  EXPECT_NE(environ.find(expected + '\0'), std::string::npos) << environ;
  // Started by absolute path, without arguments.
  EXPECT_EQ(readFile("/proc/" + std::to_string(pid) + "/cmdline"),
            std::string(QOR_TEST_AGENT_PROGRAM) + '\0');
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
}

TEST_F(DaemonTest, ADaemonThatDiesBeforeItsReportIsAFailedStart) {
  // The prerequisite script runs in the daemon before its report: it kills the daemon.
  writeConfig({{"security_level", "1"}});
  unlink((base_ + "/kpzkit").c_str());
  qor::test::writeFile(base_ + "/kpzkit/private_checkinstall", "#!/bin/sh\nkill -9 $PPID\n");
  chmod((base_ + "/kpzkit/private_checkinstall").c_str(), 0755);
  EXPECT_EQ(run({"-g"}), 2);
  EXPECT_NE(messageText().find("XEBOL016E"), std::string::npos);
  int status;
  while (waitpid(-1, &status, 0) > 0) {
  }
}

}  // namespace
