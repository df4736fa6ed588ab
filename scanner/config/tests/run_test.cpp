// End-to-end tests of oxaconfig: the outside installer stand-in unpacks the test package into a
// scanner home, writes the registry, and runs the program as its own process with the options
// of each case.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/oxa_installer/outside_installer.h"
#include "scanner/features/tests/scratch_dir.h"
#include "scanner/installer/testing/test_package.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"

namespace {

using oxatest::modeOf;
using oxatest::present;
using qor::test::readFile;
using qor::test::writeFile;

class ConfigRunTest : public ::testing::Test {
 protected:
  ConfigRunTest() : installer_(OXACONFIG_PATH) {}

  void SetUp() override {
    // A fixed umask keeps the modes of newly made files and directories independent of the shell
    // that starts the tests.
    umask(022);
    // controlCall() expects exactly the home's bin directory in this variable, so no value from
    // the caller's environment may reach the child.
    unsetenv("LD_LIBRARY_PATH");
    home_ = qor::sysrootPath("/opt/pernith/oxa");
    registry_ = qor::sysrootPath("/etc/oxa/oxa.ini");
    commonFile_ = qor::sysrootPath("/etc/kelvad/pernith/common/cfg/log.properties");
    common_ = qor::sysrootPath("/var/kelvad/pernith/common");
    standin_ = qor::test::root() + "/standin";
    qor::test::makeDirs(standin_);
    setenv("OXA_STANDIN_DIR", standin_.c_str(), 1);
  }

  // Unpacks the package (with the common-directory template unless told otherwise), leaves the
  // directories that the scanner makes at run time at 0700, and writes the registry.
  void install(bool withTemplate = true) {
    oxa::test::TestPackage package = oxa::test::standardPackage();
    if (withTemplate) {
      package.members.emplace_back(std::string(oxa::test::kPackagePrefix) + "config/log.properties",
                                   "pernith_common_dir=" + common_ + "\n");
    }
    std::string archive = qor::test::root() + "/media/oxa.zip";
    // A failing ASSERT returns without a value, so install() has to stay void.
    ASSERT_TRUE(oxa::test::writeBytes(archive, oxa::test::zipBytes(package)));
    std::string error;
    ASSERT_TRUE(installer_.unpack(archive, oxa::test::kPackagePrefix, home_, &error)) << error;
    for (const char *dir : {"logs", "cache_data", "bin/etc/zprobfs"}) {
      qor::test::makeDirs(inHome(dir));
      // 0700 is a mode that no list gives these directories, so a test can tell a changed
      // directory from an untouched one.
      chmod(inHome(dir).c_str(), 0700);
    }
    oxa::outside::Registry registry;
    registry.homeDirectory = home_;
    registry.configRootDirectory = home_;
    ASSERT_TRUE(installer_.writeRegistry(registry_, registry));
  }

