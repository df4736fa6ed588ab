// The install procedures as library calls: the properties merge of an upgrade, registration
// switches, the single-user flag file, the install-type rules.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "scanner/installer/file_ops.h"
#include "scanner/installer/install_fresh.h"
#include "scanner/installer/install_update.h"
#include "scanner/installer/installer.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/settings.h"
#include "scanner/installer/testing/test_package.h"
#include "scanner/installer/testing/tree_snapshot.h"
#include "scanner/installer/text_file.h"
#include "scanner/installer/unix/faulty_fs.h"
#include "testing/test_root.h"

namespace oxa {
namespace {

namespace fs = std::filesystem;
namespace qt = qor::test;

// Runs fresh installations and upgrades as library calls on a tree below the test root, then
// compares files, registry and log with what the rules demand. SetUp builds the package and
// package_, its description; install() commits a fresh installation and hands back the registry
// entry as read from disk; update() runs the upgrade over such an entry, so a test has to call
// install() first. Both share the package path in settings(), and tests set switches there before
// the run they should affect. The fault test drives the two procedures directly, because it needs
// its own file system and a rollback in place of a commit.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(openLogFile(at("/log.txt")));
    setenv("OXA_STANDIN_DIR", at("/standins").c_str(), 1);
    qt::makeDirs(at("/standins"));
    // Points the common directory below the test root, so that what the installer puts there lands
    // in a place the fault test can remove and compare.
    qt::writeFile(at("/etc/kelvad/pernith/common/cfg/log.properties"),
                  "pernith_common_dir=" + at("/common") + "\n");
    ASSERT_TRUE(test::writeBytes(at("/pkg"), test::zipBytes(test::standardPackage(2))));
    settings().qbkPackage = at("/pkg");
    // Part 2 keeps its default, which gives 2.7.0.2013, the text the merge and registration tests
    // expect.
    package_.version.parts[0] = 2;
    package_.version.parts[1] = 7;
    package_.version.parts[3] = 2013;
    package_.buildDate = "12/07/02";
    package_.exploiters = "9901-Q58";
    package_.homeDir = home();
  }

  static std::string at(const std::string &path) { return qt::root() + path; }
  static std::string home() { return at("/opt/pernith/oxa"); }
  static std::string index() { return home() + "/OXA_files"; }
  static std::string properties() { return home() + "/config/Oxa.properties"; }
  static std::string trace() { return home() + "/config/OxaTrace.properties"; }
  static std::string log() { return qt::readFile(at("/log.txt")); }

  // Installs the package and commits; the registry entry that was written.
  OxaIni install() {
    // The installation gets a copy, so package_ still holds the plain package description for a
    // later update(), whatever happens to the argument.
    OxaIni ini = package_;
    Installer installer;
    EXPECT_EQ(performFreshInstallation(installer, ini, index(), true), 0) << log();
    installer.commitEventLog();
    // Read back from the registry file instead of returning ini, so callers see what was really
    // saved.
    OxaIni registered;
    EXPECT_EQ(loadOxaIniFromFile(getOxaIniFilename(false), &registered), 0);
    return registered;
  }

  // Updates the installation of existing (made older, so that the upgrade runs).
  int update(OxaIni &existing, bool *restart) {
    // 2.7.0.2012 against the package's 2.7.0.2013. The change stays in the caller's object, so a
    // loop that calls update() repeatedly starts from the older version each time.
    existing.version.parts[3] = 2012;
    Installer installer;
    int result = updateExistingInstallation(installer, existing, package_, index(), true, restart);
    // Either way the event log is closed here: a success keeps the new files, a failure puts the
    // old ones back before the caller looks at the tree.
    if (result == 0) {
      installer.commitEventLog();
    } else {
      installer.rollbackEventLog();
    }
    return result;
  }

  OxaIni package_;
};

