// The SelfUpdate command against the central-server stand-in, which signs what it serves: a good
// update starts its installer with the server's arguments, and every unsafe or broken reply
// (tampered installer, foreign names, a directory others may change, an empty response text)
// starts nothing and sets the self-update failure bit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "agent/cache/agent_status.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/command_functions.h"
#include "agent/main/tests/agent_world.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

StandInOptions signing() {
  StandInOptions o;
  o.signKey = QOR_TEST_SIGNING_KEY;
  return o;
}

// The defaults form a reply that is accepted. Each refusal case below changes a single field, so a
// refusal can be put down to that field.
struct Update {
  std::string files = R"(["installagent", "payload.bin"])";
  std::string responseFile = "resp.txt";
  std::string responseText = "KEY=VALUE";
  std::string installerSign2 = "valid";
};

// The case: service 12 answers with the update, the files are served signed; the installer
// writes its arguments into the marker file.
std::string updateCase(const Update &u, const std::string &marker) {
  // u.files is already a JSON array and goes in without quotes, while the other values are placed
  // between quotes. Nothing is escaped, so a quote or backslash in a value would break the JSON.
  return R"({"exchanges": [{"match": {"service": 12}, "reply": {"selfupdate": {
      "args": "-silent -r resp.txt", "files": )" +
         u.files + R"(, "response_file": ")" + u.responseFile + R"(", "response_text": ")" +
         u.responseText + R"("}}}],
    "files": {"/installagent": {"text": "#!/bin/sh\necho \"$@\" > )" +
         marker + R"(\n", "sign2": ")" + u.installerSign2 + R"("},
              "/payload.bin": {"text": "payload"}}})";
}

