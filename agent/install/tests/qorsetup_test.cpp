// The qorsetup program as a whole, over stand-ins of the agent and the scanner installer: its
// command line and exit codes, a fresh installation, an upgrade with the clean-up of older
// releases, and the failures that end the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/install/tests/qorsetup_fixture.h"
#include "platform/zylwvar/testing/zylwvar_standin.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;
using setuptest::ProgramRun;
using setuptest::QorsetupTest;
using Calls = std::vector<std::string>;

// access follows symbolic links, so a link whose target is gone counts as absent. A true result
// for a link therefore vouches for its target as well.
bool present(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The exit status the parent sees: the low eight bits of the code.
int seen(int code) { return code & 0xFF; }

// Four shapes of a bad command line: no argument at all, one more than the three allowed, an
// option where the path belongs, and a response file that does not exist. The last one has a valid
// number of arguments, so the tool has to look for the file before it writes or starts anything.
TEST_F(QorsetupTest, ABadCommandLineShowsTheUsageAndChangesNothing) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"a/", "b/", "c", "d"},
      {"--help"},
      {installDir_, dataDir_, at("/no/response.txt")},
  };
  for (const auto &args : lines) {
    SCOPED_TRACE(args.size());
    ProgramRun run = setup(args);
    // -1 reaches the parent as 255, because -1 & 0xFF keeps only the low byte.
    EXPECT_EQ(run.status, seen(-1)) << run.out;
    EXPECT_NE(run.out.find("qorsetup install_path [data_path [response_file]]\""),
              std::string::npos)
        << run.out;
  }
  // The configuration file and the call log together show that the run stopped early: neither was
  // anything written to /etc nor was the scanner installer or the agent started.
  EXPECT_FALSE(present(at("/etc/qoragent.ini")));
  EXPECT_TRUE(calls().empty());
}

TEST_F(QorsetupTest, OnlyRootMayRunIt) {
  // The second list is put in front of the program: setpriv switches to user and group 65534 and
  // drops the supplementary groups, so the tool itself starts without root's rights. Its code -14
  // is seen as 242.
  ProgramRun run = setup({installDir_}, {"setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups"});
  EXPECT_EQ(run.status, seen(-14)) << run.out;
  EXPECT_NE(run.out.find("XEBOL074E"), std::string::npos) << run.out;
}

TEST_F(QorsetupTest, AFreshInstallationWritesTheFilesInstallsTheScannersAndStartsTheAgent) {
  ProgramRun run = setup({installDir_});
  ASSERT_EQ(run.status, 0) << run.out;
  // The whole output is compared, not searched, so any extra line on a successful run fails here.
  EXPECT_EQ(run.out, "XEBOL010I The command has successfully executed.\n");
  // Comparing the full list fixes the order as well as the arguments: the scanner installer runs
  // first, then the agent with -g, then with -p. An additional call fails the test just as a
  // missing one does.
  EXPECT_EQ(calls(), (Calls{"zoxainst i 9901-Q58 -s " + installDir_ + "utilities/oxa/oxa.qbk",
                            "qoragent -g", "qoragent -p"}));
  std::string ini = readFile(at("/etc/qoragent.ini"));
  EXPECT_NE(ini.find("agent_base_dir = " + installDir_ + "\n"), std::string::npos);
  // With no data_path argument the install directory serves as the data directory too, so both
  // keys hold the same path.
  EXPECT_NE(ini.find("agent_base_data_dir = " + installDir_ + "\n"), std::string::npos);
  EXPECT_NE(ini.find("server = localhost\n"), std::string::npos);
  EXPECT_NE(ini.find("trace_level = MIN\n"), std::string::npos);
  EXPECT_EQ(readFile(installDir_ + "QVXQRX5MAGENT0702.SYS2"), std::string(50, ' '));
  EXPECT_TRUE(present(at("/etc/init.d/qor")));
  EXPECT_TRUE(present(at("/etc/rc2.d/S01qor")));
  // readlink writes no terminator. The array starts zeroed and one byte is held back from the
  // call, so the text always ends properly.
  char target[512] = "";
  ASSERT_GT(readlink(at("/etc/qorlog.properties").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), installDir_ + "utilities/default/qorlog.properties");
  std::string log = trace();
  EXPECT_NE(log.find("OXA install stdout: \"installing\""), std::string::npos);
  EXPECT_NE(log.find("Agent configuration completed successfully"), std::string::npos);
}

TEST_F(QorsetupTest, TheResponseFileAndADataDirectoryOfItsOwnAreTaken) {
  std::string answers = at("/media/answers.txt");
  // Each answer has its own visible effect: the first key is an older name for server and ends up
  // in qoragent.ini, the destination directory becomes "-d /opt/oxa" for the installer, and single
  // user mode adds "-r".
  writeFile(answers, "MessageHandlerAddress=central.example\nOXA_DestinationDirectory=/opt/oxa\n"
                     "OXASingleUserMode=yes\n");
  ProgramRun run = setup({installDir_, dataDir_, answers});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(calls(), (Calls{"zoxainst i 9901-Q58 -s " + installDir_ +
                                "utilities/oxa/oxa.qbk -d /opt/oxa -r",
                            "qoragent -g", "qoragent -p"}));
  std::string ini = readFile(at("/etc/qoragent.ini"));
  EXPECT_NE(ini.find("server = central.example\n"), std::string::npos);
  EXPECT_NE(ini.find("agent_base_data_dir = " + dataDir_ + "\n"), std::string::npos);
}

