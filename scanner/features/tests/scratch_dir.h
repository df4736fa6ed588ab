// What the scanner tools' file tests share: a scratch directory in the test root with a chosen
// umask, and small probes of paths.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/test_root.h"

namespace oxatest {

// The permission bits of the path itself (a link's own), or 0 when it is missing.
inline mode_t modeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whether the path is there (a dangling link counts).
inline bool present(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A fixture with a fresh directory below the test root and the umask set for the test.
class ScratchDirTest : public ::testing::Test {
 protected:
  explicit ScratchDirTest(mode_t mask) : mask_(mask) {}
  void SetUp() override {
    dir_ = qor::test::root() + "/scratch";
    qor::test::makeDirs(dir_);
    oldMask_ = umask(mask_);
  }
  void TearDown() override { umask(oldMask_); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  std::string dir_;

 private:
  mode_t mask_;
  mode_t oldMask_ = 0;
};

}  // namespace oxatest
