// qorsetup with the real scanner-package installer: the test package installed for the agent's
// product id, and an upgrade run over that installation.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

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

}  // namespace
