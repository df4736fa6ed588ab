// The scanner files on disk: their versioned names, whether a version is present, the copy from a
// local directory, and the clean-up against the cached versions.
#include "agent/main/scanner_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/scan/testing/scan_world.h"
#include "agent/common/utility/agent_globals.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

// Uses lstat, so a symbolic link counts as present in its own right, whatever its target. The
// clean-up test relies on this to see that a link has gone while its target stays.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(ScannerNamesTest, NamesCarryTheirVersions) {
  // A missing minor number reads as 0, so catalog_3.zip is 3.0, and a minor may be negative. The
  // prefix may be empty, as in 7.1.gz, but a name without a numeric version or without an
  // extension is refused.
  struct Case {
    const char *name;
    int ok;
    const char *prefix;
    ZylVersion version;
    const char *extension;
  } cases[] = {
      {"catalog_3.2.zip", 1, "catalog_", {3, 2}, ".zip"},
      {"qor_hw_config_5.0.xml", 1, "qor_hw_config_", {5, 0}, ".xml"},
      {"catalog_3.zip", 1, "catalog_", {3, 0}, ".zip"},
      {"7.1.gz", 1, "", {7, 1}, ".gz"},
      {"catalog_12.-3.zip", 1, "catalog_", {12, -3}, ".zip"},
      {"warnings_sw.xml", 0, "", {0, 0}, ""},
      {"catalog_files.txt", 0, "", {0, 0}, ""},
      {"catalog_3.x.zip", 0, "", {0, 0}, ""},
      {"catalog_3", 0, "", {0, 0}, ""},
      {".zip", 0, "", {0, 0}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char prefix[kScannerBaseNameSize] = "", extension[kScannerExtensionSize] = "";
    // No accepted row expects {-1, -1}, so a version that the parser left untouched cannot pass
    // the comparison.
    ZylVersion v{-1, -1};
    EXPECT_EQ(tokenizeScannerFilename(c.name, prefix, &v, extension), c.ok);
    // After a refusal the output arguments are not checked; callers should go by the return value.
    if (c.ok == 1) {
      EXPECT_STREQ(prefix, c.prefix);
      EXPECT_EQ(cmpZylVersion(v, c.version), 0);
      EXPECT_STREQ(extension, c.extension);
    }
  }
  char base[kScannerBaseNameSize];
  // Type 5 gives the catalogue name and type 1 the full hardware configuration. The minor is
  // written even when it is 0, as in 12.0.
  EXPECT_EQ(buildScannerFileBasename(base, 5, 3, 2), 0);
  EXPECT_STREQ(base, "catalog_3.2");
  EXPECT_EQ(buildScannerFileBasename(base, 1, 12, 0), 0);
  EXPECT_STREQ(base, "qor_fullhw_config_12.0");
  // Type 6 has no base name and is answered with a non-zero result.
  EXPECT_EQ(buildScannerFileBasename(base, 6, 1, 0), 6);
}

TEST(ScannerNamesTest, VersionsCompareMajorThenMinorSigned) {
  // The parts compare as numbers, not as text: 10 is above 9, and major 3 beats major 2 even
  // against minor 99.
  EXPECT_EQ(cmpZylVersion({3, 10}, {3, 9}), 1);
  EXPECT_EQ(cmpZylVersion({3, 1}, {3, 10}), -1);
  EXPECT_EQ(cmpZylVersion({2, 99}, {3, 0}), -1);
  EXPECT_EQ(cmpZylVersion({-1, 0}, {0, 0}), -1);
  EXPECT_EQ(cmpZylVersion({4, 4}, {4, 4}), 0);
  // The literal ends in two slashes and two backslashes, and all four are stripped. The change is
  // made in place, so this has to be a writable array rather than a pointer to a literal.
  char path[] = "/srv/dir//\\\\";
  stripOsSepChar(path);
  EXPECT_STREQ(path, "/srv/dir");
}

// Members are built in declaration order, so world_ exists before dir_ copies scannerDir. Swapping
// them would read the directory before the world is set up.
class ScannerFilesTest : public testing::Test {
 protected:
  std::string file(const std::string &relative, const std::string &text = "x") {
    std::string path = std::string(scannerDir) + "/" + relative;
    writeFile(path, text);
    return path;
  }
  ScanWorld world_;
  std::string dir_ = scannerDir;
};

TEST_F(ScannerFilesTest, CleanUpKeepsWhatTheCacheHolds) {
  // With 3.2 cached, a catalogue stays if its major is 3 and its minor is at most 2: 3.1 and 3.2
  // stay, 3.3 and 2.9 go. The r9/XS row governs the files in ZQ700.
  world_.catalogVersion("Solaris", 3, 2);
  world_.catalogVersion("r9/XS", 7, 0);
  // A configuration file is held to the cached number itself: with 5 cached, 5.0 stays and 4.0
  // goes, although an older catalogue minor would be kept.
  ASSERT_EQ(setAgentCacheIntValue(HW_SCAN_CONFIG_VERSION_ID, 5), 0);
  const char *kept[] = {"Solaris/catalog_3.1.zip", "Solaris/catalog_3.2.zip",
                        "ZQ700/catalog_7.0.zip",   "qor_hw_config_5.0.xml",
                        "catalog_files.txt",       "qor_hw_output.gz",
                        "Solaris/notes.txt",       "Other/catalog_1.0.zip"};
  const char *removed[] = {"Solaris/catalog_3.3.zip", "Solaris/catalog_2.9.zip",
                           "ZQ700/catalog_7.1.zip", "qor_hw_config_4.0.xml"};
  for (const char *f : kept) file(f);
  for (const char *f : removed) file(f);
  // The link has a catalogue name with major 1, so the clean-up selects it. Its target lies
  // outside the scanner directory and must not be followed.
  std::string outside = root() + "/elsewhere.zip";
  writeFile(outside, "target");
  ASSERT_EQ(symlink(outside.c_str(), (dir_ + "/Solaris/catalog_1.0.zip").c_str()), 0);
  cleanUpScannerDir("");
  for (const char *f : kept) EXPECT_TRUE(exists(dir_ + "/" + f)) << f;
  for (const char *f : removed) EXPECT_FALSE(exists(dir_ + "/" + f)) << f;
  EXPECT_FALSE(exists(dir_ + "/Solaris/catalog_1.0.zip")) << "the link goes";
  EXPECT_EQ(readFile(outside), "target") << "its target stays";
  EXPECT_TRUE(world_.trace().saw("%s removed."));
}

