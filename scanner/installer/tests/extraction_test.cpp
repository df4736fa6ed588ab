// Extraction of the package into a home and the installed-file index.
#include "scanner/installer/extraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "scanner/installer/file_ops.h"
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

// Runs extractOxaFiles and its helpers on packages built below the test root, then checks the
// files, their modes, the index and the log text. SetUp opens the log and writes package 1, and
// installFirst turns it into the committed state that the update tests start from. Failing runs
// are undone through the event log of their Installer, and tree snapshots taken before and after
// show whether anything is left behind. Paths go through at(), so /opt and /etc here lie inside
// the test root.
class ExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(openLogFile(at("/log.txt")));
    writePackage(1, test::Variant::Valid);
    ini_.homeDir = home();
  }

  static std::string at(const std::string &path) { return qt::root() + path; }
  static std::string home() { return at("/opt/pernith/oxa"); }
  static std::string index() { return home() + "/OXA_files"; }
  static std::string package(int version) { return at("/pkg" + std::to_string(version)); }
  // Uses lstat, so a link reports its own bits. A missing path gives 0, which fails a comparison
  // with a real mode.
  static unsigned modeOf(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  // Only Valid uses the version for the contents; for the other variants it just picks the file
  // name, so (3, BadCrc) writes /pkg3. Variants made from raw bytes need variantBytes instead.
  void writePackage(int version, test::Variant variant) {
    test::TestPackage p = variant == test::Variant::Valid ? test::standardPackage(version)
                                                          : test::variantPackage(variant);
    ASSERT_TRUE(test::writeBytes(package(version), test::zipBytes(p)));
  }

  // Installs version 1 with its index and commits.
  void installFirst() {
    Installer installer;
    std::string indexPath = index();
    ASSERT_EQ(extractOxaFiles(package(1), installer, ini_, true, &indexPath), 0);
    // The commit ends the run, so later snapshots and rollbacks concern only the update that
    // follows.
    installer.commitEventLog();
  }

  OxaIni ini_;
};

TEST_F(ExtractionTest, FiveDirectoriesWithTheirModesAndTheIndex) {
  installFirst();
  const std::string prefix = test::kPackagePrefix;
  std::vector<std::string> files;
  for (const test::PackageMember &m : test::standardPackage(1).members) {
    // Skips members outside the prefix and the directory entry of the prefix itself, which has no
    // path left below the home.
    if (m.name.compare(0, prefix.size(), prefix) != 0 || m.name.size() == prefix.size()) {
      continue;
    }
    std::string rest = m.name.substr(prefix.size());
    std::string path = home() + "/" + rest;
    SCOPED_TRACE(rest);
    // The entry "install/" matches too, so the directory and its files are both expected at 0750,
    // the rest at 0755.
    bool install = rest.compare(0, 8, "install/") == 0;
    EXPECT_EQ(modeOf(path), install ? 0750u : 0755u);
    // Directory entries are checked for their mode only, because the index lists files.
    if (rest.back() != '/') {
      EXPECT_EQ(qt::readFile(path), m.content);
      files.push_back(path);
    }
  }
  EXPECT_FALSE(fs::exists(at("/opt/pernith/README.txt")));
  IndexSet expected(files.begin(), files.end());
  // The expected set goes through the same adjustment function, so the index is compared with what
  // that leaves and not with the raw member list.
  fix_indexed_files(ini_, expected);
  std::string text = "# File created by OXA: 12/07/02oxa_2.7.0.2013\n";
  for (const std::string &path : expected) text += path + "\n";
  EXPECT_EQ(qt::readFile(index()), text);
  EXPECT_EQ(modeOf(index()), 0644u);
  EXPECT_NE(qt::readFile(at("/log.txt")).find("Extracting configs to '" + home() + "/config'"),
            std::string::npos);
}

