// qorsetup with the real scanner-package installer and the real agent: the test package
// installed for the agent's product id, the daemon started and registering with the server
// stand-in of the response file, and an upgrade run over that installation that stops the
// running daemon and starts the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "agent/common/trace/setup/tests/logsetup_support.h"
#include "agent/main/tests/agent_process.h"
#include "platform/server/testing/server_standin.h"

#include "agent/install/tests/qorsetup_fixture.h"
#include "scanner/installer/testing/test_package.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using setuptest::ProgramRun;
using setuptest::QorsetupTest;

class ChainTest : public QorsetupTest {
 protected:
  void SetUp() override {
    QorsetupTest::SetUp();
    std::string oxa = installDir_ + "utilities/oxa/";
    unlink((oxa + "zoxainst").c_str());
    ASSERT_EQ(symlink(ZOXAINST_PATH, (oxa + "zoxainst").c_str()), 0);
    qor::test::writeFile(oxa + "oxa.qbk", oxa::test::zipBytes(oxa::test::standardPackage(1)));
    qor::test::makeDirs(at("/standins"));
    setenv("OXA_STANDIN_DIR", at("/standins").c_str(), 1);
  }
};

TEST_F(ChainTest, TheScannerPackageIsInstalledForTheAgentAndAnUpgradeRunsOverIt) {
  ProgramRun run = setup({installDir_});
  ASSERT_EQ(run.status, 0) << run.out;
  std::string registry = readFile(at("/etc/oxa/oxa.ini"));
  EXPECT_NE(registry.find("OXA_Exploiters = 9901-Q58"), std::string::npos) << registry;
  EXPECT_NE(readFile(at("/opt/pernith/oxa/config/Oxa.properties")), "");
  EXPECT_NE(trace().find("OXA install command executed (rc = 0)"), std::string::npos);
  EXPECT_NE(trace().find("OXA install stdout: \""), std::string::npos) << "its progress lines";

  std::string ini = readFile(at("/etc/qoragent.ini"));
  std::string id = ini.substr(ini.find("agentid = "), ini.find('\n', ini.find("agentid = ")) -
                                                          ini.find("agentid = "));
  unlink(at("/calls.log").c_str());
  run = setup({installDir_});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(readFile(at("/etc/qoragent.ini")).find(id + "\n"), std::string::npos)
      << "the upgrade keeps the agent id";
  EXPECT_EQ(calls().front(), "qoragent -e");
}

// The same with the agent program itself; the daemon it starts is adopted by this process.
class AgentChainTest : public ChainTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ChainTest::SetUp();
    unlink((installDir_ + "qoragent").c_str());
    ASSERT_EQ(symlink(QOR_TEST_AGENT_PROGRAM, (installDir_ + "qoragent").c_str()), 0);
    // The toolkit of the build tree, which the agent loads for its signature checks.
    ASSERT_EQ(symlink(QOR_TEST_KPZKIT_DIR, (installDir_ + "kpzkit").c_str()), 0);
    qor::test::writeFile(installDir_ + "utilities/default/qorlog.properties",
                         logsetuptest::agentProperties(qor::test::uniqueIpcKey()));
    server_ = std::make_unique<qor::test::ServerStandIn>(
        R"({"default": {"reply": {"control": "0,0,0:OK"}}})");
    ASSERT_TRUE(server_->running());
    answers_ = at("/media/answers.txt");
    qor::test::writeFile(answers_, "server=127.0.0.1\nport=" + std::to_string(server_->port()) +
                                       "\norganization=Acme\nscanGroup=Chain Group\n");
  }
  void TearDown() override {
    pid_t pid = daemonPid();
    if (pid > 0) {
      kill(pid, SIGKILL);
      reap(pid);
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  pid_t daemonPid() const { return qor::test::daemonLockHolder(dataDir_ + ".agentpid.dat"); }
  static int reap(pid_t pid) { return qor::test::reapAdopted(pid, 20000); }
  std::string answers_;
  std::unique_ptr<qor::test::ServerStandIn> server_;
};

TEST_F(AgentChainTest, TheAgentRunsAfterTheSetupAndAnUpgradeReplacesIt) {
  ProgramRun run = setup({installDir_, dataDir_, answers_});
  ASSERT_EQ(run.status, 0) << run.out << trace();
  pid_t first = daemonPid();
  ASSERT_GT(first, 0) << "the daemon holds its lock";
  EXPECT_NE(trace().find("Agent starts successful"), std::string::npos);
  EXPECT_NE(trace().find("Following command was run successfully: " + installDir_ +
                         "qoragent -p"),
            std::string::npos);

  // The agent registers with the server of the response file, as the configuration file says.
  ASSERT_TRUE(server_->waitForRequests(1, 20000)) << server_->log();
  qor::test::RecordedRequest plugin = server_->request(0);
  EXPECT_EQ(plugin.header("Service"), "2");
  std::string ini = readFile(at("/etc/qoragent.ini"));
  size_t id = ini.find("agentid = ") + 10;
  std::vector<std::string> expected = {"customer=Acme", "scanGroupName=Chain Group",
                                       "agentVersion=7.2.2.24", "securityLevel=0",
                                       "agentId=" + ini.substr(id, ini.find('\n', id) - id)};
  for (const std::string &line : expected)
    EXPECT_NE(std::find(plugin.decoded.begin(), plugin.decoded.end(), line), plugin.decoded.end())
        << line;

  run = setup({installDir_, dataDir_, answers_});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(reap(first), 20) << "stopped by the upgrade";
  pid_t second = daemonPid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  ProgramRun stop = setuptest::runProgram(installDir_ + "qoragent", {"-e"});
  EXPECT_EQ(stop.status, 5) << stop.out;
  EXPECT_EQ(reap(second), 20);
}

}  // namespace