TEST_F(ScannerFilesTest, APresentVersionIsFoundByItsExactVersion) {
  std::string local = root() + "/drop";
  // 3.10 is there, 3.1 is not: the local copy of 3.1 is made.
  file("Solaris/catalog_3.10.zip");
  writeFile(local + "/Solaris/catalog_3.1.zip", "three one");
  // Cached and wanted version are equal here, and the copy is still made because the file is
  // missing on disk. The doubled slash shows that trailing separators on the local directory do no
  // harm.
  ZylVersion got =
      updateScannerFile(5, (local + "//").c_str(), "Solaris", 0, {3, 1}, {3, 1}, nullptr);
  EXPECT_EQ(cmpZylVersion(got, {3, 1}), 0);
  EXPECT_EQ(readFile(dir_ + "/Solaris/catalog_3.1.zip"), "three one");
  // Now present: nothing is copied (the local copy is gone, yet the result holds).
  unlink((local + "/Solaris/catalog_3.1.zip").c_str());
  got = updateScannerFile(5, local.c_str(), "Solaris", 0, {3, 1}, {3, 1}, nullptr);
  EXPECT_EQ(cmpZylVersion(got, {3, 1}), 0);
  // The trace covers both calls. The second would have reported a missing file had it looked in
  // the local directory.
  EXPECT_FALSE(world_.trace().saw("File of type %d not found in %s."));
  // {0, 0} on both sides: nothing at all.
  got = updateScannerFile(0, local.c_str(), "", 0, {0, 0}, {0, 0}, nullptr);
  EXPECT_EQ(cmpZylVersion(got, {0, 0}), 0);
}

TEST_F(ScannerFilesTest, LocalCopyTakesZipFirstAndKeepsTheCachedVersionOnFailure) {
  std::string local = root() + "/drop";
  writeFile(local + "/qor_hw_config_4.0.zip", "zip");
  writeFile(local + "/qor_hw_config_4.0.xml", "xml");
  // Both extensions are on offer, and the search ends at the first that exists, in the order zip,
  // xml, gz. The result is the wanted version, 4.0, once its file is in place.
  ZylVersion got = updateScannerFileLocal(0, (local + "/").c_str(), "", {3, 0}, {4, 0});
  EXPECT_EQ(cmpZylVersion(got, {4, 0}), 0);
  EXPECT_EQ(readFile(dir_ + "/qor_hw_config_4.0.zip"), "zip");
  EXPECT_FALSE(exists(dir_ + "/qor_hw_config_4.0.xml"));
  // No 9.0 file exists under the supported extensions, so the cached 4.0 comes back and the caller
  // goes on naming a version that it has.
  got = updateScannerFileLocal(0, local.c_str(), "", {4, 0}, {9, 0});
  EXPECT_EQ(cmpZylVersion(got, {4, 0}), 0);
  EXPECT_TRUE(world_.trace().traced("File of type 0 not found in " + local +
                                    ". Supported extensions: zip xml gz"));
  // r9/XS keeps its catalogues in ZQ700.
  writeFile(local + "/ZQ700/catalog_2.0.gz", "zq");
  got = updateScannerFile(5, local.c_str(), "r9/XS", 0, {1, 0}, {2, 0}, nullptr);
  EXPECT_EQ(cmpZylVersion(got, {2, 0}), 0);
  EXPECT_EQ(readFile(dir_ + "/ZQ700/catalog_2.0.gz"), "zq");
}

TEST_F(ScannerFilesTest, AllowedFilesFollowTheCache) {
  world_.catalogVersion("Linux", 4, 1);
  ASSERT_EQ(setAgentCacheIntValue(USE_SIGNATURES_VERSION_ID, 2), 0);
  // The directory is passed relative to the scanner directory with its leading separator, and the
  // row is looked up by the platform name in it.
  EXPECT_EQ(isScannerFileAllowed("catalog_4.1.zip", "/Linux"), 1);
  EXPECT_EQ(isScannerFileAllowed("catalog_4.0.zip", "/Linux"), 1);
  // Against the cached 4.1 this fails on the minor, and 5.0 below fails on the major.
  EXPECT_EQ(isScannerFileAllowed("catalog_4.2.zip", "/Linux"), 0);
  EXPECT_EQ(isScannerFileAllowed("catalog_5.0.zip", "/Linux"), 0);
  EXPECT_EQ(isScannerFileAllowed("catalog_5.0.zip", "/Mars"), 1) << "no row: kept";
  // Outside a platform directory there is no row to compare a catalogue with, so it is kept.
  EXPECT_EQ(isScannerFileAllowed("catalog_5.0.zip", ""), 1);
  EXPECT_EQ(isScannerFileAllowed("qor_use_config_2.0.xml", ""), 1);
  EXPECT_EQ(isScannerFileAllowed("qor_use_config_1.0.xml", ""), 0);
  EXPECT_EQ(isScannerFileAllowed("qor_use_config_2.0.xml", "/Linux"), 1);
}

}  // namespace
}  // namespace qor::test
