// The PlugIn command against the central-server stand-in: its request lines, its result for each
// answer with what that answer sets off, and the queue's switch to the registered command set.
#include <gtest/gtest.h>

#include <string>

#include "agent/cache/abs_clock.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/configuration/configuration.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/command_functions.h"
#include "agent/main/scheduler.h"
#include "agent/main/tests/agent_world.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

// Every row gets its own world. Results and follow-ups are separate: new and unknown agents count
// as registered like a plain OK, while -9, -10 and -11 leave the agent unregistered and schedule a
// cache reset.
TEST(RegistrationTest, EachAnswerGivesItsResultAndFollowUps) {
  struct Case {
    const char *control;
    int result;
    int agentState;
    bool upload, reset;
  } cases[] = {
      {"0,0,0:OK", 2, 1, true, false},
      {"0,1,0:new agent", 2, 1, true, false},
      {"0,-1,0:unknown agent", 2, 1, true, false},
      {"0,6,1718600000000:time", 7, 0, false, false},
      {"0,-2,0:division", 0, 0, false, false},
      {"0,-3,0:node", 0, 0, false, false},
      {"0,-9,0:catalog", 6, 0, false, true},
      {"0,-10,0:catalog time", 6, 0, false, true},
      {"0,-11,0:denied", 12, 0, false, true},
      {"0,-999,0:error", 0, 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    AgentWorld world(answerAll(c.control));
    setValidTimeStatus(0);
    // Each row starts unregistered, so a state of 1 afterwards can only come from this answer.
    ASSERT_EQ(setAgentCacheIntValue(AGENT_STATE_ID, 0), 0);
    CommandSchedule none;
    // Both entries are taken out of the queue first, so an active one below was scheduled by this
    // answer.
    dequeueCommand(zylAgentUploadDataCommand, &none);
    dequeueCommand(zylAgentResetCacheCommand, &none);  // it is never saved: memory keeps it
    EXPECT_EQ(zylAgentGetNodeCommand(nullptr, nullptr), c.result);
    EXPECT_EQ(cacheInt(AGENT_STATE_ID), c.agentState);
    EXPECT_EQ(world.entry(CMD_UPLOAD_DATA).Active, c.upload ? 1 : 0);
    EXPECT_EQ(world.entry(CMD_RESET_CACHE).Active, c.reset ? 1 : 0);
    if (c.upload) {
      // The upload is set some seconds ahead, not at once. The clock is read again here, after the
      // command has run.
      EXPECT_GE(world.entry(CMD_UPLOAD_DATA).Start, qor::agent::schedulerNow() + 4);
    }
    // Registers a second time with the same answer. Only a result of 2 becomes 1; others such as 7
    // or 12 become 0.
    EXPECT_EQ(doPlugin(), c.result == 2 ? 1 : 0);
  }
  AgentWorld down(answerAll("0,0,0:OK"));
  ASSERT_EQ(down.server().stop(), 0);
  EXPECT_EQ(zylAgentGetNodeCommand(nullptr, nullptr), 3);
  EXPECT_TRUE(down.scan().trace().saw("Could not connect to server"));
}

TEST(RegistrationTest, RequestLinesInTheirOrder) {
  AgentWorld world(answerAll("0,0,0:OK"));
  world.scan().catalogVersion("Solaris", 7, 3);
  ASSERT_EQ(setAgentCacheIntValue(AGENT_STATE_ID, 1), 0);
  EXPECT_EQ(zylAgentGetNodeCommand(nullptr, nullptr), 2);
  ASSERT_TRUE(world.server().waitForRequests(1));
  RecordedRequest r = world.server().request(0);
  EXPECT_EQ(r.header("Service"), "2");
  char host[129];
  ASSERT_EQ(zyl_get_hostname(host, sizeof host), 0);
  std::vector<std::string> expected = {
      "agentVersion=7.2.2.24", "osName=Solaris_x86",           "securityLevel=0",
      "scanGroupName=Group A", "catalogMajorVersion=7",        "catalogMinorVersion=3",
      "catalogHash=0",         "forceDeniedPlugin=true",       "userdata2=u2",
      "dsdEnabled=n",          std::string("hostname=") + host};
  // Ours follow the lines every request begins with, then the end of the request.
  size_t at = 0;
  // Looks for the first of our lines. If it is missing, the index ends at the size and the
  // assertion below stops the test before the copy.
  for (; at < r.decoded.size() && r.decoded[at] != expected[0]; ++at) {
  }
  ASSERT_LT(at, r.decoded.size());
  std::vector<std::string> ours(r.decoded.begin() + static_cast<long>(at),
                                r.decoded.begin() + static_cast<long>(at + expected.size()));
  // Compares the whole run of lines, so a changed order or an extra line in between fails as well
  // as a wrong value.
  EXPECT_EQ(ours, expected);
}

TEST(RegistrationTest, TwoUnknownAgentReportsScheduleOneRegistration) {
  AgentWorld world(answerAll("0,-1,0:unknown agent"));
  CommandSchedule none;
  // Removes a registration that is already queued, so that the active entry below comes from the
  // report.
  dequeueCommand(zylAgentGetNodeCommand, &none);
  pluginUnknownAgent();
  int64_t start = world.entry(CMD_PLUG_IN).Start;
  EXPECT_EQ(world.entry(CMD_PLUG_IN).Active, 1);
  // Emptied again, so a second report that scheduled anything would show as active. The unchanged
  // start confirms that the entry wasn't touched.
  dequeueCommand(zylAgentGetNodeCommand, &none);
  pluginUnknownAgent();
  EXPECT_EQ(world.entry(CMD_PLUG_IN).Active, 0);
  EXPECT_EQ(world.entry(CMD_PLUG_IN).Start, start);
  // The registration itself answered "unknown agent" too: it counts as the first plug-in and
  // forgets the report.
  EXPECT_EQ(zylAgentGetNodeCommand(nullptr, nullptr), 2);
  EXPECT_EQ(unknownAgentStatus.load(), 0);
  EXPECT_EQ(cacheInt(AGENT_STATE_ID), 1);
}

TEST(RegistrationTest, ARegistrationSwitchesTheQueueToTheRegisteredSet) {
  AgentWorld world(answerAll("0,0,0:OK"));
  int wait = 0;
  // A first pass before the registration shows the starting point: the queue isn't in its normal
  // state and the parameter download is off.
  scheduleCommands(&wait);
  EXPECT_NE(commandQueue.cache.Status, QUEUE_STATUS_NORMAL);
  EXPECT_EQ(world.entry(CMD_DOWNLOAD_PARAMETERS).Active, 0);
  EXPECT_EQ(zylAgentGetNodeCommand(nullptr, nullptr), 2);
  // The registration is the only thing that happened between the two passes, so the newly active
  // commands are due to it.
  scheduleCommands(&wait);
  EXPECT_EQ(commandQueue.cache.Status, QUEUE_STATUS_NORMAL);
  EXPECT_EQ(world.entry(CMD_DOWNLOAD_PARAMETERS).Active, 1);
  EXPECT_EQ(world.entry(CMD_HARDWARE_SCAN).Active, 1);
}

}  // namespace
}  // namespace qor::test
