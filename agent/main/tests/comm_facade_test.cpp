// The communication facade against the central-server stand-in: the start from the configuration
// file, the translated outcomes and what they set off, signed downloads, and the lock that keeps
// a settings change out of a running call.
#include "agent/main/comm_facade.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "agent/cache/abs_clock.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/configuration/configuration.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/command_functions.h"
#include "agent/main/scheduler.h"
#include "agent/main/tests/agent_world.h"
#include "agent/net/services.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the communication facade against an AgentWorld whose server answers from a script. The
// second number of a control reply is the outcome; the facade translates it into its own result
// and may also change the cached agent state, the command queue or the clock. The tests therefore
// check the return value together with that state and with the requests the server saw.
// commandQueue, startup and unknownAgentStatus are shared globals, so a test sets what it relies
// on before it calls. callPlugin is the plain call used where just the outcome matters.
int callPlugin() { return ctrlCommService(nullptr, SERVICE_PLUGIN, nullptr, nullptr, 10); }

TEST(CommFacadeTest, StartFillsTheSettingsAndKeepsTheirResults) {
  // With false the world leaves the start to the test, so the agent id is in the configuration
  // before initCommunication reads it.
  AgentWorld world(answerAll("0,0,0:OK"), false);
  ASSERT_EQ(setConfigurationValue(CONF_AGENTID, "0042"), CONF_OK);
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int polling = -1;
  ASSERT_EQ(initCommunication(&polling), 0);
  EXPECT_EQ(polling, 0);
  EXPECT_EQ(cacheInt(CERTIFICATE_START_DATE_ID), 1600000000);
  EXPECT_EQ(cacheInt(CERTIFICATE_EXPIRATION_DATE_ID), 1900000000);
  std::string file = readFile(world.confFile());
  EXPECT_NE(file.find("agentid = 42"), std::string::npos) << file;
  EXPECT_EQ(file.find("0042"), std::string::npos) << "the id as the communication layer reads it";
  EXPECT_EQ(callPlugin(), 0);
  ASSERT_TRUE(world.server().waitForRequests(1));
  EXPECT_EQ(world.server().request(0).header("Service"), "2");
  EXPECT_EQ(closeCommunication(), 0);
}

// The start fails with 2 when both ports are 0, and a later call has to fail on its own without
// reaching the server.
TEST(CommFacadeTest, PortsZeroStopTheStart) {
  AgentWorld world(answerAll("0,0,0:OK"), false);
  ASSERT_EQ(setConfigurationValue(CONF_PORT, "0"), CONF_OK);
  ASSERT_EQ(setConfigurationValue(CONF_SECURE_PORT, "0"), CONF_OK);
  int polling = -1;
  EXPECT_EQ(initCommunication(&polling), 2);
  EXPECT_TRUE(world.scan().trace().saw("ERROR - Bad server port values"));
  EXPECT_EQ(callPlugin(), COMM_FAILURE) << "no lock, no call";
  EXPECT_EQ(world.server().requestCount(), 0u);
}

// For a ping the third argument points to a flag: 0 skips the call with result 16, and 1 sends it.
// The single request counted at the end belongs to the second call.
TEST(CommFacadeTest, PingNotNeededSendsNothing) {
  AgentWorld world(answerAll("0,0,0:OK"));
  int needed = 0;
  EXPECT_EQ(ctrlCommService(nullptr, SERVICE_PING, &needed, nullptr, 10), 16);
  needed = 1;
  EXPECT_EQ(ctrlCommService(nullptr, SERVICE_PING, &needed, nullptr, 10), 0);
  ASSERT_TRUE(world.server().waitForRequests(1));
  EXPECT_EQ(world.server().requestCount(), 1u);
  EXPECT_EQ(world.server().request(0).header("Service"), "1");
}

