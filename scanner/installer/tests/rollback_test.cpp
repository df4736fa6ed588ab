// Rollback completeness: a transaction of every recording operation fails at each of its changes
// in turn, and the rollback must give back exactly the tree from before, fresh or over an
// existing installation; a commit must leave no backup behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "scanner/installer/file_ops.h"
#include "scanner/installer/testing/test_package.h"
#include "scanner/installer/testing/tree_snapshot.h"
#include "scanner/installer/unix/faulty_fs.h"
#include "scanner/installer/zip_file.h"
#include "testing/test_root.h"

namespace oxa {
namespace {

namespace qt = qor::test;

namespace fs = std::filesystem;

class RollbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int version : {1, 2}) {
      std::string path = qt::root() + "/pkg" + std::to_string(version) + ".qbk";
      ASSERT_TRUE(test::writeBytes(path, test::zipBytes(test::standardPackage(version))));
      packages_.push_back(std::make_unique<ZipFile>(path));
      ASSERT_FALSE(packages_.back()->entries().empty());
    }
  }

  std::string area() const { return qt::root() + "/area"; }
  std::string home() const { return area() + "/pernith/oxa"; }

  // One transaction with every kind of recorded change: directories, extraction (config/xss
  // twice, as its members lie under config too), a backed-up whole-file rewrite and a copy.
  int transaction(Installer &installer, const ZipFile &zip) {
    int status = createPath(installer, home() + "/", 0755);
    const std::string prefix = test::kPackagePrefix;
    for (const char *dir : {"bin", "properties", "config", "config/xss", "install"}) {
      if (status == 0) {
        status = extractFiles(installer, zip, prefix + dir + "/", makeFileName(home(), dir), 0755,
                              nullptr, nullptr);
      }
    }
    if (status == 0) {
      status = replaceFileContent(installer, area() + "/etc/oxa.ini",
                                  "OXA_HomeDirectory = " + home() + "\n", 0644);
    }
    if (status == 0) {
      status = copyFile(installer, home() + "/config/Oxa.properties",
                        home() + "/config/Oxa.properties.orig");
    }
    return status;
  }

  // The tree before the run: nothing but the registry directory, or version 1 installed.
  void prepare(bool existing) {
    fs::remove_all(area());
    qt::makeDirs(area() + "/etc");
    if (!existing) return;
    Installer installer;
    ASSERT_EQ(transaction(installer, *packages_[0]), 0);
    installer.commitEventLog();
  }

  void failEveryChangeInTurn(bool existing) {
    sys::FaultyFileSystem faulty;
    prepare(existing);
    Installer clean(true, faulty);
    faulty.failAt(0);
    ASSERT_EQ(transaction(clean, *packages_[1]), 0);
    long total = faulty.calls();
    clean.commitEventLog();
    ASSERT_GT(total, 50);
    int failures = 0;
    for (long n = 1; n <= total; ++n) {
      SCOPED_TRACE("failing change " + std::to_string(n) + " of " + std::to_string(total));
      prepare(existing);
      test::TreeSnapshot before = test::snapshotTree(area());
      Installer installer(true, faulty);
      faulty.failAt(n);
      if (transaction(installer, *packages_[1]) != 0) ++failures;
      EXPECT_TRUE(faulty.fired());
      installer.rollbackEventLog();
      std::string diff = test::diffTrees(before, test::snapshotTree(area()));
      ASSERT_EQ(diff, "");
    }
    // Only the removal of a leftover temporary file may fail unnoticed.
    EXPECT_GE(failures, total - 1);
  }

  std::vector<std::unique_ptr<ZipFile>> packages_;
};

TEST_F(RollbackTest, FreshExtractionFailingAtEveryChange) { failEveryChangeInTurn(false); }

TEST_F(RollbackTest, UpdateOverAnExistingTreeFailingAtEveryChange) { failEveryChangeInTurn(true); }

TEST_F(RollbackTest, CommitLeavesNoBackupAndTheSameTreeAsAFreshInstall) {
  prepare(false);
  Installer fresh;
  ASSERT_EQ(transaction(fresh, *packages_[1]), 0);
  fresh.commitEventLog();
  test::TreeSnapshot freshTree = test::snapshotTree(area());
  prepare(true);
  Installer update;
  ASSERT_EQ(transaction(update, *packages_[1]), 0);
  update.commitEventLog();
  test::TreeSnapshot updated = test::snapshotTree(area());
  EXPECT_EQ(test::diffTrees(freshTree, updated), "");
  for (const auto &entry : updated) {
    EXPECT_EQ(entry.first.find(".bak"), std::string::npos) << entry.first;
  }
  EXPECT_EQ(qt::readFile(home() + "/config/xss/xss.xml"), "<xss version=\"2\"/>\n");
}

}  // namespace
}  // namespace oxa
