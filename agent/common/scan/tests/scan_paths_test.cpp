// The files of each scan kind: configuration files with their fall-backs, the paths per kind,
// the catalogue ids and paths per platform, and the catalogue list with its repair.
#include <gtest/gtest.h>

#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/scan/testing/scan_world.h"
#include "agent/common/utility/agent_globals.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

// Fixture for the path functions, which are called directly, without running a scan. Tests place
// files and stored versions through the world, sometimes so that they disagree, and check the
// path, the return code and any version that the call put back.
class ScanPathsTest : public testing::Test {
 protected:
  // Works for any getter with this signature. The buffer starts empty, so a getter that fails
  // without writing gives "", and the return code goes out through rc.
  std::string path(int (*get)(int, char *, int), int kind, int *rc) {
    char buffer[1024] = "";
    *rc = get(kind, buffer, sizeof buffer);
    return buffer;
  }
  std::string configPath(int kind, int *rc) { return path(getConfigFilePath, kind, rc); }
  ScanWorld world_;
  // Declared after world_ so that the globals are already set. These are copies: they keep the
  // original paths even when a test overwrites scannerDir.
  std::string scanner_ = scannerDir, defaults_ = scannerDefaultDir;
};

TEST_F(ScanPathsTest, HardwareConfigurationFallsBackToItsDefault) {
  int rc = 0;
  world_.config(SCAN_HW, 0);
  EXPECT_EQ(configPath(SCAN_HW, &rc), defaults_ + "/qor_hw_config_default.xml");
  EXPECT_EQ(rc, 0);

  // The version is now 12, so the downloaded file wins although the default still exists.
  std::string downloaded = world_.config(SCAN_HW, 12);
  EXPECT_EQ(configPath(SCAN_HW, &rc), scanner_ + "/qor_hw_config_12.0.xml");
  EXPECT_EQ(downloaded, scanner_ + "/qor_hw_config_12.0.xml");

  // A downloaded file gone: the version is reset and the default serves in the same call.
  unlink(downloaded.c_str());
  EXPECT_EQ(configPath(SCAN_HW, &rc), defaults_ + "/qor_hw_config_default.xml");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(cacheInt(HW_SCAN_CONFIG_VERSION_ID), 0);
  EXPECT_TRUE(world_.trace().saw("Resetting config file version in agent.properties"));

  // The stored version is 0 by now, so the default was the last choice, and without it the call
  // fails with -1.
  unlink((defaults_ + "/qor_hw_config_default.xml").c_str());
  configPath(SCAN_HW, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(world_.trace().saw("ERROR config file %s does not exist on disk!"));
}

TEST_F(ScanPathsTest, MissingSoftwareOrUseConfigurations) {
  int rc = 0;
  // Stores a version without writing its file. For the software kinds that means a skipped scan,
  // with 1 and the version kept; for the use set-up below it is an error, with -1 and the version
  // reset to 0.
  EXPECT_EQ(setAgentCacheIntValue(SW_SCAN_CONFIG_VERSION_ID, 5), 0);
  configPath(SCAN_LOCAL_SW, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(cacheInt(SW_SCAN_CONFIG_VERSION_ID), 5) << "a skipped scan keeps its version";
  configPath(SCAN_REMOTE_SW, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(world_.trace().saw("Config file for Remote SW (Inventory) scan does not exist."));

  EXPECT_EQ(setAgentCacheIntValue(USE_SIGNATURES_VERSION_ID, 4), 0);
  configPath(SCAN_USE_SETUP, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(cacheInt(USE_SIGNATURES_VERSION_ID), 0);
  world_.config(SCAN_USE_SETUP, 6);
  EXPECT_EQ(configPath(SCAN_USE_SETUP, &rc), scanner_ + "/qor_use_config_6.0.xml");
  // Snapshot and report are valid kinds without a configuration file of their own, while 7 and -1
  // are no kinds at all; all four give -1.
  for (int kind : {static_cast<int>(SCAN_USE_SNAPSHOT), static_cast<int>(SCAN_USE_REPORT), 7, -1}) {
    configPath(kind, &rc);
    EXPECT_EQ(rc, -1) << kind;
  }
  // The text here has the value filled in, whereas saw() is given messages with their %s still in
  // place.
  EXPECT_TRUE(world_.trace().traced("ERROR - scan_type has not supported value: 7"));
}

TEST_F(ScanPathsTest, FilesOfEachKind) {
  struct Case {
    int kind;
    std::string input, warnings, output;
  } cases[] = {
      {SCAN_HW, "", "", "/qor_hw_output.gz"},
      {SCAN_FULL_HW, "", "", "/qor_fullhw_output.gz"},
      {SCAN_LOCAL_SW, "/catalog_files.txt", "/warnings_sw.xml", "/qor_local_sw_output.gz"},
      {SCAN_REMOTE_SW, "/remote_catalog_files.txt", "/warnings_sw.xml", "/qor_remote_sw_output.gz"},
      {SCAN_USE_SETUP, "", "", ""},
      {SCAN_USE_SNAPSHOT, "", "", ""},
      {SCAN_USE_REPORT, "", "", "/qor_use_output.gz"},
  };
  // An empty string in the table means that the kind has no such file, and the getter must then
  // return -1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    int rc = 0;
    std::string got = path(getInputFilePath, c.kind, &rc);
    EXPECT_EQ(rc, c.input.empty() ? -1 : 0);
    if (rc == 0) {
      EXPECT_EQ(got, scanner_ + c.input);
    }
    got = path(getWarningFilePath, c.kind, &rc);
    EXPECT_EQ(rc, c.warnings.empty() ? -1 : 0);
    if (rc == 0) {
      EXPECT_EQ(got, scanner_ + c.warnings);
    }
    got = path(getOutputFilePath, c.kind, &rc);
    EXPECT_EQ(rc, c.output.empty() ? -1 : 0);
    if (rc == 0) {
      EXPECT_EQ(got, scanner_ + c.output);
    }
    // The text already in the buffer must survive: the quoted program path is added behind "x=",
    // so the buffer has to hold a terminated string before the call.
    char program[1024] = "x=";
    EXPECT_EQ(getScannerPath(c.kind, program, sizeof program), 0);
    EXPECT_EQ(std::string(program).substr(0, 3), "x=\"");
  }
  char program[1024] = "";
  EXPECT_EQ(getScannerPath(SCAN_USE_REPORT, program, sizeof program), 0);
  EXPECT_EQ(std::string(program), "\"" + std::string(OXAcfgDir) + "/zprobuse\"");
  // Ten bytes cannot hold the quoted path, and the call must refuse rather than cut it.
  char small[10] = "";
  EXPECT_EQ(getScannerPath(SCAN_HW, small, sizeof small), -1);
}

TEST_F(ScanPathsTest, OverLongPathsAreRefusedNotCut) {
  // scannerDir + "/catalog_files.txt" is exactly 1023 characters; the result file's name is longer.
  std::string deep = root() + "/";
  // The file name has 18 characters, so the directory is padded to 1005 whatever the length of the
  // root. "/qor_fullhw_output.gz" has 21 and would give 1026, over the limit of 1023. The
  // directory is never created, as these calls only put paths together.
  deep += std::string(1023 - deep.size() - strlen("/catalog_files.txt"), 'd');
  snprintf(scannerDir, sizeof scannerDir, "%s", deep.c_str());
  // Larger than the limit, so the first refusal below comes from the 1023-character rule and not
  // from a full buffer.
  char buffer[2048];
  EXPECT_EQ(getOutputFilePath(SCAN_FULL_HW, buffer, sizeof buffer), -1);
  EXPECT_TRUE(world_.trace().saw("ERROR - path longer than %d characters: %s"));
  EXPECT_EQ(getInputFilePath(SCAN_LOCAL_SW, buffer, sizeof buffer), 0);
  EXPECT_EQ(strlen(buffer), 1023u);
  // A size of 1023 leaves room for 1022 characters and the NUL, one too few for this path.
  EXPECT_EQ(getInputFilePath(SCAN_LOCAL_SW, buffer, 1023), -1) << "no room for the NUL";
}

TEST_F(ScanPathsTest, CatalogueIdsAndPathsPerPlatform) {
  struct Case {
    const char *platform;
    int major, minor, hash;
    const char *dir;
  } cases[] = {
      {"Windows", 111, 112, 113, "Windows"}, {"Solaris", 114, 115, 116, "Solaris"},
      {"ULX", 117, 118, 119, "ULX"},         {"HPUX", 120, 121, 122, "HPUX"},
      {"r9/XS", 123, 124, 125, "ZQ700"},     {"Linux", 126, 127, 128, "Linux"},
  };
  // Each platform has three cache ids in a row, for major version, minor version and hash. Only
  // r9/XS has a directory that differs from its key.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.platform);
    EXPECT_EQ(getCatalogMajorVersionCacheID(c.platform), c.major);
    EXPECT_EQ(getCatalogMinorVersionCacheID(c.platform), c.minor);
    EXPECT_EQ(getCatalogHashCacheID(c.platform), c.hash);
    char buffer[1024];
    // The negative minor version goes into the name as it stands; it is the platform that the
    // function checks.
    ASSERT_EQ(createCatalogFilePath(c.platform, 12, -3, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), scanner_ + "/" + c.dir + "/catalog_12.-3.zip");
  }
  // Keys must match exactly: a different case, the directory name ZQ700, an empty string and a
  // relative path are all refused, so none of them can become part of a path.
  for (const char *other : {"linux", "ZQ700", "", "../etc"}) {
    EXPECT_EQ(getCatalogMajorVersionCacheID(other), -1);
    char buffer[1024];
    EXPECT_EQ(createCatalogFilePath(other, 1, 0, buffer, sizeof buffer), -1);
  }
  EXPECT_EQ(getCatalogHashCacheID(nullptr), -1);
}

TEST_F(ScanPathsTest, CatalogueListsNameEveryMinorVersionNewestFirst) {
  // The stored version is 4.1 and both zips exist, so each platform contributes two lines, 4.1
  // before 4.0.
  for (const char *p : {"Solaris", "ULX", "HPUX", "Linux"}) {
    world_.catalogVersion(p, 4, 1);
    world_.catalog(p, 4, 1);
    world_.catalog(p, 4, 0);
  }
  ASSERT_EQ(createFileWithCatalogPaths(SCAN_REMOTE_SW), 0);
  std::string expected;
  // The platforms come in this order in the list, so the expected text depends on it as well as on
  // the versions.
  for (const char *p : {"Linux", "HPUX", "ULX", "Solaris"})
    expected +=
        scanner_ + "/" + p + "/catalog_4.1.zip\n" + scanner_ + "/" + p + "/catalog_4.0.zip\n";
  EXPECT_EQ(readFile(scanner_ + "/remote_catalog_files.txt"), expected);
  ASSERT_EQ(createFileWithCatalogPaths(SCAN_LOCAL_SW), 0);
  EXPECT_EQ(readFile(scanner_ + "/catalog_files.txt"),
            scanner_ + "/Solaris/catalog_4.1.zip\n" + scanner_ + "/Solaris/catalog_4.0.zip\n");

  // A negative minor version lists nothing for its platform; a major version of 0 fails.
  world_.catalogVersion("HPUX", 4, -1);
  world_.catalogVersion("ULX", 0, 0);
  // Linux is written first, HPUX adds nothing, and ULX then ends the run with -1 before Solaris is
  // reached. The lines written so far stay in the file, so callers must go by the return code.
  EXPECT_EQ(createFileWithCatalogPaths(SCAN_REMOTE_SW), -1);
  EXPECT_EQ(readFile(scanner_ + "/remote_catalog_files.txt"),
            scanner_ + "/Linux/catalog_4.1.zip\n" + scanner_ + "/Linux/catalog_4.0.zip\n");
  EXPECT_TRUE(world_.trace().saw("ERROR catalog major version is 0 - no catalog"));
  // Hardware scans use no catalogues, so there is no list to write for this kind.
  EXPECT_EQ(createFileWithCatalogPaths(SCAN_HW), -1);
}

TEST_F(ScanPathsTest, AMissingCatalogueRepairsTheStoredVersion) {
  // The stored 9.3 calls for the files 9.3, 9.2, 9.1 and 9.0, and 9.1 is left out below. The
  // repair goes to minor version 0, below the gap, although 9.3 and 9.2 exist.
  world_.catalogVersion("Solaris", 9, 3);
  for (int minor : {3, 2, 0}) world_.catalog("Solaris", 9, minor);
  // The call that finds the gap still fails; it only repairs the stored version, and the next call
  // succeeds with it.
  EXPECT_EQ(createFileWithCatalogPaths(SCAN_LOCAL_SW), -1);
  EXPECT_EQ(cacheInt(CATALOG_MINOR_VERSION_SOLARIS_ID), 0);
  EXPECT_EQ(cacheInt(CATALOG_MAJOR_VERSION_SOLARIS_ID), 9);
  EXPECT_NE(
      readFile(std::string(cacheDir) + "/agent.properties").find("catalogMinorVersionSolaris=0"),
      std::string::npos)
      << "the repair is written to the cache file";
  EXPECT_EQ(createFileWithCatalogPaths(SCAN_LOCAL_SW), 0);
  EXPECT_EQ(readFile(scanner_ + "/catalog_files.txt"), scanner_ + "/Solaris/catalog_9.0.zip\n");

  // Without even the minor version 0 file, both versions go back to 0.
  unlink((scanner_ + "/Solaris/catalog_9.0.zip").c_str());
  // Once more the call reports failure. The major version 0 it leaves behind means that there is
  // no catalogue, so a later call fails on that instead.
  EXPECT_EQ(createFileWithCatalogPaths(SCAN_LOCAL_SW), -1);
  EXPECT_EQ(cacheInt(CATALOG_MAJOR_VERSION_SOLARIS_ID), 0);
  EXPECT_EQ(cacheInt(CATALOG_MINOR_VERSION_SOLARIS_ID), 0);
}

TEST(HexdumpTest, UpperCaseHighHalfFirst) {
  const unsigned char bytes[] = {0x00, 0x9f, 0xa0, 0xff};
  // Two digits for each of the 4 bytes and one place for the NUL. The fill with 'x' makes sure
  // that the terminator comes from hexdump() itself.
  char text[9];
  memset(text, 'x', sizeof text);
  // The result counts input bytes, not the 8 characters written.
  EXPECT_EQ(hexdump(bytes, text, 4), 4);
  EXPECT_STREQ(text, "009FA0FF");
  // Even for no bytes the NUL is written, which clears the text of the call before.
  EXPECT_EQ(hexdump(bytes, text, 0), 0);
  EXPECT_STREQ(text, "");
}

}  // namespace
}  // namespace qor::test
