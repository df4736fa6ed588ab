// Tests of the permission lists: update and install lists, single-user mode, the registry and
// common directory rows, the uninstaller directory, and links that are not followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "scanner/config/config_modes.h"
#include "scanner/config/tests/home_fixture.h"

namespace {

using oxaconfig::Settings;
using oxatest::modeOf;
using oxatest::present;

// Checks the permissions that the mode setters leave on a scratch scanner home. Each test takes
// Settings from the fixture, applies one list with standard output captured, and reads the modes
// back from disk. kUpdateModes is the shared baseline: the install and single-user expectations
// are copies of it with the differing rows changed, so a new row in the update list has to be
// entered there first. Where the rows themselves matter, modeList is examined directly and nothing
// on disk changes.
class ConfigModesTest : public oxatest::HomeFixture {
 protected:
  // The settings go in by reference, so a test can look afterwards at what the mode setter changed
  // in them, such as oxaSingleUserMode.
  std::string run(void (*mode)(Settings &), Settings &s) {
    testing::internal::CaptureStdout();
    mode(s);
    return testing::internal::GetCapturedStdout();
  }
  // The mode each path of the home has (0 for a missing one).
  std::map<std::string, mode_t> homeModes() const {
    std::map<std::string, mode_t> modes;
    for (const std::string &d : oxatest::kPackageDirs) modes[d] = modeOf(inHome(d));
    for (const std::string &f : oxatest::kPackageFiles) modes[f] = modeOf(inHome(f));
    return modes;
  }
};

// Keys are relative to the home, and "" is the home itself. The tests compare whole maps, so the
// keys must be exactly the paths in kPackageDirs and kPackageFiles. 01777 lets every user create
// entries, while the sticky bit keeps users from removing each other's. cache_data/sub staying at
// 0700 shows that a row does not reach below its own path.
const std::map<std::string, mode_t> kUpdateModes = {
    {"", 0755},
    {"cache_data", 01777},
    {"cache_data/sub", 0700},  // not in the list
    {"bin", 0755},
    {"config", 0755},
    {"bin/etc", 01777},
    {"bin/etc/zprobfs", 01777},
    {"bin/etc/zprobhw", 01777},
    {"bin/etc/zprobvpd", 01777},
    {"bin/etc/zprobsw", 01777},
    {"bin/etc/zprobcfg", 01777},
    {"bin/plugins", 0755},
    {"install", 0750},
    {"config/xss", 0755},
    {"config/Oxa.properties", 0644},
    {"config/OxaTrace.properties", 0644},
    {"config/OxaHWConfig.xml", 0644},
    {"install/oxa_install.properties", 0640},
    {"install/zprobcfg.sh", 0750},
    {"logs", 01777},
};

TEST_F(ConfigModesTest, UpdateListSharesTheWritableDirectories) {
  Settings s = settings();
  EXPECT_EQ(run(oxaconfig::setUpdateMode, s), "");
  EXPECT_EQ(homeModes(), kUpdateModes);
  // The registry and its directory lie outside the home, so homeModes() does not cover them.
  EXPECT_EQ(modeOf(qor::test::root() + "/etc/oxa"), 0755u);
  EXPECT_EQ(modeOf(registry_), 0644u);
  EXPECT_FALSE(present(inHome("_uninst")));  // missing paths are skipped
}

TEST_F(ConfigModesTest, InstallListLeavesTheScannerDirectoriesAlone) {
  Settings s = settings();
  EXPECT_EQ(run(oxaconfig::setInstallMode, s), "");
  std::map<std::string, mode_t> expected = kUpdateModes;
  // Only these five drop out of the install list and stay at 0700; their parent bin/etc is still
  // expected at 01777.
  for (const char *d : {"bin/etc/zprobfs", "bin/etc/zprobhw", "bin/etc/zprobvpd", "bin/etc/zprobsw",
                        "bin/etc/zprobcfg"}) {
    expected[d] = 0700;
  }
  EXPECT_EQ(homeModes(), expected);
  s.pernithCommonDir = common_;
  // The update list has 20 fixed rows, two common rows and two registry rows, 24 in all; without
  // the five scanner directories 19 remain.
  EXPECT_EQ(oxaconfig::modeList(s, true).size(), 19u);  // with the common and registry rows
}

TEST_F(ConfigModesTest, SingleUserModeFromTheFlagFileMakesTheSharedDirectoriesPrivate) {
  // The file is empty: its presence alone switches the mode on, and the run then records that in
  // the settings.
  qor::test::writeFile(inHome("config/SingleUserMode"), "");
  Settings s = settings();
  s.pernithCommonDir = common_;
  // The list step skips missing paths, so the common directories must exist before the run for
  // their modes to be checked.
  qor::test::makeDirs(common_ + "/OXA/logs");
  EXPECT_EQ(run(oxaconfig::setUpdateMode, s), "Updating dirs access modes for single user mode\n");
  EXPECT_TRUE(s.oxaSingleUserMode);
  std::map<std::string, mode_t> expected = kUpdateModes;
  // Single-user mode turns 01777 into 0755 and leaves the narrower modes, such as 0750 and 0640,
  // as they are.
  for (auto &entry : expected) {
    if (entry.second == 01777) entry.second = 0755;
  }
  EXPECT_EQ(homeModes(), expected);
  EXPECT_EQ(modeOf(common_ + "/OXA"), 0755u);
  EXPECT_EQ(modeOf(common_ + "/OXA/logs"), 0755u);
}

TEST_F(ConfigModesTest, SingleUserOptionCreatesTheFlagFile) {
  Settings s = settings();
  s.oxaSingleUserMode = true;
  EXPECT_EQ(run(oxaconfig::setInstallMode, s), "Updating dirs access modes for single user mode\n");
  EXPECT_TRUE(present(inHome("config/SingleUserMode")));
  EXPECT_EQ(modeOf(inHome("config/SingleUserMode")), 0644u);
  EXPECT_EQ(modeOf(inHome("logs")), 0755u);

  // Without a config directory the flag cannot be written, and the run is single-user all the
  // same.
  ASSERT_EQ(system(("rm -rf " + inHome("config")).c_str()), 0);
  // The flag file went away with the config directory, so only the option can switch the mode on
  // here.
  Settings again = settings();
  again.oxaSingleUserMode = true;
  EXPECT_EQ(run(oxaconfig::setUpdateMode, again),
            "Warning! Failed to create SingleUserMode flag file\n"
            "Updating dirs access modes for single user mode\n");
  EXPECT_EQ(modeOf(inHome("cache_data")), 0755u);
  EXPECT_EQ(modeOf(inHome("bin/etc/zprobfs")), 0755u);
}

TEST_F(ConfigModesTest, RegistryAndCommonRowsAppearOnlyWhenKnown) {
  struct Case {
    const char *registry;
    bool common;
    std::vector<std::string> extraPaths;  // base + sub of the rows after row 20
  };
  const std::string c = "/var/c";
  // The registry rows depend on the file being named oxa.ini, so registry.ini gives none. The
  // directory is what stands before the last "/oxa.ini": "/a/oxa.ini/b/oxa.ini" gives
  // "/a/oxa.ini/b", not "/a". A bare "oxa.ini" gives an empty directory. The double slash in
  // "/var/c//OXA" is one slash held by the row plus the one added by the join below.
  const Case cases[] = {
      {"/etc/oxa/oxa.ini", false, {"/etc/oxa", "/etc/oxa/oxa.ini"}},
      {"/etc/oxa/oxa.ini", true, {"/var/c//OXA", "/var/c//OXA/logs", "/etc/oxa", "/etc/oxa/oxa.ini"}},
      {"/etc/oxa/registry.ini", false, {}},
      {"oxa.ini", false, {"", "oxa.ini"}},
      {"/a/oxa.ini/b/oxa.ini", false, {"/a/oxa.ini/b", "/a/oxa.ini/b/oxa.ini"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.registry);
    Settings s = settings();
    s.oxaRegistryFileName = k.registry;
    if (k.common) s.pernithCommonDir = c;
    oxaconfig::PathModeList list = oxaconfig::modeList(s, false);
    ASSERT_EQ(list.size(), 20u + k.extraPaths.size());
    for (size_t i = 0; i < k.extraPaths.size(); ++i) {
      const oxaconfig::PathMode &row = list[20 + i];
      // An empty half is left out together with the slash; otherwise the bare name would read
      // "/oxa.ini" and hide a wrong base directory.
      std::string joined = row.subPath.empty()   ? row.baseDir
                           : row.baseDir.empty() ? row.subPath
                                                 : row.baseDir + "/" + row.subPath;
      EXPECT_EQ(joined, k.extraPaths[i]);
      EXPECT_EQ(row.scope, "all");
    }
  }
  // An empty common directory is as good as unknown.
  Settings s = settings();
  s.pernithCommonDir = "";
  // 20 fixed rows plus the two registry rows; a known common directory would make it 24.
  EXPECT_EQ(oxaconfig::modeList(s, false).size(), 22u);
}

// A registry path of exactly "oxa.ini" has an empty directory: nothing at the root is touched.
TEST_F(ConfigModesTest, ARelativeRegistryNameChangesOnlyThatFile) {
  // The relative name is resolved against the working directory, so the test has to stand where
  // the file is.
  ASSERT_EQ(chdir(qor::test::root().c_str()), 0);
  qor::test::writeFile(qor::test::root() + "/oxa.ini", "");
  // 0600 and 0700 differ from the 0644 and 0755 of the registry rows, so a changed mode shows on
  // either path.
  chmod((qor::test::root() + "/oxa.ini").c_str(), 0600);
  chmod(qor::test::root().c_str(), 0700);
  Settings s = settings();
  s.oxaRegistryFileName = "oxa.ini";
  EXPECT_EQ(run(oxaconfig::setUpdateMode, s), "");
  EXPECT_EQ(modeOf(qor::test::root() + "/oxa.ini"), 0644u);
  EXPECT_EQ(modeOf(qor::test::root()), 0700u);
}

TEST_F(ConfigModesTest, LinksBelowTheHomeAreNotFollowed) {
  std::string target = qor::test::root() + "/etc/shadowy";
  qor::test::writeFile(target, "secret");
  chmod(target.c_str(), 0600);
  // symlink() fails when the name already exists, so the real directory has to go first.
  ASSERT_EQ(system(("rm -rf " + inHome("bin/etc/zprobvpd")).c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), inHome("bin/etc/zprobvpd").c_str()), 0);
  Settings s = settings();
  EXPECT_EQ(run(oxaconfig::setUpdateMode, s),
            "unable to change permission to '" + inHome("bin/etc/zprobvpd") +
                "' file/directory\n");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(modeOf(inHome("bin/etc/zprobsw")), 01777u);  // the walk goes on
}

TEST_F(ConfigModesTest, UninstallerDirectoryIsCreatedAndClosed) {
  Settings s = settings();
  testing::internal::CaptureStdout();
  // The update and install lists skip missing paths, but this step makes the directory itself.
  oxaconfig::setIsmpMode(s);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(modeOf(inHome("_uninst")), 0750u);
  EXPECT_EQ(modeOf(inHome("logs")), 0700u);  // nothing else
}

}  // namespace