// The merge edits lines in place and appends what is missing. An existing version line gets the
// new number with its text up to the = kept, so "version = 1.0" becomes "version =2.7.0.2013"; a
// missing version line is not added, but a missing build date is. Values the user has, such as
// trace_level=MIN, stay.
TEST_F(InstallTest, UpgradeMergesTheInstalledProperties) {
  std::string allRows;
  // The table ends at a null key. Each key gets the value "kept", so a merge that overwrote an
  // installed row with the table's default would show in the comparison.
  for (const OxaPropertiesRow *row = OxaPropertiesUpdate; row->key != nullptr; ++row) {
    allRows += std::string(row->key) + "=kept\n";
  }
  struct {
    const char *name;
    std::string installed;
    std::string expected;
  } cases[] = {
      {"no version, no build date, no rows", "a=1\ntrace_level=MIN\n",
       "a=1\ntrace_level=MIN\nbuild_date=12/07/02\n"},
      {"every row present", "version = 1.0\nbuild_date=01/01/01\n" + allRows,
       "version =2.7.0.2013\nbuild_date=12/07/02\n" + allRows},
      {"a version line without =", "version\n" + allRows,
       "version=2.7.0.2013\n" + allRows + "build_date=12/07/02\n"},
  };
  // One installation serves all cases, since each case overwrites the properties file before it
  // upgrades again.
  OxaIni existing = install();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qt::writeFile(properties(), c.installed);
    bool restart = false;
    ASSERT_EQ(update(existing, &restart), 0) << log();
    EXPECT_TRUE(restart);
    std::string merged = qt::readFile(properties());
    // Compares just the start of the result, because rows missing from the installed file are
    // appended behind the expected text.
    ASSERT_EQ(merged.compare(0, c.expected.size(), c.expected), 0) << merged;
    // This key in the installed text marks the cases built with allRows. There nothing may be
    // appended, so the whole file must match; in the other case two sample rows must have been
    // added, one of them with the home directory filled in.
    if (c.installed.find("vpdscanner") != std::string::npos) {
      EXPECT_EQ(merged, c.expected);
    } else {
      EXPECT_NE(merged.find("\nzprobnet.cache_dir=" + home() + "/cache_data/zprobnet\n"),
                std::string::npos);
      EXPECT_NE(merged.find("\nswscanner.firsttimeonly=false\n"), std::string::npos);
    }
  }
}

// The trace properties take only values that the installed properties really give.
TEST_F(InstallTest, TraceValuesOnlyFromNonEmptyInputs) {
  OxaIni existing = install();
  struct {
    const char *installed;
    const char *fileName;
    const char *level;
  } cases[] = {
      {"trace_level=MAX\ntrace_file_path=/var/t\ntrace_file=x.log\n", "/var/t/x.log", "DEBUG_MAX"},
      {"trace_level=\ntrace_file_path=/var/t\n", "/old/f.log", "DEBUG_OLD"},
      {"trace_file=x.log\n", "/old/f.log", "DEBUG_OLD"},
  };
  // Path and file name count only as a pair: /var/t and x.log give /var/t/x.log, while either one
  // alone leaves /old/f.log. An empty trace_level= is treated like a missing one and leaves
  // DEBUG_OLD; MAX becomes DEBUG_MAX.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.installed);
    qt::writeFile(properties(), c.installed);
    // The package's trace file replaces the installed one before the values are set.
    test::TestPackage p = test::standardPackage(2);
    // Gives the packaged trace file known old values, so a property that the upgrade leaves alone
    // can be told from one it sets.
    for (test::PackageMember &m : p.members) {
      if (m.name.find("OxaTrace.properties") != std::string::npos) {
        m.content =
            "handlers.traceFile.fileName=/old/f.log\noxa.loggers.trcLogger.level=DEBUG_OLD\n";
      }
    }
    // Written over the package from SetUp, whose path is already in settings(), so the next
    // update() picks it up.
    ASSERT_TRUE(test::writeBytes(at("/pkg"), test::zipBytes(p)));
    bool restart;
    ASSERT_EQ(update(existing, &restart), 0);
    EXPECT_EQ(qt::readFile(trace()), std::string("handlers.traceFile.fileName=") + c.fileName +
                                         "\noxa.loggers.trcLogger.level=" + c.level + "\n");
  }
}

TEST_F(InstallTest, RegistrationSwitches) {
  // Set before install() and left on, so it covers the upgrade further down too.
  settings().skipExploiterRegistration = true;
  OxaIni registered = install();
  // A lone colon is the list without exploiters. The key still has to be there, as the registry
  // reader reports a missing exploiter line as an error.
  EXPECT_EQ(registered.exploiters, ":");
  // An upgrade with -n: the exploiter stays out, version and build date are saved all the same.
  registered.buildDate = "01/01/01";
  bool restart;
  ASSERT_EQ(update(registered, &restart), 0);
  OxaIni after;
  ASSERT_EQ(loadOxaIniFromFile(getOxaIniFilename(false), &after), 0);
  EXPECT_EQ(after.exploiters, ":");
  EXPECT_EQ(after.buildDate, "12/07/02");
  EXPECT_EQ(getVersionString(after.version), "2.7.0.2013");
  EXPECT_NE(log().find("Exploiter registration skipped\n"), std::string::npos);
}

// With -r the flag file is made and listed; after a failed step it is made too, and the rollback
// takes it away with everything else.
TEST_F(InstallTest, SingleUserFlagFile) {
  // Two separate switches: one asks for the flag file, the call below turns on the mode itself.
  settings().createSingleUserModeFile = true;
  switchOnSingleUserMode();
  install();
  std::string flag = home() + "/config/SingleUserMode";
  EXPECT_TRUE(fs::exists(flag));
  // The index holds one path per line, so the flag must be found as a complete line and not as
  // part of a longer path.
  TextLines lines;
  ASSERT_EQ(loadTextFile(lines, index()), 0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), flag), lines.end());
  EXPECT_EQ(qt::readFile(home() + "/install/oxa_install.properties"), "OXA_InstallType=global\n");

  // The second run has to start from nothing; otherwise the flag left by the first one would
  // satisfy the check after the failure.
  fs::remove_all(at("/opt"));
  fs::remove_all(at("/etc/oxa"));
  qt::makeDirs(at("/etc/oxa/oxa.ini"));  // the registry cannot be written
  test::TreeSnapshot before = test::snapshotTree(at("/opt"));
  OxaIni ini = package_;
  Installer installer;
  EXPECT_NE(performFreshInstallation(installer, ini, index(), true), 0);
  // Checked between the failure and the rollback. Without this the final comparison could pass
  // simply because the flag was never made.
  EXPECT_TRUE(fs::exists(flag));
  installer.rollbackEventLog();
  EXPECT_EQ(test::diffTrees(before, test::snapshotTree(at("/opt"))), "");
}

