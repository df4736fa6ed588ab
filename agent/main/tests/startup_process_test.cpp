// Tests of the agent program's start-up as real processes in a temporary root: the exit codes
// and messages of broken set-ups, and the directories a good one makes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/main/tests/agent_process.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

// Starts the agent program as a real process and judges it by its exit code, its messages and the
// directories it leaves. A test writes a configuration, may then damage the set-up by removing
// files or replacing the toolkit directory, and calls run() with the options. With -v the message
// is looked for in the captured output, with -g in the message log or the trace. The broken
// set-ups of the table share one fixture, so damage done for one row is still there for the next.
class StartupTest : public qor::test::AgentProcessTest {};

// Returns -1 for a missing path, which keeps an absent directory apart from one with mode 0.
int modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(StartupTest, AGoodSetUpMakesTheAgentDirectories) {
  writeConfig({{"agent_base_data_dir", data_ + "/"}});  // a trailing '/' too
  std::string output;
  EXPECT_EQ(run({"-v"}, &output), 0) << output;
  EXPECT_NE(output.find("qoragent version 7.2.2.24 - Build 20120718-2000"), std::string::npos);
  for (const char *dir : {"/cache", "/scanner", "/upload"}) {
    SCOPED_TRACE(dir);
    // dir brings its own '/', so the path has two in a row, which the system reads as one.
    EXPECT_EQ(modeOf(data_ + "/" + dir), 0700);
  }
  EXPECT_EQ(modeOf(temp_), 0700);
  EXPECT_EQ(modeOf(data_ + "/keydb"), -1);  // not made here
}

