// What the tests over the zoxainst program share: a bounded run of the program (optionally
// behind setpriv or prlimit), the test packages in the temporary root, the stand-ins' log, and
// snapshots of the places the program changes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/installer/testing/test_package.h"
#include "scanner/installer/testing/tree_snapshot.h"

namespace oxa::test {

struct ProgramRun {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out, err;
};

// Runs zoxainst with args behind the words of prefix (e.g. setpriv ...), waits at most 60
// seconds (then kills it) and collects its output.
ProgramRun runZoxainst(const std::vector<std::string> &args,
                       const std::vector<std::string> &prefix = {});

class ZoxainstTest : public ::testing::Test {
 public:
  void SetUp() override;

  static std::string at(const std::string &path);
  static std::string home() { return at("/opt/pernith/oxa"); }
  static std::string registry() { return at("/etc/oxa/oxa.ini"); }
  static std::string common() { return at("/usr/kelvad/pernith/common"); }
  // The package of a version (1 and 2 are written at set-up).
  static std::string package(int version) { return at("/pkg" + std::to_string(version) + ".qbk"); }
  static void writePackage(const std::string &path, const TestPackage &package);
  // The stand-ins' calls so far, one line each.
  static std::string standinCalls();
  static void scriptExit(const std::string &program, const std::string &firstArgument, int code);
  // The places a run may change: /opt, /etc/oxa, /usr and the per-user places below /root.
  static TreeSnapshot snapshot();
  // "+ path", "- path" and "~ path" for each difference (relative to the root).
  static std::vector<std::string> changedPaths(const TreeSnapshot &before,
                                               const TreeSnapshot &after);
  // Installs version 1 for 9901-Q58 and requires success.
  static void installFirst();
};

}  // namespace oxa::test