  std::vector<std::string> options(std::vector<std::string> extra) const {
    // The four base options come first and the case's own options follow, so a case can repeat a
    // base option or end with an incomplete one.
    std::vector<std::string> all = {"-c", registry_, "-h", home_, "-l", commonFile_, "-v", "7.3.0.0"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }
  oxa::outside::RunResult run(std::vector<std::string> extra) {
    return installer_.run(options(std::move(extra)));
  }

  std::string inHome(const std::string &sub) const { return home_ + "/" + sub; }
  std::string calls() const { return readFile(standin_ + "/calls.log"); }
  // The double slash belongs to the printed text. The path handed to the control program has a
  // single one, as controlCall() expects.
  std::string commonLines(const std::string &common) const {
    return "Updated Pernith Common Dir='" + common + "' result=1\n" +
           "Updated OXA Common Logs Dir='" + common + "//OXA/logs' result=1\n";
  }
  std::string controlCall(const std::string &common) const {
    return "zprobcfg [-s] [common_trace_path] [" + common + "/OXA/logs] LD_LIBRARY_PATH=" + home_ +
           "/bin\n";
  }
  // The line of the removal script that holds the common directory.
  std::string scriptCommonLine() const {
    std::string text = readFile(inHome("install/rmdirs.sh"));
    size_t at = text.find("COMMON=");
    // The result stops before the line end. A script without the line gives "", which differs from
    // COMMON="", the line left when the token was filled with empty text.
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  }

  oxa::outside::OutsideInstaller installer_;
  std::string home_, registry_, commonFile_, common_, standin_;
};

TEST_F(ConfigRunTest, InstallModeConnectsTheTracePathAndSetsTheInstallModes) {
  install();
  oxa::outside::RunResult r = run({"-i", "true"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, commonLines(common_));
  EXPECT_EQ(calls(), controlCall(common_));
  EXPECT_EQ(scriptCommonLine(), "COMMON=\"" + common_ + "\"");
  // The template's text now stands in the common file, and the template itself is gone from the
  // home: the run moves it.
  EXPECT_EQ(readFile(commonFile_), "pernith_common_dir=" + common_ + "\n");
  EXPECT_EQ(modeOf(commonFile_), 0664u);
  EXPECT_FALSE(present(inHome("config/log.properties")));
  EXPECT_EQ(modeOf(common_), 01777u);
  EXPECT_EQ(modeOf(common_ + "/OXA/logs"), 01777u);
  EXPECT_EQ(modeOf(inHome("install")), 0750u);
  EXPECT_EQ(modeOf(inHome("logs")), 01777u);
  EXPECT_EQ(modeOf(inHome("cache_data")), 01777u);
  EXPECT_EQ(modeOf(inHome("bin/etc/zprobfs")), 0700u);  // not in the install list
  EXPECT_EQ(modeOf(qor::sysrootPath("/etc/oxa")), 0755u);
  EXPECT_EQ(modeOf(registry_), 0644u);
  EXPECT_FALSE(present(inHome("config/SingleUserMode")));
  EXPECT_FALSE(present(inHome("_uninst")));
}

TEST_F(ConfigRunTest, UpgradeModeFillsThePropertiesAndClearsTheCache) {
  install();
  // Three kinds of cache entry: a file, an empty directory and a directory with a file in it. The
  // first two are removed; the clearing does not descend, so the full directory keeps its content.
  writeFile(inHome("cache_data/scan.cache"), "old");
  qor::test::makeDirs(inHome("cache_data/empty"));
  writeFile(inHome("cache_data/full/kept"), "x");
  // -u wins over -i: the empty call log and 01777 on zprobfs show that the install branch was not
  // taken.
  oxa::outside::RunResult r = run({"-u", "true", "-b", "20240607", "-i", "true"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, commonLines(common_));
  EXPECT_EQ(calls(), "");  // only the install mode tells the control program
  std::string props = readFile(inHome("config/Oxa.properties"));
  // The leading line end ties the key to the start of a line, so a longer key that ends in
  // "version" cannot match.
  EXPECT_NE(props.find("\nversion = 7.3.0.0\n"), std::string::npos);
  EXPECT_NE(props.find("\nbuild_date = 20240607\n"), std::string::npos);
  EXPECT_EQ(props.find("2.7.0.2013"), std::string::npos);
  // The lines that the update writes have blanks around the equals sign; this one keeps its own
  // spelling.
  EXPECT_NE(props.find("\ntrace_level=MIN\n"), std::string::npos);
  EXPECT_NE(props.find("\nfscanner.provider_remote_cache.home = " + inHome("cache_data") + "\n"),
            std::string::npos);
  EXPECT_NE(props.find("\nswscanner.firsttimeonly = false\n"), std::string::npos);
  EXPECT_FALSE(present(inHome("cache_data/scan.cache")));
  EXPECT_FALSE(present(inHome("cache_data/empty")));
  EXPECT_TRUE(present(inHome("cache_data/full/kept")));
  EXPECT_EQ(scriptCommonLine(), "COMMON=\"" + common_ + "\"");
  EXPECT_EQ(modeOf(inHome("bin/etc/zprobfs")), 01777u);  // the update list
}

TEST_F(ConfigRunTest, PackageBlockModeLeavesThePropertiesAlone) {
  install();
  std::string before = readFile(inHome("config/Oxa.properties"));
  // This mode still fills the removal script and applies the update list, but calls no control
  // program and writes no properties.
  oxa::outside::RunResult r = run({"-s", "true"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, commonLines(common_));
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(readFile(inHome("config/Oxa.properties")), before);
  EXPECT_EQ(scriptCommonLine(), "COMMON=\"" + common_ + "\"");
  EXPECT_EQ(modeOf(inHome("bin/etc/zprobfs")), 01777u);
}

TEST_F(ConfigRunTest, SingleUserModeKeepsTheDirectoriesPrivate) {
  install();
  oxa::outside::RunResult r = run({"-i", "true", "-r", "true"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "Updating dirs access modes for single user mode\n" + commonLines(common_));
  EXPECT_TRUE(present(inHome("config/SingleUserMode")));
  EXPECT_EQ(modeOf(inHome("logs")), 0755u);
  EXPECT_EQ(modeOf(inHome("cache_data")), 0755u);
  // The mode list is applied first, as the order of the output shows, and skips these directories
  // because they do not exist yet. Their 0755 therefore comes from the trace-path step, which must
  // follow the same single-user choice.
  EXPECT_EQ(modeOf(common_ + "/OXA"), 0755u);
  EXPECT_EQ(modeOf(common_ + "/OXA/logs"), 0755u);

  // A later run without -r finds the flag file.
  r = run({"-s", "true"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "Updating dirs access modes for single user mode\n" + commonLines(common_));
  // -s applies the update list, which holds this directory; the first run used the install list
  // and did not touch it.
  EXPECT_EQ(modeOf(inHome("bin/etc/zprobfs")), 0755u);
}

TEST_F(ConfigRunTest, WithoutAModeOnlyTheModesAreSet) {
  install();
  oxa::outside::RunResult r = run({"-p", "true"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(calls(), "");
  EXPECT_FALSE(present(commonFile_));                        // not read
  EXPECT_TRUE(present(inHome("config/log.properties")));    // so the template stays
  EXPECT_FALSE(present(inHome("_uninst")));                  // -p is not honoured
  // Without a mode the update list applies; the install list would have left 0700 here.
  EXPECT_EQ(modeOf(inHome("bin/etc/zprobfs")), 01777u);
}

TEST_F(ConfigRunTest, AMissingTemplateGivesAFileNamingTheHome) {
  install(false);
  // With a mode given, -p takes effect, unlike in the test above.
  oxa::outside::RunResult r = run({"-i", "true", "-p", "true"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, commonLines(home_));
  // With no template to name a common directory the home takes its place, in the new file as well
  // as in the path given to the control program.
  EXPECT_EQ(readFile(commonFile_), "pernith_common_dir=" + home_ + "\n");
  EXPECT_EQ(calls(), controlCall(home_));
  EXPECT_EQ(modeOf(inHome("_uninst")), 0750u);
}

// The exit status is the control program's own exit code: an exit code of 1 must not come
// out as 0, as the raw wait status (256) would.
TEST_F(ConfigRunTest, AFailingControlProgramEndsTheRunWithItsExitCode) {
  install();
  // All three wait statuses are multiples of 256 (256, 768 and 51200), so their low byte is 0 and
  // passing one on as an exit status would look like success. 200 also shows that codes above 127
  // come through unchanged.
  for (int code : {1, 3, 200}) {
    SCOPED_TRACE(code);
    writeFile(standin_ + "/exit.zprobcfg.-s", std::to_string(code) + "\n");
    oxa::outside::RunResult r = run({"-i", "true", "-p", "true"});
    EXPECT_EQ(r.exitStatus, code);
    EXPECT_EQ(r.output, "Unable to set pernith common dir " + common_ + "/OXA/logs as OXA log dir.\n");
    // The first round fills the token with empty text. The home is installed only once, so later
    // rounds find the token used up and expect the same line.
    EXPECT_EQ(scriptCommonLine(), "COMMON=\"\"");
    EXPECT_EQ(modeOf(inHome("install")), 0755u);  // the install list was not applied
    EXPECT_FALSE(present(common_ + "/OXA"));       // nor the trace-path step
    EXPECT_EQ(modeOf(inHome("_uninst")), 0750u);   // -p runs all the same
  }
}

TEST_F(ConfigRunTest, RegistryMissingOrUnreadable) {
  install();
  installer_.removeRegistry(registry_);
  oxa::outside::RunResult r = run({"-i", "true"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, commonLines(common_));
  EXPECT_FALSE(present(registry_));  // a missing registry is not created

  // A regular file stands where a directory is needed, so opening fails for another reason than a
  // missing file. Only that counts as an error.
  std::string bad = inHome("install/rmdirs.sh/oxa.ini");
  r = installer_.run({"-c", bad, "-h", home_, "-l", commonFile_, "-v", "7.3", "-i", "true"});
  // A status of -1 from reading the registry is cut to its low eight bits, which gives 255.
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.output, "Error opening " + bad + "\n");
}

TEST_F(ConfigRunTest, OptionTable) {
  install();
  struct Case {
    std::vector<std::string> args;
    bool withBase;
    int exitStatus;
    bool controlProgramRuns;
  };
  // The third row has as many arguments as the full base options, eight, and still exits with 1: a
  // second -c does not make up for the missing -v. Only lower-case "true" switches an option on;
  // "TRUE", "yes" or no value at all leave it off without an error. The unknown -x is passed over
  // and does not take the following -i as its value.
  const Case cases[] = {
      {{}, false, 1, false},
      {{"-c", registry_, "-h", home_, "-l", commonFile_}, false, 1, false},
      {{"-c", registry_, "-c", registry_, "-h", home_, "-l", commonFile_}, false, 1, false},
      {{"-c", registry_}, false, 3, false},
      {{"-i", "TRUE"}, true, 0, false},
      {{"-i", "yes"}, true, 0, false},
      {{"-x", "-i", "true"}, true, 0, true},
      {{"-i"}, true, 0, false},
      {{"-c", "/no/such/dir/oxa.ini", "-c", registry_, "-i", "true"}, true, 0, true},
  };
  for (const Case &c : cases) {
    std::string text;
    for (const std::string &a : c.args) text += "[" + a + "]";
    SCOPED_TRACE(text);
    // The log outlives a run, so a call from an earlier case would otherwise be counted for this
    // one.
    unlink((standin_ + "/calls.log").c_str());
    std::vector<std::string> args = c.withBase ? options(c.args) : c.args;
    oxa::outside::RunResult r = installer_.run(args);
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    // Runs refused for their options print nothing, so the exit status is all a caller gets.
    if (c.exitStatus != 0) {
      EXPECT_EQ(r.output, "");
    }
    EXPECT_EQ(!calls().empty(), c.controlProgramRuns);
  }
}

}  // namespace