TEST_F(ExtractionTest, UpdateKeepsThePropertiesAndMergesTheIndex) {
  installFirst();
  qt::writeFile(home() + "/config/Oxa.properties", "customised=1\n");
  TextLines lines;
  ASSERT_EQ(loadTextFile(lines, index()), 0);
  // No package carries this file, so its line survives only if the old index is merged and not
  // replaced.
  lines.push_back(home() + "/bin/zz_of_an_older_release");
  // Package 2 carries zprobcfg as well, and the line is appended out of order, so the merge has to
  // sort and to drop duplicates.
  lines.push_back(home() + "/bin/zprobcfg");
  ASSERT_EQ(saveTextFile(lines, index()), 0);
  writePackage(2, test::Variant::Valid);
  Installer installer;
  std::string indexPath = index();
  ASSERT_EQ(extractOxaFiles(package(2), installer, ini_, false, &indexPath), 0);
  installer.commitEventLog();
  EXPECT_EQ(qt::readFile(home() + "/config/Oxa.properties"), "customised=1\n");
  // Another file under config does take the version 2 content, so only the properties file is
  // spared.
  EXPECT_EQ(qt::readFile(home() + "/config/xss/xss.xml"), "<xss version=\"2\"/>\n");
  TextLines after;
  ASSERT_EQ(loadTextFile(after, index()), 0);
  // The first line is the header comment and takes no part in the sorting.
  TextLines sorted(after.begin() + 1, after.end());
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  // adjacent_find sees only equal neighbours, which is enough because the lines were just found
  // sorted.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_NE(std::find(sorted.begin(), sorted.end(), home() + "/bin/zz_of_an_older_release"),
            sorted.end());
}

// An update that fails at any change leaves the old index until it succeeds, and the rollback
// gives back the whole tree.
TEST_F(ExtractionTest, FailingUpdateKeepsTheOldIndexAndRollsBack) {
  installFirst();
  writePackage(2, test::Variant::Valid);
  std::string indexPath = index();
  std::string oldIndex = qt::readFile(index());
  sys::FaultyFileSystem faulty;
  long total;
  {
    test::TreeSnapshot before = test::snapshotTree(at("/opt"));
    Installer installer(true, faulty);
    // With 0 no call fails; this first run only counts the calls that the loop below then fails
    // one at a time.
    faulty.failAt(0);
    ASSERT_EQ(extractOxaFiles(package(2), installer, ini_, false, &indexPath), 0);
    // Read before the rollback, so that only the calls of the extraction are counted.
    total = faulty.calls();
    installer.rollbackEventLog();
    ASSERT_EQ(test::diffTrees(before, test::snapshotTree(at("/opt"))), "");
  }
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    test::TreeSnapshot before = test::snapshotTree(at("/opt"));
    Installer installer(true, faulty);
    faulty.failAt(n);
    // A failed call need not fail the whole update, so the old index is required only when the
    // status is not 0.
    if (extractOxaFiles(package(2), installer, ini_, false, &indexPath) != 0) {
      EXPECT_EQ(qt::readFile(index()), oldIndex);
    }
    installer.rollbackEventLog();
    // ASSERT ends the loop at the first difference, since later rounds would start from an altered
    // tree.
    ASSERT_EQ(test::diffTrees(before, test::snapshotTree(at("/opt"))), "");
  }
}

TEST_F(ExtractionTest, ADamagedMemberFailsAndRollsBackEverything) {
  writePackage(3, test::Variant::BadCrc);
  Installer installer;
  std::string indexPath = index();
  EXPECT_EQ(extractOxaFiles(package(3), installer, ini_, true, &indexPath), 4);
  EXPECT_NE(
      qt::readFile(at("/log.txt")).find("File extraction failed, error = 4 (Cannot read file)"),
      std::string::npos);
  EXPECT_FALSE(fs::exists(index()));
  installer.rollbackEventLog();
  // The home's parent did not exist before the run, so the rollback must remove the created
  // directories too.
  EXPECT_FALSE(fs::exists(at("/opt/pernith")));
}

