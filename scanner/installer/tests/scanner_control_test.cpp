// Scanner control over the package's stand-ins of zprobcfg and zprobfs, which log every call and
// exit with a scripted code.
#include "scanner/installer/scanner_control.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "scanner/installer/file_ops.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/settings.h"
#include "scanner/installer/testing/test_package.h"
#include "scanner/installer/zip_file.h"
#include "testing/test_root.h"

namespace oxa {
namespace {

namespace fs = std::filesystem;
namespace qt = qor::test;

class ScannerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(openLogFile(at("/log.txt")));
    qt::makeDirs(standins());
    setenv("OXA_STANDIN_DIR", standins().c_str(), 1);
    // The environment outlives a test in the same process, and every logged call ends with this
    // variable's value.
    unsetenv("LD_LIBRARY_PATH");
    ASSERT_TRUE(test::writeBytes(at("/pkg"), test::zipBytes(test::standardPackage())));
    ZipFile zip(at("/pkg"));
    Installer installer;
    ASSERT_EQ(extractFiles(installer, zip, packagePrefix() + "bin/", home() + "/bin", 0755, nullptr,
                           nullptr),
              0);
  }

  static std::string at(const std::string &path) { return qt::root() + path; }
  static std::string home() { return at("/opt/pernith/oxa"); }
  static std::string standins() { return at("/standins"); }
  static std::string calls() { return qt::readFile(standins() + "/calls.log"); }
  // The code is looked up by program and first argument: exitCode("zprobcfg", "-disable", 3)
  // writes 3 into exit.zprobcfg.-disable. Both -shutdown calls of zprobcfg therefore share one
  // code.
  static void exitCode(const std::string &program, const std::string &firstArgument, int code) {
    qt::writeFile(standins() + "/exit." + program + "." + firstArgument, std::to_string(code));
  }
  static unsigned modeOf(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

constexpr char kLib[] = " LD_LIBRARY_PATH=<unset>\n";

TEST_F(ScannerControlTest, StopSequenceWithEveryProgram) {
  // The order matters: zprobfs goes first, then the scanners are disabled, then shut down by force
  // with a timeout of 60, and at last shut down again with 120 and without force. The second
  // argument switches the disable step, the third the zprobfs step.
  EXPECT_EQ(stopOxaBeforeUpdate(home(), true, true), 0);
  EXPECT_EQ(calls(), std::string("zprobfs [-shutdown]") + kLib + "zprobcfg [-disable] [all]" +
                         kLib + "zprobcfg [-shutdown] [all] [-timeout] [60] [-force]" + kLib +
                         "zprobcfg [-shutdown] [all] [-timeout] [120]" + kLib);
  std::string log = qt::readFile(at("/log.txt"));
  EXPECT_NE(log.find("Exec '" + home() + "/bin/zprobfs -shutdown >/dev/null 2>&1' returned 0\n"),
            std::string::npos);
}

TEST_F(ScannerControlTest, StopSequenceStopsAtTheFirstFailure) {
  struct {
    const char *name;
    const char *program, *argument;
    int code;
    bool disable;
    int calls;
  } cases[] = {
      {"zprobfs fails", "zprobfs", "-shutdown", 1, true, 1},
      {"disable fails", "zprobcfg", "-disable", 3, true, 2},
      {"forced shutdown fails", "zprobcfg", "-shutdown", 9, false, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the scripted codes of the previous case together with the call log, so both start
    // empty.
    fs::remove_all(standins());
    qt::makeDirs(standins());
    exitCode(c.program, c.argument, c.code);
    // The result is 7 whichever program failed and whatever its exit code. The number of logged
    // calls shows where the sequence stopped; the last case reaches its forced shutdown as call 2
    // because the disable step is off.
    EXPECT_EQ(stopOxaBeforeUpdate(home(), c.disable, true), 7);
    std::string log = calls();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.calls) << log;
  }
  // With -z a failing step does not stop the sequence.
  settings().ignoreNonFatalErrors = true;
  fs::remove_all(standins());
  qt::makeDirs(standins());
  // The very first step fails, yet all four calls must be logged and the result is 0.
  exitCode("zprobfs", "-shutdown", 1);
  EXPECT_EQ(stopOxaBeforeUpdate(home(), true, true), 0);
  std::string log = calls();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
}

TEST_F(ScannerControlTest, StopSequenceWithProgramsMissing) {
  fs::remove(home() + "/bin/zprobfs");
  EXPECT_EQ(stopOxaBeforeUpdate(home(), true, true), 7);
  // A program that cannot be started counts as a failed step, logged with result -1, so zprobcfg
  // is not called at all.
  EXPECT_EQ(calls(), "");
  EXPECT_NE(qt::readFile(at("/log.txt")).find("zprobfs -shutdown >/dev/null 2>&1' returned -1"),
            std::string::npos);
  // With the zprobfs step switched off, its missing program does no harm.
  EXPECT_EQ(stopOxaBeforeUpdate(home(), true, false), 0);
  // A broken installation's forced update runs every step and succeeds without any program.
  fs::remove(home() + "/bin/zprobcfg");
  settings().ignoreUpdateErrors = true;
  // The log keeps growing through the test, so the earlier text is cut off by length. The four
  // lines left are one failed attempt per step.
  std::string before = qt::readFile(at("/log.txt"));
  EXPECT_EQ(stopOxaBeforeUpdate(home(), true, true), 0);
  std::string log = qt::readFile(at("/log.txt")).substr(before.size());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
  settings().ignoreUpdateErrors = false;
  EXPECT_EQ(stopOxaBeforeUpdate(home(), false, true), 7);
}

TEST_F(ScannerControlTest, LibraryPathGetsTheBinDirectoryInFront) {
  struct {
    const char *before;  // NULL: unset
    std::string after;
  } cases[] = {
      {nullptr, home() + "/bin"},
      {"", home() + "/bin"},
      {"/usr/a:/usr/b", home() + "/bin:/usr/a:/usr/b"},
  };
  // An empty variable is treated like an unset one. Appending it would leave a trailing colon,
  // which the dynamic loader reads as the current directory.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before == nullptr ? "unset" : c.before);
    if (c.before == nullptr) {
      unsetenv("LD_LIBRARY_PATH");
    } else {
      setenv("LD_LIBRARY_PATH", c.before, 1);
    }
    setupOxaBinPath(home());
    EXPECT_EQ(getenv("LD_LIBRARY_PATH"), c.after);
    // Leaves just the call of this round in the log; in the first round there is no file yet,
    // which fs::remove accepts.
    fs::remove(standins() + "/calls.log");
    EXPECT_EQ(enableScanners(home()), 0);
    EXPECT_EQ(calls(), "zprobcfg [-enable] [all] LD_LIBRARY_PATH=" + c.after + "\n");
  }
}

TEST_F(ScannerControlTest, CommonDirectoryWithABlankIsOneArgument) {
  std::string common = at("/data/common dir");
  qt::writeFile(at("/etc/kelvad/pernith/common/cfg/log.properties"),
                "pernith_common_dir=" + common + "\n");
  Installer installer;
  OxaIni ini;
  EXPECT_EQ(setCommonTracePath(installer, ini, home()), 0);
  // The brackets mark argument borders, so the blank has not split the path. SetUp unset the
  // library path, so its value here was put in by setCommonTracePath() itself.
  EXPECT_EQ(calls(), "zprobcfg [-s] [common_trace_path] [" + common +
                         "/OXA/logs] LD_LIBRARY_PATH=" + home() + "/bin\n");
  // Outside single-user mode the common directory and its log directory are writable for everyone,
  // with the sticky bit.
  EXPECT_EQ(modeOf(common), 01777u);
  EXPECT_EQ(modeOf(common + "/OXA/logs"), 01777u);
  std::string log = qt::readFile(at("/log.txt"));
  EXPECT_NE(log.find("Updated Pernith Common Dir='" + common + "' result=0\n"), std::string::npos);
  EXPECT_NE(log.find("Setting common trace path='" + common + "' result=0\n"), std::string::npos);
  // The directories were made through the installer's event log, so the rollback removes them
  // again.
  installer.rollbackEventLog();
  EXPECT_FALSE(fs::exists(common));
}

TEST_F(ScannerControlTest, SingleUserModeMakesTheTraceDirectoryLevels) {
  switchOnSingleUserMode();
  std::string trace = at("/var/existing/one/two");
  qt::makeDirs(at("/var/existing"));
  // A directory that was there before must keep its mode; the new levels one and two below it get
  // 0755.
  fs::permissions(at("/var/existing"), fs::perms(0700));
  // The blank and tab behind the value must be cut off, or the directory would be created under a
  // name ending in them.
  qt::writeFile(home() + "/config/Oxa.properties",
                "x=1\ncommon_trace_path=" + trace + " \t\ny=2\n");
  EXPECT_EQ(readCommonTracePath(home() + "/config/Oxa.properties"), trace);
  Installer installer;
  EXPECT_EQ(updateCommonTracePath(installer, home()), 0);
  EXPECT_EQ(modeOf(at("/var/existing/one")), 0755u);
  EXPECT_EQ(modeOf(trace), 0755u);
  EXPECT_EQ(modeOf(at("/var/existing")), 0700u);
  // The same directory gets 01777 when the mode is off.
  EXPECT_EQ(modeOf(getPernithCommonDir() + "/OXA/logs"), 0755u);
  EXPECT_NE(qt::readFile(at("/log.txt")).find("Updating logs dir='" + trace + "'"),
            std::string::npos);
  // A missing properties file gives an empty path, the same as having no trace path to update.
  EXPECT_EQ(readCommonTracePath(at("/none")), "");
}

}  // namespace
}  // namespace oxa