TEST_F(QorsetupTest, AnUpgradeStopsTheOldAgentAndRemovesWhatOlderReleasesLeft) {
  oldAgent("7.2.2.21", false);
  // keep.txt is the control among these files: the clean-up of the scanner directory picks out the
  // .mif files and zprober_sw.xml and must leave other files alone.
  for (const char *file : {"cache/agent.properties", "scanner/a.mif", "scanner/b.mif",
                           "scanner/keep.txt", "scanner/zprober_sw.xml"})
    writeFile(dataDir_ + file, "old");
  // The two marker files differ in prefix, number and the case of their extension, and both have
  // to be recognised. The other two paths put a file inside a directory, so removal must work on
  // directories that are not empty.
  for (const char *file : {"QVXAGENT0701.SYS2", "QORAGENT0203.sys2", "hvqtmp/x",
                           "ylwdis_tmp/y"})
    writeFile(installDir_ + file, "old");
  writeFile(at("/etc/qor_mobility.cfg"), "old");
  ProgramRun run = setup({installDir_, dataDir_});
  ASSERT_EQ(run.status, 0) << run.out;
  // The old agent is stopped with -e before anything else is started. The remaining calls are
  // those of a fresh installation.
  EXPECT_EQ(calls(), (Calls{"qoragent -e",
                            "zoxainst i 9901-Q58 -s " + installDir_ + "utilities/oxa/oxa.qbk",
                            "qoragent -g", "qoragent -p"}));
  for (const std::string &gone :
       {dataDir_ + "cache", dataDir_ + "scanner/a.mif", dataDir_ + "scanner/b.mif",
        dataDir_ + "scanner/zprober_sw.xml", installDir_ + "QVXAGENT0701.SYS2",
        installDir_ + "QORAGENT0203.sys2", installDir_ + "hvqtmp", installDir_ + "ylwdis_tmp",
        at("/etc/qor_mobility.cfg")})
    EXPECT_FALSE(present(gone)) << gone;
  EXPECT_TRUE(present(dataDir_ + "scanner/keep.txt"));
  std::string ini = readFile(at("/etc/qoragent.ini"));
  // The id is 2^62 + 1, which a double cannot hold: passing it through floating point would give
  // ...904 instead of ...905. Together with the old server name it shows that the settings are
  // carried over, while agent_version is the new one.
  EXPECT_NE(ini.find("agentid = 4611686018427387905\n"), std::string::npos);
  EXPECT_NE(ini.find("server = old.example\n"), std::string::npos);
  EXPECT_NE(ini.find("agent_version = 7.2.2.24\n"), std::string::npos);
}

TEST_F(QorsetupTest, TheCachesOfTheSameReleaseStay) {
  oldAgent("7.2.2.24");
  writeFile(dataDir_ + "cache/agent.properties", "kept");
  ProgramRun run = setup({installDir_, dataDir_});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(readFile(dataDir_ + "cache/agent.properties"), "kept");
}

TEST_F(QorsetupTest, AnotherInstallDirectoryThanTheOldAgentsIsRefused) {
  oldAgent("7.2.2.21");
  // The old file is compared byte for byte after the refused run, so even a rewrite with the same
  // settings in another form would be noticed. The code -41 is seen as 215.
  std::string before = readFile(at("/etc/qoragent.ini"));
  ProgramRun run = setup({at("/opt/other")});
  EXPECT_EQ(run.status, seen(-41)) << run.out;
  EXPECT_NE(run.out.find("XEBOL056E"), std::string::npos);
  EXPECT_EQ(readFile(at("/etc/qoragent.ini")), before);
  EXPECT_TRUE(calls().empty());
}