TEST_F(ExtractionTest, APackageThatIsNoZip) {
  ASSERT_TRUE(test::writeBytes(package(4), test::variantBytes(test::Variant::NotAZip)));
  Installer installer;
  std::string indexPath = index();
  EXPECT_EQ(extractOxaFiles(package(4), installer, ini_, true, &indexPath), 1);
  // The whole log is compared, so this check has to come before the second call below, which may
  // log more.
  EXPECT_EQ(qt::readFile(at("/log.txt")),
            "Starting file extraction...\n*** Error: package not found or not valid.\n");
  EXPECT_TRUE(installer.eventLog().empty());
  EXPECT_EQ(extractOxaFiles(at("/missing"), installer, ini_, true, &indexPath), 1);
}

TEST_F(ExtractionTest, CleanFilesDeletesOnlyFilesOfTheHome) {
  qt::writeFile(index(), "# File created by OXA: x\n");
  // An index with a header and no file lines gives false and is itself left in place.
  EXPECT_FALSE(cleanFilesFromList(index(), home()));
  EXPECT_TRUE(fs::exists(index()));
  qt::writeFile(home() + "/bin/a", "a");
  qt::writeFile(home() + "/config/b", "b");
  qt::writeFile(at("/etc/keep"), "keep");
  qt::writeFile(at("/opt/pernith/oxa2/keep"), "keep");
  // Besides two real files the list holds a missing one, an outside path, a ".." path, a relative
  // path and a repeat of bin/a with a double slash. With the home /opt/pernith/oxa, adding
  // "2/keep" gives /opt/pernith/oxa2/keep, which shares the home's text as a prefix but is not
  // below it.
  qt::writeFile(index(), "# header\n" + home() + "/bin/a\n" + home() + "/config/b\n" + home() +
                             "/gone\n" + at("/etc/keep") + "\n" + home() + "/../oxa2/keep\n" +
                             home() + "2/keep\n" + "relative/x\n" + home() + "//bin/a\n");
  // Skipped and missing lines do not turn the result to false.
  EXPECT_TRUE(cleanFilesFromList(index(), home()));
  EXPECT_FALSE(fs::exists(home() + "/bin/a"));
  EXPECT_FALSE(fs::exists(home() + "/config/b"));
  EXPECT_FALSE(fs::exists(index()));
  EXPECT_TRUE(fs::exists(at("/etc/keep")));
  EXPECT_TRUE(fs::exists(at("/opt/pernith/oxa2/keep")));
  std::string log = qt::readFile(at("/log.txt"));
  EXPECT_NE(log.find("RM FILE: " + home() + "/bin/a\n"), std::string::npos);
  EXPECT_NE(log.find("RM FILE skipped, not a file of " + home() + ": " + at("/etc/keep")),
            std::string::npos);
  EXPECT_FALSE(cleanFilesFromList(index(), home()));
}

TEST_F(ExtractionTest, Directories) {
  Installer installer;
  ASSERT_EQ(createExtraDirectories(installer, home()), 0);
  EXPECT_EQ(modeOf(home() + "/install"), 0750u);
  // A plain file under the wanted name makes the creation fail with 11.
  qt::writeFile(home() + "/cache_data", "a file in the way");
  EXPECT_EQ(makeDirectory(installer, home(), "cache_data", 01777), 11);
  EXPECT_NE(qt::readFile(at("/log.txt"))
                .find("Error creating dir cache_data in " + home() +
                      " result=11 (Cannot create directory)"),
            std::string::npos);
  ASSERT_EQ(makeDirectory(installer, home(), "bin/etc", 01777), 0);
  EXPECT_EQ(modeOf(home() + "/bin/etc"), 01777u);
  installer.rollbackEventLog();
  // Only install is checked, because the test's own cache_data file is not in the log and still
  // occupies the home.
  EXPECT_FALSE(fs::exists(home() + "/install"));
}

}  // namespace
}  // namespace oxa
