// Tests of the configurator's file steps: the registry, the common-directory file, the
// properties defaults, the removal script, the control program and the common log directories.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scanner/config/config_steps.h"
#include "scanner/config/tests/home_fixture.h"

namespace {

using oxaconfig::Settings;
using oxatest::modeOf;
using oxatest::present;
using qor::test::readFile;
using qor::test::writeFile;

// Calls the configurator's steps one at a time inside the test process and checks status, printed
// text and files. The steps hand their results on through Settings: reading the registry gives the
// home directory, reading the common-directory file gives pernithCommonDir, and the
// control-program and trace-path steps work from these. A test that starts in the middle of this
// chain therefore sets the earlier fields by hand. Status conventions differ between steps: 0 is
// success for those returning int, with -1, 1 or the control program's own status for failure,
// while updateCommonTracePath returns true for success.
class ConfigStepsTest : public oxatest::HomeFixture {
 protected:
  // Runs the step with standard output captured into out_.
  template <typename Step>
  auto captured(Step step) {
    testing::internal::CaptureStdout();
    // The result is kept until the capture has ended. Its type follows the step, int or bool, so a
    // step that returns nothing cannot be passed here.
    auto result = step();
    out_ = testing::internal::GetCapturedStdout();
    return result;
  }
  std::string out_;
};

TEST_F(ConfigStepsTest, HomeComesFromTheRegistryOrTheDestination) {
  struct Case {
    const char *registry;  // none: no registry file
    const char *home;
  };
  const std::string other = qor::test::root() + "/elsewhere";
  // Leading blanks and a missing blank around the equals sign are accepted. A key that is absent
  // or has an empty value counts the same as no registry file, and the destination directory is
  // used.
  const Case cases[] = {
      {"OXA_HomeDirectory = /from/registry\n", "/from/registry"},
      {"  OXA_HomeDirectory=/indented\n", "/indented"},
      {"OXA_Version = 7\n", nullptr},
      {"OXA_HomeDirectory = \n", nullptr},
      {nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.registry ? c.registry : "(missing)");
    // The file of the case before must go, or the case without a registry would still find one.
    unlink(registry_.c_str());
    if (c.registry) writeFile(registry_, c.registry);
    Settings s = settings();
    s.oxaDestinationDirectory = other;
    EXPECT_EQ(oxaconfig::readOxaVars(s), 0);
    EXPECT_EQ(s.oxaHomeDirectory, c.home ? c.home : other);
    EXPECT_EQ(present(registry_), c.registry != nullptr);  // never created
  }
}

TEST_F(ConfigStepsTest, AnUnreadableRegistryOrHomeStopsTheRun) {
  Settings s = settings();
  // zprobcfg.sh is a regular file, so a path leading through it cannot be opened; unlike a missing
  // registry, that stops the run.
  s.oxaRegistryFileName = inHome("install/zprobcfg.sh/oxa.ini");
  EXPECT_EQ(captured([&] { return oxaconfig::readOxaVars(s); }), -1);
  EXPECT_EQ(out_, "Error opening " + inHome("install/zprobcfg.sh/oxa.ini") + "\n");

  writeFile(registry_, "OXA_HomeDirectory = /opt/a/b\r\n");
  s = settings();
  EXPECT_EQ(captured([&] { return oxaconfig::readOxaVars(s); }), 0);  // a line end, trimmed
  EXPECT_EQ(s.oxaHomeDirectory, "/opt/a/b");
  // The literal is split because a hex escape takes in all hex digits that follow: "\x01b" would
  // be the single character 0x1b. A control character inside the path is refused, whereas the
  // carriage return at the end above was trimmed.
  writeFile(registry_, "OXA_HomeDirectory = /opt/a\x01" "b\n");
  EXPECT_EQ(captured([&] { return oxaconfig::readOxaVars(s); }), -1);
  EXPECT_EQ(out_, "Error: invalid home directory '/opt/a\x01" "b'\n");
  // The root is nobody's home: its modes and files are not the package's to set.
  for (const char *root : {"/", "//"}) {
    // "//" names the root as well, so comparing with "/" alone would let it through.
    writeFile(registry_, std::string("OXA_HomeDirectory = ") + root + "\n");
    EXPECT_EQ(captured([&] { return oxaconfig::readOxaVars(s); }), -1);
    EXPECT_EQ(out_, std::string("Error: invalid home directory '") + root + "'\n");
  }
}

TEST_F(ConfigStepsTest, CommonDirectoryFileIsInstalledFromTheTemplateWhenMissing) {
  Settings s = settings();
  // The common file does not exist yet, so the step makes its parent directories, moves the
  // template there and then reads the directory from it.
  EXPECT_EQ(oxaconfig::readLogVars(s), 0);
  EXPECT_EQ(*s.pernithCommonDir, common_);
  EXPECT_EQ(readFile(commonFile_), "pernith_common_dir=" + common_ + "\n");
  EXPECT_EQ(modeOf(commonFile_), 0664u);
  EXPECT_EQ(modeOf(qor::test::root() + "/etc/kelvad/pernith/common/cfg"), 0755u);
  EXPECT_FALSE(present(inHome("config/log.properties")));
}

TEST_F(ConfigStepsTest, AnExistingCommonDirectoryFileIsKeptAndTheTemplateRemoved) {
  // The comment line, the other directory and the mode 0644 all differ from what an installed
  // template would give, so any rewriting of the file would show.
  writeFile(commonFile_, "# theirs\npernith_common_dir = /var/theirs\n");
  chmod(commonFile_.c_str(), 0644);
  Settings s = settings();
  EXPECT_EQ(oxaconfig::readLogVars(s), 0);
  EXPECT_EQ(*s.pernithCommonDir, "/var/theirs");
  EXPECT_EQ(readFile(commonFile_), "# theirs\npernith_common_dir = /var/theirs\n");
  EXPECT_EQ(modeOf(commonFile_), 0644u);
  EXPECT_FALSE(present(inHome("config/log.properties")));

  writeFile(commonFile_, "other = 1\n");
  // The settings still hold "/var/theirs" from the first call; a file without the key must replace
  // that by the home, not leave it standing.
  EXPECT_EQ(oxaconfig::readLogVars(s), 0);
  EXPECT_EQ(*s.pernithCommonDir, home_);  // no key: the home directory
}

// Without a template the file names the directory that this run uses, instead of being left
// empty for every later reader.
TEST_F(ConfigStepsTest, AMissingTemplateWritesTheDirectoryThisRunUses) {
  unlink(inHome("config/log.properties").c_str());
  Settings s = settings();
  EXPECT_EQ(captured([&] { return oxaconfig::readLogVars(s); }), 0);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(*s.pernithCommonDir, home_);
  EXPECT_EQ(readFile(commonFile_), "pernith_common_dir=" + home_ + "\n");
  EXPECT_EQ(modeOf(commonFile_), 0664u);
}

TEST_F(ConfigStepsTest, AnUnopenableCommonDirectoryFileFailsTheStep) {
  Settings s = settings();
  s.logPropertiesFileName = inHome("install/zprobcfg.sh/log.properties");
  EXPECT_EQ(captured([&] { return oxaconfig::readLogVars(s); }), 1);
  EXPECT_EQ(out_, "Error opening " + *s.logPropertiesFileName + "\n");
  // The failure leaves the common directory unknown and not set to the home, so later steps can
  // tell the two apart.
  EXPECT_FALSE(s.pernithCommonDir.has_value());
  EXPECT_FALSE(present(inHome("config/log.properties")));
}

TEST_F(ConfigStepsTest, PropertiesGetVersionBuildDateAndTheMissingDefaults) {
  // One line for each way of treating a key: a version longer than the new one, which must leave
  // no remainder behind; an empty value, which gets the default; a value that is set, which stays;
  // and a key without a default, which stays as well.
  writeFile(inHome("config/Oxa.properties"),
            "version = 7.1.0.0-a-much-longer-old-version-text\n"
            "xfsscanner.timeout=\n"
            "hwscanner.changepriority = low\n"
            "lsof.bin = /usr/bin/lsof\n");
  Settings s = settings();
  s.oxaBuildDateStr = "20240607";
  EXPECT_EQ(oxaconfig::updateOxaPropsFile(s), 0);
  // The step also leaves the file name and the cache directory it derived from the home in the
  // settings.
  EXPECT_EQ(s.oxaPropsFileName, inHome("config/Oxa.properties"));
  EXPECT_EQ(s.oxaCacheDir, inHome("cache_data"));
  const std::string cache = inHome("cache_data");
  // Existing keys keep their place in the file and missing ones are appended in a fixed order,
  // starting with build_date. Keys whose default is empty are written too, with a blank after the
  // equals sign, so the comparison depends on that trailing blank.
  EXPECT_EQ(readFile(inHome("config/Oxa.properties")),
            "version = 7.3.0.0\n"
            "xfsscanner.timeout = 180\n"
            "hwscanner.changepriority = low\n"
            "lsof.bin = /usr/bin/lsof\n"
            "build_date = 20240607\n"
            "vpdscanner.default_config_file = config.xml\n"
            "hwscanner.config_file = OxaHWConfig.xml\n"
            "hwscanner.usb.preferwmi = false\n"
            "hwscanner.hpux.full_node_npar = \n"
            "hwscanner.node_active_cores = \n"
            "fscanner.provider_remote_cache.home = " + cache + "\n"
            "fscanner.provider_remote_cache.globalCache = false\n"
            "swscanner.assume_remote_filesystems = \n"
            "swscanner.changepriority = normal\n"
            "fscanner.changepriority = normal\n"
            "vpdscanner.changepriority = normal\n"
            "zprobuse.cache_dir = " + cache + "/zprobuse\n"
            "zprobuse.changepriority = normal\n"
            "zprobnet.cache_dir = " + cache + "/zprobnet\n"
            "zprobnet.changepriority = normal\n"
            "swscanner.cputhreshold = 0:0:0:0\n"
            "fsscanner.cputhreshold = 0:0:0:0\n"
            "fscanner.excludeDirs = \n"
            "swcanner.excludeDirs = \n"
            "swscanner.firsttimeonly = false\n");
  // A second run changes nothing but what it must.
  std::string after = readFile(inHome("config/Oxa.properties"));
  // Without a build date the line written by the first run has to stay. The keys with empty
  // defaults are filled with the same empty text again, so the file comes out byte for byte the
  // same.
  s.oxaBuildDateStr.reset();
  EXPECT_EQ(oxaconfig::updateOxaPropsFile(s), 0);
  EXPECT_EQ(readFile(inHome("config/Oxa.properties")), after);
}

TEST_F(ConfigStepsTest, AnUnopenablePropertiesFileFailsTheStep) {
  Settings s = settings();
  // The properties path is built from the home, so a regular file in its place makes the open
  // fail.
  s.oxaHomeDirectory = inHome("install/zprobcfg.sh");
  EXPECT_EQ(captured([&] { return oxaconfig::updateOxaPropsFile(s); }), 1);
  EXPECT_EQ(out_, "Error opening " + inHome("install/zprobcfg.sh/config/Oxa.properties") + "\n");
}

TEST_F(ConfigStepsTest, ScriptTokenIsReplacedOnlyBySafeText) {
  Settings s = settings();
  EXPECT_EQ(oxaconfig::updateScripts(s, "/var/common"), 0);
  EXPECT_EQ(readFile(inHome("install/rmdirs.sh")), "#!/bin/sh\nrm -rf /var/common/OXA\n");
  // Blanks are allowed in paths, as the installer allows them.
  writeFile(inHome("install/rmdirs.sh"), "rm -rf \"$(PernithCommonDir)/OXA\"\n");
  EXPECT_EQ(oxaconfig::updateScripts(s, "/var/my common"), 0);
  EXPECT_EQ(readFile(inHome("install/rmdirs.sh")), "rm -rf \"/var/my common/OXA\"\n");

  writeFile(inHome("install/rmdirs.sh"), "rm -rf $(PernithCommonDir)/OXA\n");
  // Each text would end or split the shell word it is put into. The first would turn the line into
  // "rm -rf /a;rm -rf //OXA", which is two commands. The script is written once before the loop,
  // since a refusal must leave the token in place for the next round.
  for (const char *unsafe : {"/a;rm -rf /", "/a\"", "/$(x)", "/a\nb", "/a`b`", "/a|b"}) {
    SCOPED_TRACE(unsafe);
    EXPECT_EQ(captured([&] { return oxaconfig::updateScripts(s, unsafe); }), -1);
    EXPECT_EQ(out_, std::string("ERROR: unsafe text '") + unsafe + "' not written into " +
                        inHome("install/rmdirs.sh") + "\n");
    EXPECT_EQ(readFile(inHome("install/rmdirs.sh")), "rm -rf $(PernithCommonDir)/OXA\n");
  }
  unlink(inHome("install/rmdirs.sh").c_str());
  EXPECT_EQ(captured([&] { return oxaconfig::updateScripts(s, "/x"); }), -1);
  EXPECT_EQ(out_, "ERROR: unable to work with " + inHome("install/rmdirs.sh") + "\n");
}

TEST_F(ConfigStepsTest, ControlProgramGetsTheLogDirectoryAsOneArgument) {
  Settings s = settings();
  s.pernithCommonDir = "C:\\common\\dir";
  unsetenv("LD_LIBRARY_PATH");
  // The control program has already run with forward slashes when the script step refuses the
  // original text, so -1 here does not mean that the call failed.
  EXPECT_EQ(oxaconfig::setLogVars(s), -1);  // the backslashes may not go into the script
  EXPECT_EQ(controlProgramCalls(), "-s\ncommon_trace_path\nC:/common/dir/OXA/logs\n---\n");
  // The step sets the variable in its own process, from which the control program inherits it.
  EXPECT_STREQ(getenv("LD_LIBRARY_PATH"), (home_ + "/bin").c_str());

  // Removing the record makes the next read show one call only.
  unlink(inHome("bin/zprobcfg.calls").c_str());
  // The blank and the quotes must arrive unchanged on a single line of the record, which shows
  // that no shell split or stripped the argument.
  s.pernithCommonDir = "/var/my \"common\"";
  EXPECT_EQ(oxaconfig::setLogVars(s), -1);
  EXPECT_EQ(controlProgramCalls(), "-s\ncommon_trace_path\n/var/my \"common\"/OXA/logs\n---\n");

  // Both refusals left the token in the script, so it can still be replaced now.
  s.pernithCommonDir = common_;
  EXPECT_EQ(oxaconfig::setLogVars(s), 0);
  EXPECT_EQ(readFile(inHome("install/rmdirs.sh")), "#!/bin/sh\nrm -rf " + common_ + "/OXA\n");
}

// The step's status is the program's exit code (or 128 + signal), never a raw wait status:
// an exit code of 1 is a wait status of 256, which as an exit status would read 0.
TEST_F(ConfigStepsTest, AFailingControlProgramGivesItsExitStatus) {
  struct Case {
    int exitCode;
    const char *signal;
    int status;
  };
  // 255 is the highest exit code. SIGTERM is signal 15, so a program killed by it gives 128 + 15 =
  // 143.
  const Case cases[] = {{1, nullptr, 1}, {3, nullptr, 3}, {255, nullptr, 255}, {0, "TERM", 143}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    // A failing run uses the token up by putting in empty text, so each round needs a fresh
    // script.
    writeFile(inHome("install/rmdirs.sh"), "rm -rf $(PernithCommonDir)/OXA\n");
    // A signal left over from an earlier round would take the place of the exit code.
    unlink(inHome("bin/zprobcfg.signal").c_str());
    controlProgramExits(c.exitCode);
    if (c.signal) controlProgramKilledBy(c.signal);
    Settings s = settings();
    s.pernithCommonDir = common_;
    EXPECT_EQ(captured([&] { return oxaconfig::setLogVars(s); }), c.status);
    EXPECT_EQ(out_, "Unable to set pernith common dir " + common_ + "/OXA/logs as OXA log dir.\n");
    EXPECT_EQ(readFile(inHome("install/rmdirs.sh")), "rm -rf /OXA\n");
  }
  unlink(inHome("bin/zprobcfg").c_str());
  Settings s = settings();
  s.pernithCommonDir = common_;
  // 127 is the status a shell gives for a command it cannot find.
  EXPECT_EQ(captured([&] { return oxaconfig::setLogVars(s); }), 127);
}

TEST_F(ConfigStepsTest, CommonLogDirectoriesAreShared) {
  Settings s = settings();
  s.pernithCommonDir = common_;
  EXPECT_TRUE(captured([&] { return oxaconfig::updateCommonTracePath(s, home_); }));
  EXPECT_EQ(out_, "Updated Pernith Common Dir='" + common_ + "' result=1\n" +
                      "Updated OXA Common Logs Dir='" + common_ + "//OXA/logs' result=1\n");
  // The common directory itself gets the shared mode too, not only the two levels below it.
  EXPECT_EQ(modeOf(common_), 01777u);
  EXPECT_EQ(modeOf(common_ + "/OXA"), 01777u);
  EXPECT_EQ(modeOf(common_ + "/OXA/logs"), 01777u);

  // Unknown or empty, nothing is made (an empty one would put OXA/logs at the root).
  for (const char *unknown : {static_cast<const char *>(nullptr), ""}) {
    // A null entry leaves the field unset and "" sets it to empty text; the cast in the list gives
    // both entries one type.
    Settings none = settings();
    if (unknown) none.pernithCommonDir = unknown;
    EXPECT_FALSE(captured([&] { return oxaconfig::updateCommonTracePath(none, home_); }));
    EXPECT_EQ(out_, "");
  }
  EXPECT_FALSE(present(qor::test::root() + "/OXA"));
}

TEST_F(ConfigStepsTest, SingleUserModeMakesTheTracePathPrivate) {
  writeFile(inHome("config/Oxa.properties"),
            "common_trace_path=" + qor::test::root() + "/var/trace/oxa/\n");
  // Only var exists beforehand, so the step has to make both trace and oxa, each with the private
  // mode.
  qor::test::makeDirs(qor::test::root() + "/var");
  Settings s = settings();
  s.pernithCommonDir = common_;
  // No earlier step runs here, so the flag and the matching mode are set by hand.
  s.oxaSingleUserMode = true;
  s.CommonLogDirMode = 0755;
  EXPECT_TRUE(captured([&] { return oxaconfig::updateCommonTracePath(s, home_); }));
  EXPECT_NE(out_.find("Updating logs dir='" + qor::test::root() + "/var/trace/oxa/'\n"),
            std::string::npos);
  EXPECT_EQ(modeOf(common_ + "/OXA/logs"), 0755u);
  EXPECT_EQ(modeOf(qor::test::root() + "/var/trace"), 0755u);
  EXPECT_EQ(modeOf(qor::test::root() + "/var/trace/oxa"), 0755u);

  // The trace path that is the common logs directory is not announced again.
  writeFile(inHome("config/Oxa.properties"), "common_trace_path=" + common_ + "//OXA/logs\n");
  // The path is written with the same double slash that the step uses for the common logs
  // directory, so the two match as text.
  captured([&] { return oxaconfig::updateCommonTracePath(s, home_); });
  EXPECT_EQ(out_.find("Updating logs dir"), std::string::npos);
}

// A link planted in the shared common directory does not hand its target the shared mode.
TEST_F(ConfigStepsTest, ModesAreNotSetThroughALink) {
  std::string target = qor::test::root() + "/etc/secret";
  qor::test::makeDirs(target);
  // 0700 is neither the shared 01777 nor the private 0755, so a mode set through the link would
  // show.
  chmod(target.c_str(), 0700);
  qor::test::makeDirs(common_);
  ASSERT_EQ(symlink(target.c_str(), (common_ + "/OXA").c_str()), 0);
  Settings s = settings();
  s.pernithCommonDir = common_;
  s.oxaSingleUserMode = true;
  // A link in place of the directory makes the whole step report failure.
  EXPECT_FALSE(captured([&] { return oxaconfig::updateCommonTracePath(s, home_); }));
  EXPECT_EQ(modeOf(target), 0700u);
}

}  // namespace
