// What the tests of the qorsetup program share: an unpacked agent in the test root with stand-ins
// for the agent program and the scanner installer that record their calls, and a bounded run of
// the program.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace setuptest {

struct ProgramRun {
  int status = -1;  // exit status; -1 when it could not start, was killed or ran out of time
  std::string out;  // standard output and standard error
};

// Runs the program with its arguments behind the words of prefix, at most 60 seconds.
ProgramRun runProgram(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &prefix = {});

class QorsetupTest : public ::testing::Test {
 protected:
  void SetUp() override;
  static std::string at(const std::string &path);
  // Runs qorsetup.
  ProgramRun setup(const std::vector<std::string> &args,
                   const std::vector<std::string> &prefix = {});
  // The stand-in agent program: the exit code of each option (others exit 0).
  void agentAnswers(const std::map<std::string, int> &codes);
  // The stand-in scanner installer: its output lines and exit code.
  void installerAnswers(int code, const std::string &output = "");
  // Calls of the stand-ins, one line each ("qoragent -g", "zoxainst i ..."); with paths, the
  // PATH each agent call saw.
  std::vector<std::string> calls(bool withPath = false) const;
  std::string trace() const;
  // A configuration file of an older agent installed in installDir_ (no trailing slash when
  // slash is false).
  void oldAgent(const std::string &version, bool slash = true, const std::string &extra = "");

  std::string installDir_;  // with its trailing '/'
  std::string dataDir_;
};

}  // namespace setuptest