bool waitForFile(const std::string &path, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  struct stat st;
  // An empty file counts as not there yet, because the shell's redirection creates the marker
  // before echo has written to it.
  while (stat(path.c_str(), &st) != 0 || st.st_size == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Returns 0 for a missing file, which cannot be mistaken for the 0600 and 0700 expected here.
mode_t modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SelfUpdateTest : public testing::Test {
 protected:
  void run(const Update &u) {
    world_ = std::make_unique<AgentWorld>(updateCase(u, marker_), true, signing());
    // The command refuses a directory that is open to others, so the mode is set after the world
    // exists and before any test changes it.
    ASSERT_EQ(chmod(tempDir, 0700), 0);
    // Raised beforehand, so a clear bit after a good update means that the command itself cleared
    // it.
    setAgentErrors(ERR_SELF_UPDATE_FAILED);
  }
  int selfUpdate(const char *argument = nullptr) {
    // The cast only fits the parameter type. The tests pass a string literal, so the command must
    // not write through the pointer.
    return zylAgentCheckForNewAgentCommand(nullptr, const_cast<char *>(argument));
  }
  // Counts the requests whose first head line begins with "GET"; rfind at position 0 is a prefix
  // test that adds 0 or 1. The service 12 request is not among them, as the cases expecting 0
  // show.
  size_t gets() {
    size_t n = 0;
    for (const RecordedRequest &r : world_->server().requests())
      n += r.head[0].rfind("GET", 0) == 0;
    return n;
  }
  std::string marker_ = root() + "/installer.ran";
  std::unique_ptr<AgentWorld> world_;
};

TEST_F(SelfUpdateTest, ASignedInstallerStartsWithTheServersArguments) {
  run(Update());
  EXPECT_EQ(selfUpdate(), 1);
  ASSERT_TRUE(waitForFile(marker_));
  EXPECT_EQ(readFile(marker_), "-silent -r resp.txt\n");
  std::string dir = tempDir;
  EXPECT_EQ(readFile(dir + "/resp.txt"), "KEY=VALUE");
  EXPECT_EQ(modeOf(dir + "/resp.txt"), 0600u);
  EXPECT_EQ(modeOf(dir + "/installagent"), 0700u);
  EXPECT_EQ(readFile(dir + "/payload.bin"), "payload");
  EXPECT_EQ(getAgentStatus() & ERR_SELF_UPDATE_FAILED, 0u);
  // The request's own lines follow those every request begins with, without forceUpdate.
  RecordedRequest request = world_->server().request(0);
  EXPECT_EQ(request.header("Service"), "12");
  const std::vector<std::string> expected = {
      "agentVersion=7.2.2.24", "osName=Solaris", "osArch=Solaris_x86",
      "certStartDate=1600000000000", "certExpDate=1900000000000", "<request:ok>"};
  // Compares from the agentVersion line to the very end, so a missing, reordered or extra line
  // fails, while the common lines before it are not pinned down here.
  auto at = std::find(request.decoded.begin(), request.decoded.end(), expected[0]);
  ASSERT_NE(at, request.decoded.end());
  EXPECT_EQ(std::vector<std::string>(at, request.decoded.end()), expected);
}

// Covers the word itself; the exact list of lines in the previous test covers the call without an
// argument.
TEST_F(SelfUpdateTest, ForceIsSentOnlyForTheWordForce) {
  run(Update());
  EXPECT_EQ(selfUpdate("force"), 1);
  bool force = false;
  for (const std::string &l : world_->server().request(0).decoded) force |= l == "forceUpdate=1";
  EXPECT_TRUE(force);
}

TEST_F(SelfUpdateTest, UnsafeOrBrokenRepliesStartNothing) {
  struct Case {
    const char *what;
    Update update;
    size_t gets;  // downloads made before the refusal (each file and its signature)
  };
  Update tampered, parent, hidden, badResponse, certificate, empty;
  tampered.installerSign2 = "corrupt";
  parent.files = R"(["../installagent"])";
  hidden.files = R"(["installagent", ".profile"])";
  badResponse.responseFile = "../resp.txt";
  certificate.files = R"(["Sinstallagent"])";
  empty.responseText = "";
  // The tampered installer costs two downloads, the file and its signature, and payload.bin is
  // never fetched. The other replies are refused from their text alone, hence 0.
  const Case cases[] = {
      {"tampered installer", tampered, 2},
      {"a parent directory", parent, 0},
      {"a hidden name", hidden, 0},
      {"a response file elsewhere", badResponse, 0},
      {"an unsigned installer", certificate, 0},
      {"an empty response text", empty, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    run(c.update);
    EXPECT_EQ(selfUpdate(), 0);
    EXPECT_EQ(getAgentStatus() & ERR_SELF_UPDATE_FAILED,
              static_cast<uint32_t>(ERR_SELF_UPDATE_FAILED));
    EXPECT_EQ(gets(), c.gets);
    // Ends this world before run() builds the next. The assignment in run() would otherwise
    // construct the new one while the old one still exists.
    world_.reset();
  }
  struct stat st;
  EXPECT_NE(stat(marker_.c_str(), &st), 0) << "no installer ran";
}

TEST_F(SelfUpdateTest, ADirectoryOthersMayChangeIsRefused) {
  run(Update());
  // 0755 gives others no right to write, yet it is refused already, and before the first download.
  ASSERT_EQ(chmod(tempDir, 0755), 0);
  EXPECT_EQ(selfUpdate(), 0);
  EXPECT_EQ(gets(), 0u);
  EXPECT_TRUE(world_->scan().trace().saw("is no private directory of the agent"));
}

// The result follows the middle number of the control: -5 gives 4 and clears the bit, while -6 and
// -999 give 0 and leave it set. A server that cannot be reached gives 3.
TEST(SelfUpdateAnswersTest, NoNewAgentConnectionErrorAndRefusals) {
  struct Case {
    const char *control;
    int result;
    bool bit;
  } cases[] = {{"0,-5,0:no new agent", 4, false},
               {"0,-6,0:invalid agent", 0, true},
               {"0,-999,0:error", 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    AgentWorld world(answerAll(c.control));
    setAgentErrors(ERR_SELF_UPDATE_FAILED);
    EXPECT_EQ(zylAgentCheckForNewAgentCommand(nullptr, nullptr), c.result);
    EXPECT_EQ((getAgentStatus() & ERR_SELF_UPDATE_FAILED) != 0, c.bit);
  }
  AgentWorld down(answerAll("0,0,0:OK"));
  ASSERT_EQ(down.server().stop(), 0);
  EXPECT_EQ(zylAgentCheckForNewAgentCommand(nullptr, nullptr), 3);
}

}  // namespace
}  // namespace qor::test