TEST(CommFacadeTest, TheConnectionCheckPingsWhenNeededAndKeepsTheFlag) {
  // The first three pings succeed and the next one fails. The table below depends on this, as its
  // last row sends the fourth ping.
  AgentWorld world(R"({"exchanges": [
      {"match": {"service": 1}, "times": 3, "reply": {"control": "0,0,0:OK"}},
      {"match": {"service": 1}, "reply": {"control": "0,-999,0:error"}}]})");
  const struct {
    const char *name;
    int conn, startup;
    size_t requests;  // the server's requests after the check
    int connAfter;
  } cases[] = {
      {"believed up: no ping", 1, 0, 0, 1},
      {"believed down: a ping brings it up", 0, 0, 1, 1},
      {"the daemon's start pings whatever the flag says", 1, 1, 2, 1},
      {"... once", 1, 0, 2, 1},
      {"down at the start: one ping clears the start too", 0, 1, 3, 1},
      {"... so the next check sends nothing", 1, 0, 3, 1},
      {"a ping that fails leaves it down", 0, 0, 4, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    commandQueue.cache.Conn = c.conn;
    // The flag is set here but never put back to 0, so the rows that follow a start prove that the
    // check itself cleared it.
    if (c.startup != 0) startup.store(1);
    EXPECT_EQ(zylAgentCheckConnCommand(nullptr, nullptr), CMD_RESULT_OK);
    EXPECT_EQ(world.server().requestCount(), c.requests);
    EXPECT_EQ(commandQueue.cache.Conn, c.connAfter);
    EXPECT_EQ(startup.load(), 0);
  }
  EXPECT_EQ(world.server().stop(), 0);
  // No server at all: the connection is down, the check itself still succeeds.
  commandQueue.cache.Conn = 0;
  EXPECT_EQ(zylAgentCheckConnCommand(nullptr, nullptr), CMD_RESULT_OK);
  EXPECT_EQ(commandQueue.cache.Conn, 0);
}