// Each row sets up one failure and gives the calls expected up to that point; the list ends with
// the step that failed, so nothing later may have run. Codes below -256 lose more than their sign:
// -505 is seen as 7, since -505 + 512 = 7.
TEST_F(QorsetupTest, FailuresEndTheRunWithTheirCodeAndMessage) {
  struct Case {
    const char *name;
    std::string oldIni;
    std::map<std::string, int> agent;
    int installer;
    int code;
    const char *message;
    Calls calls;
  } cases[] = {
      {"installer fails", "", {}, 3, -505, "XEBOL099E", {"zoxainst"}},
      {"agent does not start", "", {{"-g", 1}}, 0, -8, "XEBOL072E", {"zoxainst", "qoragent -g"}},
      {"old agent not stopped", "7.2.2.21", {{"-e", 1}}, 0, -10, "XEBOL004E", {"qoragent -e"}},
      {"old file without base directory", "nobase", {}, 0, -2, "XEBOL085E", {}},
      {"old file of no release", "garbage", {}, 0, -6, "XEBOL023E", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The log and the configuration file are removed first, because calls and settings of the
    // previous row would otherwise be counted for this one.
    unlink(at("/calls.log").c_str());
    unlink(at("/etc/qoragent.ini").c_str());
    // The words nobase and garbage select a handwritten file; any other text that is not empty is
    // passed on as the old release, and an empty one means a fresh installation.
    if (c.oldIni == "nobase") writeFile(at("/etc/qoragent.ini"), "server = x\n");
    else if (c.oldIni == "garbage") writeFile(at("/etc/qoragent.ini"), "agent_base_dir = " + installDir_ + "\nx = y\n");
    else if (!c.oldIni.empty()) oldAgent(c.oldIni);
    // Every row starts with 5 as the answer to -e, and the row's own entries overwrite it. Only
    // the row for an agent that is not stopped changes it, to 1.
    std::map<std::string, int> agent = {{"-e", 5}};
    for (const auto &[option, code] : c.agent) agent[option] = code;
    agentAnswers(agent);
    installerAnswers(c.installer);
    ProgramRun run = setup({installDir_, dataDir_});
    EXPECT_EQ(run.status, seen(c.code)) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    Calls made = calls();
    // The installer's arguments are cut off, so that "zoxainst i 9901-Q58 -s ..." becomes
    // "zoxainst". A call without that text stays whole, because find then returns npos and substr
    // takes everything.
    for (std::string &call : made) call = call.substr(0, call.find(" i 9901"));
    EXPECT_EQ(made, c.calls);
  }
}

TEST_F(QorsetupTest, TheDistributionComponentsDirectoryGoesAndItsPathsStayItsOwn) {
  oldAgent("7.2.2.21");
  std::string component = installDir_ + "utilities/ylwcli";
  std::string product = at("/opt/ylw/product");
  writeFile(product + "/file", "old");
  // The answer is padded with blanks and followed by a second line. The directory must still be
  // found, so only the first line counts and the blanks around it are dropped.
  qor::test::installZylwvar(component, 0, "  " + product + "  \nsecond line\n");
  ProgramRun run = setup({installDir_, dataDir_});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(present(product));
  std::vector<std::string> seenByZylwvar = qor::test::zylwvarCalls(component);
  // The entries are indexed below, so a shorter log must end the test here.
  ASSERT_GE(seenByZylwvar.size(), 4u);
  EXPECT_EQ(seenByZylwvar[0], "arg=-g");
  EXPECT_EQ(seenByZylwvar[1], "arg=product_dir");
  EXPECT_EQ(seenByZylwvar[2], "env=YLWDIS_INI_SECTION=9901-Q58");
  // Only the beginning of PATH is compared: 9 characters for "env=PATH=", the component's path,
  // and 5 for "/bin:". Whatever follows in the search path is left open.
  EXPECT_EQ(seenByZylwvar[3].compare(0, 9 + component.size() + 5, "env=PATH=" + component + "/bin:"),
            0)
      << seenByZylwvar[3];
  // The agent started afterwards searches none of the other product's directories.
  for (const std::string &call : calls(true)) EXPECT_EQ(call.find("ylwcli"), std::string::npos) << call;
}

// Four answers that must not lead to a removal: the root directory, /usr, a symbolic link and an
// empty line. The run still has to succeed each time, so a refused directory is no error.
TEST_F(QorsetupTest, ADirectoryNamedByTheComponentIsRemovedOnlyWhenItIsAnOrdinaryOne) {
  std::string component = installDir_ + "utilities/ylwcli";
  writeFile(at("/usr/keep"), "system");
  writeFile(at("/opt/real/keep"), "real");
  ASSERT_EQ(symlink(at("/opt/real").c_str(), at("/opt/link").c_str()), 0);
  for (const std::string &answer : {at("/"), at("/usr"), at("/opt/link"), std::string("")}) {
    SCOPED_TRACE(answer);
    // A successful run writes the new release into qoragent.ini, so the old one is put back before
    // each answer to keep it an upgrade.
    oldAgent("7.2.2.21");
    qor::test::installZylwvar(component, 0, answer + "\n");
    ProgramRun run = setup({installDir_, dataDir_});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(readFile(at("/usr/keep")), "system");
    EXPECT_EQ(readFile(at("/opt/real/keep")), "real");
    // This holds only if both the link and the directory behind it are still there.
    EXPECT_TRUE(present(at("/opt/link")));
  }
  // The same directory is now named directly, without a link, but the lookup ends with status 4.
  // The exit status therefore decides before the printed text is used.
  qor::test::installZylwvar(component, 4, at("/opt/real") + "\n");
  oldAgent("7.2.2.21");
  ASSERT_EQ(setup({installDir_, dataDir_}).status, 0);
  EXPECT_EQ(readFile(at("/opt/real/keep")), "real") << "a failed lookup names nothing";
}

}  // namespace