TEST_F(StartupTest, BrokenSetUpsEndWithTheirCodeAndMessage) {
  const struct {
    const char *name;
    std::map<std::string, std::string> config;
    std::vector<std::string> args;
    int code;
    const char *printed;  // on standard output, or in the message log for -g
  } cases[] = {
      {"an invalid mandatory value", {{"port", "banana"}}, {"-v"}, 22, "XEBOL023E"},
      {"a missing mandatory key", {{"server", ""}}, {"-v"}, 22, "XEBOL023E"},
      {"a data directory below a file", {{"agent_base_data_dir", "FILE/data"}}, {"-v"}, 1, ""},
      {"an unknown option", {}, {"-nosuch"}, 25, "Usage: \"qoragent [option]\""},
      {"an option with a surplus argument", {}, {"-v", "extra"}, 25, "Usage:"},
      {"FIPS given as yes", {{"fips_enabled", "yes"}}, {"-g"}, 2, "XEBOL016E"},
      {"no scanner registry", {}, {"-g"}, 28, "XEBOL030E"},
      // (last: it takes the toolkit away)
      {"a security level the toolkit must serve, without its script", {{"security_level", "1"}},
       {"-g"}, 58, "XEBOL029W"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since the table is const and the placeholder in a value is replaced below.
    std::map<std::string, std::string> config = c.config;
    // Turns "FILE/data" into a path below qoragent.ini, dropping the five characters of "FILE/".
    // No directory can be made below a regular file, so the start has to fail.
    for (auto &[key, value] : config)
      if (value.rfind("FILE/", 0) == 0) value = etc_ + "/qoragent.ini/" + value.substr(5);
    writeConfig(config);
    // The expected code picks the rows that need more than a configuration. The registry removed
    // for 28 is not put back here, yet the next row still has to end with 58.
    if (c.code == 28) unlink(qor::test::rootFile("/etc/oxa/oxa.ini").c_str());
    if (c.code == 58) {
      // unlink removes a link or a file but no directory. A real directory with only an empty lib
      // then takes the name, so the prerequisite script is missing.
      unlink((base_ + "/kpzkit").c_str());
      qor::test::makeDirs(base_ + "/kpzkit/lib");
    }
    std::string output;
    EXPECT_EQ(run(c.args, &output), c.code) << output;
    // The row with an empty text checks only the exit code, because an empty string is found in
    // any output.
    std::string seen = c.args[0] == "-g" ? messageText() : output;
    EXPECT_NE(seen.find(c.printed), std::string::npos) << seen;
    // A refused start must leave no daemon behind.
    EXPECT_EQ(daemonPid(), 0);
  }
}

TEST_F(StartupTest, AMissingConfigurationFileIs22) {
  // A missing file ends with the same code and message number as an invalid mandatory value.
  unlink((etc_ + "/qoragent.ini").c_str());
  std::string output;
  EXPECT_EQ(run({"-v"}, &output), 22);
  EXPECT_NE(output.find("XEBOL023E An error occurred loading the agent configuration file: "
                        "qoragent.ini."),
            std::string::npos)
      << output;
}

TEST_F(StartupTest, AReplacedValueIsReportedForEachLoadAndTheStartGoesOn) {
  writeConfig({{"trace_files", "99"}});
  std::string output;
  EXPECT_EQ(run({"-v"}, &output), 0) << output;
  size_t first = output.find("XEBOL027W The configuration file is corrupt.");
  ASSERT_NE(first, std::string::npos) << output;
  // The search starts one character after the first hit, so only a second warning can satisfy it.
  EXPECT_NE(output.find("XEBOL027W", first + 1), std::string::npos) << output;
}

TEST_F(StartupTest, AFailingPrerequisiteScriptStopsTheStartWith58) {
  writeConfig({{"security_level", "2"}});
  // The name has to be freed first: written through a link, the failing script would land in the
  // directory the link points to.
  unlink((base_ + "/kpzkit").c_str());
  writeFile(base_ + "/kpzkit/private_checkinstall", "#!/bin/sh\necho missing something\nexit 3\n");
  chmod((base_ + "/kpzkit/private_checkinstall").c_str(), 0755);
  // The script's own 3 is not passed on. The agent ends with 58, and the 3 and the script's output
  // appear only in the trace.
  EXPECT_EQ(run({"-g"}), 58);
  EXPECT_NE(messageText().find("XEBOL029W"), std::string::npos);
  std::string trace = traceText();
  EXPECT_NE(trace.find("stdout: \"missing something\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("return code is not zero (rc=3)"), std::string::npos);
}

TEST_F(StartupTest, AToolkitWhoseLibrariesDoNotLoadStopsTheStartWith2) {
  writeConfig({{"security_level", "1"}});
  unlink((base_ + "/kpzkit").c_str());
  // The script succeeds, so the start gets past the check that gives 58 and fails later, with 2,
  // when the toolkit is initialised without libraries.
  writeFile(base_ + "/kpzkit/private_checkinstall", "#!/bin/sh\nexit 0\n");
  chmod((base_ + "/kpzkit/private_checkinstall").c_str(), 0755);
  EXPECT_EQ(run({"-g"}), 2);
  EXPECT_NE(traceText().find("Failed to initialize Kpzkit environment"), std::string::npos);
}

TEST_F(StartupTest, ASharedTemporaryDirectoryOfAnotherUserIsRefused) {
  // With an empty value the agent falls back to /tmp/zomv below the test root, the directory
  // prepared here.
  writeConfig({{"agent_temp_dir", ""}});
  std::string zomv = qor::test::rootFile("/tmp/zomv");
  qor::test::makeDirs(zomv);
  // Giving a directory to another user needs root, so the test stops here when run without it.
  ASSERT_EQ(chown(zomv.c_str(), 65534, 65534), 0);
  std::string output;
  EXPECT_EQ(run({"-v"}, &output), 1);
  EXPECT_NE(output.find("The temporary directory " + zomv + " cannot be used"), std::string::npos)
      << output;
  // The agent's own private directory is taken.
  ASSERT_EQ(chown(zomv.c_str(), 0, 0), 0);
  // The second run needs both, the owner put back and a mode that shuts others out.
  chmod(zomv.c_str(), 0700);
  EXPECT_EQ(run({"-v"}, &output), 0) << output;
}

}  // namespace
