// A scanner home as an outside installer leaves it, built by hand in the test root, with a
// control-program stand-in that records its arguments and exits as told.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "scanner/config/config_settings.h"
#include "scanner/features/tests/scratch_dir.h"
#include "testing/test_root.h"

namespace oxatest {

class HomeFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { umask(oldMask_); }

  std::string inHome(const std::string &sub) const { return home_ + "/" + sub; }
  // Settings as the options would give them, with the home already found.
  oxaconfig::Settings settings() const;
  // Makes the control program exit with the code, or kill itself with a signal.
  void controlProgramExits(int code) const;
  void controlProgramKilledBy(const char *signal) const;
  // The arguments of each call of the control program, one per line.
  std::string controlProgramCalls() const;

  std::string home_;
  std::string registry_;
  std::string commonFile_;
  std::string common_;

 private:
  mode_t oldMask_ = 0;
};

// The directories of the package, and its files (name, content), all below the home.
extern const std::vector<std::string> kPackageDirs;
extern const std::vector<std::string> kPackageFiles;

}  // namespace oxatest