// Every change of a fresh installation and of an upgrade fails in turn: the rollback must give
// back the tree from before each time (the install-type and flag files, the kept properties
// directory and the rewritten files included).
TEST_F(InstallTest, FreshInstallAndUpgradeFailingAtEveryChange) {
  settings().createSingleUserModeFile = true;
  sys::FaultyFileSystem faulty;
  // Joins the three places an installation writes to into one snapshot. The prefixes ini/ and
  // common/ keep equal relative paths from overwriting each other in the map.
  auto places = [] {
    test::TreeSnapshot all = test::snapshotTree(at("/opt"));
    for (const auto &[path, entry] : test::snapshotTree(at("/etc/oxa"))) all["ini/" + path] = entry;
    for (const auto &[path, entry] : test::snapshotTree(at("/common")))
      all["common/" + path] = entry;
    return all;
  };
  for (bool upgrade : {false, true}) {
    SCOPED_TRACE(upgrade ? "upgrade" : "fresh");
    long total = 0;
    // Run 0 has no failure and counts the changes; runs 1 to total then fail one change each. The
    // n == 0 part lets the loop start while total is still 0. With 60 changes there would be 61
    // runs.
    for (long n = 0; n == 0 || n <= total; ++n) {
      SCOPED_TRACE(n);
      // Each run starts from empty places, so that a leftover of one run cannot hide or cause a
      // difference in the next.
      fs::remove_all(at("/opt"));
      fs::remove_all(at("/etc/oxa"));
      fs::remove_all(at("/common"));
      OxaIni existing;
      // install() uses an Installer of its own that is not given the faulty file system, so these
      // changes are neither counted nor made to fail.
      if (upgrade) existing = install();
      // Has to be taken after install() and before the run under test, since it is the state the
      // rollback must restore.
      test::TreeSnapshot before = places();
      Installer installer(true, faulty);
      faulty.failAt(n);
      OxaIni ini = package_;
      bool restart;
      existing.version.parts[3] = 2012;
      // The result is checked in run 0 alone. In the failing runs only the tree after the rollback
      // matters.
      int result = upgrade ? updateExistingInstallation(installer, existing, package_, index(),
                                                        true, &restart)
                           : performFreshInstallation(installer, ini, index(), true);
      if (n == 0) {
        ASSERT_EQ(result, 0) << log();
        total = faulty.calls();
        // Keeps the loop from passing with hardly any change tested, for example if the installer
        // bypassed the faulty file system.
        ASSERT_GT(total, 50);
      }
      // Run 0 is rolled back as well, so a transaction that went through completely must be
      // reversible too.
      installer.rollbackEventLog();
      ASSERT_EQ(test::diffTrees(before, places()), "");
    }
  }
}

// Type 0 means no install-type file and fits both kinds of request, 1 is local, 2 is global. The
// last matching line decides, so local followed by global gives 2. Blanks around the = are
// accepted, and a file without the key counts as global.
TEST_F(InstallTest, InstallTypeRules) {
  struct {
    const char *file;  // NULL: none
    int type;
    bool local, global;
  } cases[] = {
      {nullptr, 0, true, true},
      {"OXA_InstallType=local\n", 1, true, false},
      {"OXA_InstallType = global\n", 2, false, true},
      {"OXA_InstallType=local\nOXA_InstallType=global\n", 2, false, true},
      {"other=1\n", 2, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file == nullptr ? "none" : c.file);
    // Removes the file of the previous case, which the first rule, no file at all, depends on if
    // cases are reordered.
    fs::remove_all(home());
    if (c.file != nullptr) qt::writeFile(home() + "/install/oxa_install.properties", c.file);
    EXPECT_EQ(getExistingInstallType(home()), c.type);
    // The first argument is the requested kind: true asks for a local installation, false for a
    // global one.
    EXPECT_EQ(isInstallationCompatible(true, home()), c.local);
    EXPECT_EQ(isInstallationCompatible(false, home()), c.global);
  }
  // Comes from the case with a local installation and a global request; the message names the type
  // found and the home directory.
  EXPECT_NE(log().find("*** Error: incompatible install type\nOXA already installed as local in " +
                       home() + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace oxa
