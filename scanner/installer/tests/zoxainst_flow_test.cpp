// zoxainst over its whole life in a temporary root: install, report, upgrade, a second exploiter,
// removals, private mode, a broken installation, another target directory, a partial removal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "scanner/installer/tests/zoxainst_fixture.h"
#include "testing/test_root.h"

namespace oxa::test {
namespace {

namespace fs = std::filesystem;
namespace qt = qor::test;

using Changes = std::vector<std::string>;
using FlowTest = ZoxainstTest;

// The tree of a fresh shared installation of the standard package: every path with its mode.
std::map<std::string, unsigned> expectedInstallation() {
  // Keys are relative to the temporary root and have no leading slash, the form in which
  // snapshot() names its paths.
  const std::string h = "opt/pernith/oxa";
  std::map<std::string, unsigned> tree = {
      {"opt", 0755},
      {"opt/pernith", 0755},
      {h, 0755},
      {h + "/OXA_files", 0644},
      {h + "/cache_data", 01777},
      {h + "/bin/etc", 01777},
      {h + "/install/oxa_install.properties", 0640},
      {"etc/oxa", 0755},
      {"etc/oxa/oxa.ini", 0644},
      {"usr", 0755},
      {"usr/kelvad", 0755},
      {"usr/kelvad/pernith", 0755},
      {"usr/kelvad/pernith/common", 01777},
      {"usr/kelvad/pernith/common/OXA", 01777},
      {"usr/kelvad/pernith/common/OXA/logs", 01777},
  };
  // These three configuration files are the members that don't take the mode of the general rule
  // in the loop below; the names are relative to the package prefix.
  const std::map<std::string, unsigned> modes = {{"config/Oxa.properties", 0644},
                                                 {"config/OxaTrace.properties", 0644},
                                                 {"config/OxaHWConfig.xml", 0644}};
  const std::string prefix = kPackagePrefix;
  // Members outside the prefix don't appear under the home, and the entry of the prefix itself is
  // already listed above as h, so both are skipped.
  for (const PackageMember &m : standardPackage().members) {
    if (m.name.compare(0, prefix.size(), prefix) != 0 || m.name == prefix) continue;
    std::string rest = m.name.substr(prefix.size());
    // A directory member ends in "/", which must go so that its key has the same form as the paths
    // of the snapshot.
    if (rest.back() == '/') rest.pop_back();
    auto fixed = modes.find(rest);
    // The first seven characters decide, so the install directory and everything below it get
    // 0750. A member bin/zprobcfg, for example, becomes opt/pernith/oxa/bin/zprobcfg with 0755.
    unsigned mode = rest.compare(0, 7, "install") == 0 ? 0750 : 0755;
    // The assignment replaces an entry of the same path from the list above: a member bin/etc/ in
    // the package would turn the 01777 given there into 0755.
    tree[h + "/" + rest] = fixed != modes.end() ? fixed->second : mode;
  }
  return tree;
}

// The steps are one continuous history: each run starts from the tree and the registry the run
// before it left, so they can't be reordered or taken out singly. ASSERT_EQ on the status ends the
// test where a later step would only fail as a consequence.
TEST_F(FlowTest, InstallReportUpgradeSecondExploiterAndRemovals) {
  // Kept until the last removal, whose result is measured against the tree from before the first
  // run.
  TreeSnapshot empty = snapshot();
  // Fresh install.
  ProgramRun run = runZoxainst({"i", "9901-Q58", "-s", package(1)});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  TreeSnapshot installed = snapshot();
  std::map<std::string, unsigned> actual;
  for (const auto &[path, entry] : installed) actual[path] = entry.mode;
  // Comparing whole maps works both ways: a missing path, an unexpected one and a wrong mode all
  // fail here.
  EXPECT_EQ(actual, expectedInstallation());
  // The whole text is compared, so the order of the keys counts, and so does the colon that closes
  // the exploiter list even when it holds a single name.
  EXPECT_EQ(qt::readFile(registry()),
            "OXA_Version = 2.7.0.2013\nOXA_BuildDate = 12/07/02\nOXA_HomeDirectory = " + home() +
                "\nOXA_Exploiters = 9901-Q58:\nOXA_ConfigRootDirectory = " + home() + "\n");
  EXPECT_NE(qt::readFile(home() + "/config/Oxa.properties").find("oxa_home=" + home() + "\n"),
            std::string::npos);
  EXPECT_EQ(standinCalls(), "zprobcfg [-s] [common_trace_path] [" + common() +
                                "/OXA/logs] LD_LIBRARY_PATH=" + home() + "/bin\n");
  // The report changes nothing.
  run = runZoxainst({"t"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(changedPaths(installed, snapshot()), Changes{});
  // The same package again: the equal build date upgrades in place and clears the cache.
  qt::writeFile(home() + "/cache_data/user.cache", "cached");
  // A file and a directory are planted, so the clearing must handle both. They are made before the
  // next snapshot, so their loss shows as "-" entries.
  qt::makeDirs(home() + "/cache_data/sub");
  TreeSnapshot before = snapshot();
  run = runZoxainst({"i", "9901-Q58", "-s", package(1)});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Installed OXA is older, performing upgrade\n"), std::string::npos);
  // The list is exact. The cache directory itself isn't in it and so must survive, and neither is
  // the registry, since installing again for a registered exploiter changes nothing there.
  EXPECT_EQ(changedPaths(before, snapshot()),
            (Changes{"- opt/pernith/oxa/cache_data/sub", "- opt/pernith/oxa/cache_data/user.cache",
                     "~ opt/pernith/oxa/config/Oxa.properties",
                     "~ opt/pernith/oxa/config/OxaTrace.properties"}));
  std::string properties = qt::readFile(home() + "/config/Oxa.properties");
  // The leading line feed ties the key to the start of a line, so a longer key that merely ends in
  // this name would not satisfy the search.
  EXPECT_NE(properties.find("\nxfsscanner.timeout=180\n"), std::string::npos);
  EXPECT_NE(properties.find("\nzprobuse.cache_dir=" + home() + "/cache_data/zprobuse\n"),
            std::string::npos);
  EXPECT_NE(qt::readFile(home() + "/config/OxaTrace.properties")
                .find("handlers.traceFile.fileName=" + home() + "/logs/oxa_trace.log\n"),
            std::string::npos);
  // After the fresh install the log held only the call with the trace path, so the -enable call
  // must come from a later run.
  EXPECT_NE(standinCalls().find("zprobcfg [-enable] [all]"), std::string::npos);
  // Another exploiter: only the registry changes.
  before = snapshot();
  run = runZoxainst({"i", "A1", "-s", package(1)});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(changedPaths(before, snapshot()), Changes{"~ etc/oxa/oxa.ini"});
  // The new name goes behind the existing one, and every entry, the last included, is closed by a
  // colon.
  EXPECT_NE(qt::readFile(registry()).find("OXA_Exploiters = 9901-Q58:A1:\n"), std::string::npos);
  // Removing one of two: the registry only.
  before = snapshot();
  // The list goes from "9901-Q58:A1:" to "A1:". As it isn't empty, performUninstall saves the
  // registry and returns before it stops or deletes anything.
  run = runZoxainst({"r", "9901-Q58"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Exploiter list not empty, updating INI file only\n"), std::string::npos);
  EXPECT_EQ(changedPaths(before, snapshot()), Changes{"~ etc/oxa/oxa.ini"});
  EXPECT_NE(qt::readFile(registry()).find("OXA_Exploiters = A1:\n"), std::string::npos);
  // Removing the last: everything but the directories above the home and the common directory.
  run = runZoxainst({"r", "A1"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Uninstallation successful, removing temporary files\n"),
            std::string::npos);
  // Measured against the first snapshot, so leftovers of any earlier step would show too. There is
  // no etc/oxa in the list, because the removal takes the registry's directory along with the
  // registry.
  EXPECT_EQ(changedPaths(empty, snapshot()),
            (Changes{"+ opt", "+ opt/pernith", "+ usr", "+ usr/kelvad", "+ usr/kelvad/pernith",
                     "+ usr/kelvad/pernith/common"}));
  // With the registry gone there is no home to look up, so repeating a finished removal is an
  // error and not a silent success.
  run = runZoxainst({"r", "A1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("*** Error: INI file not found: nothing to remove.\n"), std::string::npos);
}

TEST_F(FlowTest, NewerInstalledReleaseOnlyRegistersAndSkipRegistration) {
  installFirst();
  std::string text = qt::readFile(registry());
  // Editing the registry makes the installed release look newer than package 2, which also carries
  // 2.7.0.2013. Both strings have ten characters; if the old one were missing, replace would throw
  // and fail the test.
  text.replace(text.find("2.7.0.2013"), 10, "2.7.0.2014");
  qt::writeFile(registry(), text);
  // The first installation has logged its own calls. Without its log, the check at the end speaks
  // for the next run alone.
  fs::remove(at("/standins/calls.log"));
  TreeSnapshot before = snapshot();
  // The newer release rules out an update and -n rules out registering A1, so the run succeeds
  // with nothing left to change.
  ProgramRun run = runZoxainst({"i", "A1", "-s", package(2), "-n"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(
      run.out.find("Installed OXA is not older than this version, updating exploiters only\n"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Exploiter registration skipped\n"), std::string::npos);
  EXPECT_EQ(changedPaths(before, snapshot()), Changes{});
  EXPECT_EQ(standinCalls(), "");
}

TEST_F(FlowTest, ABrokenInstallationIsForcedToUpdateOrRemoved) {
  installFirst();
  // A newer registered release: only the explicit force makes the update run.
  std::string text = qt::readFile(registry());
  text.replace(text.find("2.7.0.2013"), 10, "2.7.0.2014");
  qt::writeFile(registry(), text);
  // The missing program is what marks the installation as broken. By its version alone this run
  // would only have updated the exploiters, as in the test above.
  fs::remove(home() + "/bin/zprobcfg");
  qt::writeFile(home() + "/cache_data/user.cache", "cached by the old release");
  ProgramRun run = runZoxainst({"i", "9901-Q58", "-s", package(2)});
  ASSERT_EQ(run.status, 0) << run.out;
  // The release was replaced, so its cache goes as after any upgrade.
  EXPECT_FALSE(fs::exists(home() + "/cache_data/user.cache"));
  EXPECT_TRUE(fs::is_directory(home() + "/cache_data"));
  EXPECT_NE(run.out.find("*** Error: cannot find " + home() +
                         "/bin/zprobcfg in INI home dir.\n"
                         "OXA broken in existing location, forcing update.\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Installed OXA is older, performing upgrade"), std::string::npos);
  // Both packages carry the same release number, so the text inside the program is what tells that
  // package 2 was really extracted.
  EXPECT_NE(qt::readFile(home() + "/bin/zprobcfg").find("package version 2"), std::string::npos);
  // The forced update writes the package's own version, although that is lower than the 2.7.0.2014
  // registered before.
  EXPECT_NE(qt::readFile(registry()).find("OXA_Version = 2.7.0.2013\n"), std::string::npos);
  // This time the program exists but is empty, which must count as broken as well. Errors in
  // stopping it are then ignored, so the removal still ends with 0.
  qt::writeFile(home() + "/bin/zprobcfg", "");
  run = runZoxainst({"r", "9901-Q58"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("OXA broken in existing location, removing it; stop errors ignored.\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(home()));
  EXPECT_FALSE(fs::exists(registry()));
}

TEST_F(FlowTest, AnotherTargetDirectoryIsWarnedAboutAndTheRegisteredHomeUpdated) {
  installFirst();
  // The registered home takes precedence over -d: the run only warns, updates the old place and
  // doesn't even create the other directory.
  ProgramRun run = runZoxainst({"i", "A1", "-s", package(2), "-d", at("/elsewhere")});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Warning: OXA is installed in " + home() + "; the target directory " +
                         at("/elsewhere") + " is not used, " + home() + " is updated\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(at("/elsewhere")));
  EXPECT_NE(qt::readFile(home() + "/bin/zprobcfg").find("package version 2"), std::string::npos);
}

TEST_F(FlowTest, PrivateInstallAndRemove) {
  std::string dir = at("/private/oxa");
  ProgramRun run = runZoxainst({"i", "A1", "-s", package(1), "-d", dir, "-p"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Private mode enabled\nChanging Global install to remove\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("PrivMode Action finished with RC: 0\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir + "/bin/zprobcfg"));
  // A private installation isn't registered, which is why the removals below have to name the
  // directory with -d.
  EXPECT_FALSE(fs::exists(registry()));
  // A directory without the package's files is never deleted.
  qt::writeFile(at("/private/other/precious"), "x");
  // The directory has neither the file index nor the install properties, and isRemovableHome
  // accepts a home only if it finds at least one of them.
  run = runZoxainst({"r", "A1", "-d", at("/private/other"), "-p"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("*** Error: refusing to remove " + at("/private/other") +
                         ": without the files of an OXA installation\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(at("/private/other/precious")));
  run = runZoxainst({"r", "A1", "-d", dir, "-p"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(fs::exists(dir));
  // A failed private install is rolled back.
  TreeSnapshot before = snapshotTree(at("/private"));
  writePackage(at("/bad.qbk"), variantPackage(Variant::BadCrc));
  run = runZoxainst({"i", "A1", "-s", at("/bad.qbk"), "-d", dir, "-p"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(diffTrees(before, snapshotTree(at("/private"))), "");
}

TEST_F(FlowTest, APartialRemovalGoesOnAndSaysWhatRemains) {
  installFirst();
  // A directory the package does not know stays, since logs is cleared without recursion.
  qt::writeFile(home() + "/logs/user/trace.log", "a user's log");
  ProgramRun run = runZoxainst({"r", "9901-Q58"});
  // performUninstall returns 10 for an incomplete removal; the program reports that as exit status
  // 1.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.out.find("*** Error: OXA was not removed completely, left in place:\n  " + home() + "\n"),
      std::string::npos)
      << run.out;
  // One surviving file keeps its whole chain of parents: user can't go, so logs can't, and so
  // neither can the home. reportRemains names each of them.
  for (const char *left : {"/logs\n", "/logs/user\n", "/logs/user/trace.log\n"}) {
    EXPECT_NE(run.out.find("  " + home() + left), std::string::npos) << left;
  }
  // The registry is deleted before the remains are looked for, so even a partial removal is no
  // longer registered.
  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_FALSE(fs::exists(home() + "/bin"));
}

// A registry whose home is empty or "/" would have an update extract the package's directories
// at the root of the system: the run refuses it before it makes anything. (Run as nobody, so
// that a regression could not write to the machine's own root.)
TEST_F(FlowTest, ARegisteredHomeAtTheRootIsRefused) {
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  // The run as nobody has to pass through the temporary root, so others need search permission on
  // it.
  fs::permissions(qt::root(), fs::perms(0755));
  std::string userHome = at("/nonexistent");
  qt::makeDirs(userHome + "/.oxa");
  ASSERT_EQ(chown(userHome.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((userHome + "/.oxa").c_str(), 65534, 65534), 0);
  // "//" stands for the spellings that name the root without being equal to "/".
  for (const char *registered : {"", "/", "//"}) {
    SCOPED_TRACE(std::string("home '") + registered + "'");
    // The build date is a day before the package's 12/07/02, so without the refusal "i" would go
    // on to an update. The exploiter is the only one, so "r" would go on to a full removal.
    qt::writeFile(userHome + "/.oxa/oxa.ini",
                  "OXA_Version = 2.7.0.2012\nOXA_BuildDate = 12/07/01\nOXA_HomeDirectory = " +
                      std::string(registered) + "\nOXA_Exploiters = 9901-Q58:\n");
    // Taken after the registry is written and shared by both commands, since neither may change
    // anything.
    TreeSnapshot before = snapshotTree(qt::root());
    for (const char *command : {"i", "r"}) {
      ProgramRun run = runZoxainst({command, "9901-Q58", "-s", package(1)}, asNobody);
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_NE(run.out.find("*** Error: the registered OXA home is not a directory of its own: '" +
                             std::string(registered) + "'\n"),
                std::string::npos)
          << run.out;
      // The check for a broken installation names the "INI home dir" in its message. Its absence
      // shows that the refusal comes before that check looks for programs under the root.
      EXPECT_EQ(run.out.find("INI home dir"), std::string::npos) << "no probe of the root";
      EXPECT_EQ(diffTrees(before, snapshotTree(qt::root())), "");
    }
  }
}

}  // namespace
}  // namespace oxa::test
