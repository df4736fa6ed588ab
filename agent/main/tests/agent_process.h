// The process tests' set-up: an agent installation inside the test root (configuration, logging
// configuration, the toolkit of the build tree), the agent program run with a time limit, and
// the daemon found through its lock and always reaped (the test process adopts it).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qor::test {

class ScannerHome;

// The process holding the daemon's lock on the lock file, 0 when none.
pid_t daemonLockHolder(const std::string &lockFile);
// Waits at most timeoutMs for an adopted child to end: its exit status, or -1.
int reapAdopted(pid_t pid, int timeoutMs);

class AgentProcessTest : public ::testing::Test {
 protected:
  AgentProcessTest();
  ~AgentProcessTest() override;
  void SetUp() override;
  void TearDown() override;

  // Writes /etc/qoragent.ini of the root: the defaults below with some values replaced, keys
  // mapped to "" left out.
  void writeConfig(const std::map<std::string, std::string> &values = {});
  // The agent program with these arguments, at most timeoutMs; its exit status (-1 when it had
  // to be killed) and its standard output and error.
  int run(const std::vector<std::string> &args, std::string *output = nullptr,
          int timeoutMs = 20000);
  // The process holding the daemon's lock, 0 when none.
  pid_t daemonPid() const;
  // Waits at most timeoutMs for the adopted daemon to end: its exit status, or -1.
  int reapDaemon(pid_t pid, int timeoutMs = 20000);
  // Starts the daemon (-g must report 0) and returns its pid.
  pid_t startDaemon();
  // True when the daemon's trace file holds the text within timeoutMs.
  bool traceShows(const std::string &text, int timeoutMs = 10000) const;
  std::string traceText() const;
  std::string messageText() const;
  // The descriptors the process has open, as their link targets.
  static std::vector<std::string> openFiles(pid_t pid);

  std::string etc_, base_, data_, common_, temp_;
  // The scanner programs' stand-in with its registry file.
  std::unique_ptr<ScannerHome> scanners_;
};

}  // namespace qor::test
