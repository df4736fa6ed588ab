// The CertificatePolling command over the key databases dropped into the key directory's private
// folder. The certificate import is this test's own (it stands in for the import the daemon
// links), answering each call as the case scripts.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "agent/common/utility/agent_globals.h"
#include "agent/main/comm_certs.h"
#include "agent/main/command_functions.h"
#include "agent/main/scheduler.h"
#include "agent/main/tests/agent_world.h"
#include "agent/security/keystore.h"
#include "testing/test_root.h"

namespace {
// The scripted import: each call takes the next pair {import result, reload result}.
std::deque<std::pair<int, int>> g_answers;
std::vector<std::pair<std::string, std::string>> g_imports;
int g_reloads = 0;
int g_reloadAnswer = 0;
}  // namespace

int impCert(const char *file, const char *password) {
  g_imports.emplace_back(file, password);
  if (g_answers.empty()) return 4;
  std::pair<int, int> answer = g_answers.front();
  g_answers.pop_front();
  g_reloadAnswer = answer.second;
  return answer.first;
}

int reloadConfiguration(void) {
  ++g_reloads;
  return g_reloadAnswer;
}

namespace qor::test {
namespace {

class CertPollTest : public testing::Test {
 protected:
  CertPollTest() : world_(answerAll("0,0,0:OK")) {
    snprintf(keyDir, sizeof keyDir, "%s/var/qor/keydb/", root().c_str());
    drop_ = std::string(keyDir) + "/private/";
    makeDirs(drop_);
    g_answers.clear();
    g_imports.clear();
    g_reloads = 0;
    CommandSchedule poll = {zylCertificatePollingCommand, qor::agent::schedulerNow(), 0, 3600};
    EXPECT_EQ(pushCommand(&poll, 0), 0);
  }
  int poll() { return zylCertificatePollingCommand(nullptr, nullptr); }
  bool scheduled() { return world_.entry(CMD_CERTIFICATE_POLLING).Active == 1; }
  AgentWorld world_;
  std::string drop_;
};

TEST_F(CertPollTest, NothingDroppedIsSuccessAndStaysScheduled) {
  writeFile(drop_ + "notes.txt", "x");
  EXPECT_EQ(poll(), 1);
  EXPECT_TRUE(g_imports.empty());
  EXPECT_TRUE(scheduled());
}

TEST_F(CertPollTest, AnImportThatReloadsEndsThePolling) {
  writeFile(drop_ + "a.kdb", "a");
  writeFile(drop_ + "b.kdb", "b");
  g_answers = {{0, 6}, {9, 0}};  // the first reload finds no certificate, the second works
  EXPECT_EQ(poll(), 1);
  ASSERT_EQ(g_imports.size(), 2u);
  EXPECT_EQ(g_imports[0].second, keystoreDefaultPassword());
  EXPECT_EQ(g_reloads, 2);
  EXPECT_FALSE(scheduled()) << "done: the command leaves the queue";
}

TEST_F(CertPollTest, FailedImportsWaitForTheNextPoll) {
  writeFile(drop_ + "a.kdb", "a");
  writeFile(drop_ + "b.kdb", "b");
  g_answers = {{7, 0}, {0, 5}};  // wrong password; a reload that fails
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(g_imports.size(), 2u);
  EXPECT_TRUE(scheduled());
}

TEST_F(CertPollTest, InternalAndUnknownResultsStopTheCommand) {
  writeFile(drop_ + "a.kdb", "a");
  writeFile(drop_ + "b.kdb", "b");
  const std::pair<int, int> stops[] = {{-1, 0}, {5, 0}, {12, 0}, {0, 21}, {0, -1}, {0, 3}};
  for (const auto &s : stops) {
    SCOPED_TRACE(std::to_string(s.first) + "/" + std::to_string(s.second));
    g_imports.clear();
    g_answers = {s};
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(g_imports.size(), 1u) << "the second file is not tried";
    EXPECT_TRUE(scheduled());
  }
}

}  // namespace
}  // namespace qor::test