// Several outcomes can share one result: 0 and -8 both read as 0. Others have their own, such as
// 49 for -5 or 83 for -804, and -999 gives the general failure 2.
TEST(CommFacadeTest, OutcomesAreTranslated) {
  struct Case {
    const char *control;
    int result;
  } cases[] = {
      {"0,0,0:OK", 0},       {"0,1,0:new agent", 17},  {"0,-8,0:again", 0},
      {"0,-5,0:no new", 49}, {"0,-804,0:content", 83}, {"0,-802,0:unknown", 84},
      {"0,-3,0:node", 19},   {"0,-999,0:error", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    // A new world for each case keeps what one outcome set off, such as a change of the agent's
    // state, apart from the next.
    AgentWorld world(answerAll(c.control));
    EXPECT_EQ(callPlugin(), c.result);
  }
}

TEST(CommFacadeTest, AClockSetByTheCallReadsAsEight) {
  AgentWorld world(answerAll("0,6,1718600000000:time"));
  // Outcome 6 gives 8 only while the clock is marked as not valid. The first call leaves it valid,
  // so the same answer then gives 2.
  setValidTimeStatus(0);
  EXPECT_EQ(callPlugin(), 8);
  EXPECT_EQ(callPlugin(), 2) << "a clock that was valid already: a failure";
}

TEST(CommFacadeTest, UnknownAgentSchedulesOneRegistration) {
  AgentWorld world(answerAll("0,-1,0:unknown agent"));
  // Set to 1 first, so that the 0 found after the call is a change the call made.
  ASSERT_EQ(setAgentCacheIntValue(AGENT_STATE_ID, 1), 0);
  CommandSchedule none;
  // Removes a registration that may already be queued; an active entry seen later must then come
  // from the call.
  dequeueCommand(zylAgentGetNodeCommand, &none);
  int64_t before = qor::agent::schedulerNow();
  EXPECT_EQ(callPlugin(), 17);
  EXPECT_EQ(cacheInt(AGENT_STATE_ID), 0);
  const CommandQueueEntry &plugIn = world.entry(CMD_PLUG_IN);
  EXPECT_EQ(plugIn.Active, 1);
  // The registration starts three seconds after the outcome was handled. That moment lies
  // somewhere inside the call, so clock readings before and after it bound the start.
  EXPECT_GE(plugIn.Start, before + 3);
  EXPECT_LE(plugIn.Start, qor::agent::schedulerNow() + 3);
  EXPECT_EQ(plugIn.End, plugIn.Start);
  EXPECT_EQ(plugIn.Period, 180);

  // A second report while the registration waits schedules nothing more.
  dequeueCommand(zylAgentGetNodeCommand, &none);
  EXPECT_EQ(callPlugin(), 17);
  // The entry was removed by hand and stays inactive, which shows that unknownAgentStatus holds
  // back the second registration and not the entry itself.
  EXPECT_EQ(world.entry(CMD_PLUG_IN).Active, 0);
  EXPECT_EQ(unknownAgentStatus.load(), kUnknownAgentPlugScheduled);
  // Resets the status, so the next report of an unknown agent schedules a registration again.
  zylAgentInitPolling();
  EXPECT_EQ(callPlugin(), 17);
  EXPECT_EQ(world.entry(CMD_PLUG_IN).Active, 1);
}

TEST(CommFacadeTest, AHardwareRescanWaitsForTheEndOfTheCurrentCommand) {
  AgentWorld world(answerAll("0,510,0:HW_RESET"));
  EXPECT_EQ(callPlugin(), 0) << "the facade still answers 0";
  const CommandQueueEntry &hw = world.entry(CMD_HARDWARE_SCAN);
  EXPECT_EQ(hw.Active, 1);
  // A start that is not in the future makes the scan due at once.
  EXPECT_LE(hw.Start, qor::agent::schedulerNow());
  EXPECT_EQ(hw.Period, 10);
  // The call leaves only a request behind. Taking it also clears it, so one answer from the server
  // leads to one rescan.
  EXPECT_TRUE(takeHwRescanRequest());
  EXPECT_FALSE(takeHwRescanRequest()) << "taken once";
  EXPECT_EQ(world.scan().scanners().calls().size(), 0u) << "nothing scanned inside the call";
}

TEST(CommFacadeTest, SettingsChangeWaitsForRunningCalls) {
  AgentWorld world(R"({"default": {"reply": {"control": "0,0,0:OK", "delay_ms": 400}}})");
  std::atomic<int> rc{-1};
  std::thread call([&] { rc = callPlugin(); });
  // Once the server has the request, the call is surely in progress when the settings change is
  // asked for.
  ASSERT_TRUE(world.server().waitForRequests(1));
  // Taken slightly after the server read the request, so part of the 400 ms may be gone already;
  // the bound of 300 ms allows for that.
  auto seen = Clock::now();
  CommSettings change{};
  snprintf(change.agentId, sizeof change.agentId, "43");
  change.force = 1;
  EXPECT_EQ(changeCommSettings(&change), 0);
  // The server holds its answer 400 ms after it read the request: the change waited for it.
  EXPECT_GE(Clock::now() - seen, std::chrono::milliseconds(300));
  call.join();
  EXPECT_EQ(rc.load(), 0) << "the running call ended undisturbed";
}

TEST(CommFacadeTest, StopEndsAPendingCallAtOnce) {
  // A held reply does not come, so the call is still pending when stopCommunication is called and
  // has to be ended by it.
  AgentWorld world(R"({"default": {"reply": {"hold": true}}})");
  std::atomic<int> rc{-1};
  auto start = Clock::now();
  std::thread call([&] { rc = ctrlCommService(nullptr, SERVICE_PLUGIN, nullptr, nullptr, 60); });
  ASSERT_TRUE(world.server().waitForRequests(1));
  EXPECT_EQ(stopCommunication(), 0);
  call.join();
  EXPECT_EQ(rc.load(), COMM_CONNECTION_ERROR);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace qor::test
