// The scan commands end to end with the scanner and server stand-ins: the scheduled hardware
// scan and its hand-off, the inventory thread and the scanning flag, the synchronous scans with
// registration and upload, the use scans' state machine, and a hardware rescan that the server
// asks for during an upload.
#include "agent/main/scan_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent/cache/agent_status.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/comm_facade.h"
#include "agent/main/command_functions.h"
#include "agent/main/task_manager.h"
#include "agent/main/tests/agent_world.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

using Names = std::vector<std::string>;

// Answers every request alike with OK. Tests that need a refusal or a special reply build their
// own AgentWorld instead of using the fixture.
const char kServerOk[] = R"({"record_parts": true, "default": {"reply": {"control": "0,0,0:OK"}}})";

// Polls every 5 ms and tests the condition before the deadline, so one that already holds succeeds
// even with a timeout of 0. A timeout returns false rather than failing the test, which is why
// callers wrap it in ASSERT_TRUE. The steady clock keeps the deadline independent of changes to
// the wall clock.
bool waitUntil(const std::function<bool()> &ready, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Both hardware scans are configured for each test. Software and use scans are not, so a test that
// needs them first calls softwareReady or config itself.
class ScanCommandsTest : public testing::Test {
 protected:
  ScanCommandsTest() : world_(kServerOk) {
    world_.scan().config(SCAN_HW, 0);
    world_.scan().config(SCAN_FULL_HW, 0);
  }
  // A destructor body runs before the members are destroyed, so the inventory thread is told to
  // stop while world_ still exists.
  ~ScanCommandsTest() override { stopInventoryThread(); }
  ScanWorld &scan() { return world_.scan(); }
  AgentWorld world_;
};

TEST_F(ScanCommandsTest, ScheduledHardwareScanHandsOverOnlyAChangedResult) {
  EXPECT_EQ(zylSystemConfigurationUpdateCommand(nullptr, nullptr), 1);
  Names names = scan().uploadNames();
  ASSERT_EQ(names.size(), 1u);
  // rfind with position 0 can match only at the start of the string, which makes this a prefix
  // test.
  EXPECT_EQ(names[0].rfind("qor_hw_", 0), 0u);
  EXPECT_EQ(names[0].substr(names[0].size() - 4), "-.gz");
  EXPECT_EQ(zylSystemConfigurationUpdateCommand(nullptr, nullptr), 1) << "unchanged is success";
  // The list is the same as after the first run: an unchanged result returns 1 but adds no file.
  EXPECT_EQ(scan().uploadNames(), names);
  // A failing scanner turns the result into 0 and raises the catalogue error bit in the agent
  // status. The script stays in force for the full scan below, which fails too until the script is
  // emptied.
  scan().scanners().script("zprobhw exit=3\n");
  EXPECT_EQ(zylSystemConfigurationUpdateCommand(nullptr, nullptr), 0);
  EXPECT_EQ(getAgentStatus() & ERR_CATALOG_CORRUPTED, static_cast<uint32_t>(ERR_CATALOG_CORRUPTED));
  EXPECT_EQ(zylSystemFullHWScanCommand(nullptr, nullptr), 0);
  scan().scanners().script("");
  EXPECT_EQ(zylSystemFullHWScanCommand(nullptr, nullptr), 1);
  EXPECT_EQ(zylSystemFullHWScanCommand(nullptr, nullptr), 1) << "full hardware always hands over";
}

TEST_F(ScanCommandsTest, InventoryRunsInItsThreadAndKeepsASecondOneOut) {
  scan().softwareReady(SCAN_LOCAL_SW);
  // The delay holds the scanning flag at 1 while the next calls are made. Without it the thread
  // could finish first and the second command would be accepted.
  scan().scanners().script("zprobsw delay_ms=800\n");
  EXPECT_EQ(zylScanInventoryCommand(nullptr, nullptr), 1) << "returns once the thread runs";
  EXPECT_EQ(scanning.load(), 1);
  EXPECT_EQ(zylScanInventoryCommand(nullptr, nullptr), 0);
  EXPECT_TRUE(scan().trace().saw("Inventory Scan Command - Already scanning"));
  // The synchronous scan honours the same flag as the thread, but reports the clash with its own
  // code instead of 0.
  EXPECT_EQ(zylScanInvFunctionSynchCommand(nullptr, nullptr), SCAN_SW_ALREADY_RUNNING);
  ASSERT_TRUE(waitUntil([] { return scanning.load() == 0; }));
  EXPECT_EQ(cacheInt(SW_SCAN_PERFORMED_ID), 1);
  // A cleared flag is not taken as proof that the thread has ended, so the test also waits for the
  // stop to be traced before it starts the thread again.
  ASSERT_TRUE(waitUntil([this] {
    return scan().trace().saw("The inventory thread status has been set to stopped");
  }));
  // The thread runs again for the next command.
  scan().scanners().script("");
  EXPECT_EQ(zylScanInventoryCommand(nullptr, nullptr), 1);
  ASSERT_TRUE(waitUntil([] { return scanning.load() == 0; }));
  // One scanner run for each accepted command; the two refused ones started nothing.
  EXPECT_EQ(scan().scanners().calls().size(), 2u);
  Names names = scan().uploadNames();
  ASSERT_GE(names.size(), 1u);
  EXPECT_LE(names.size(), 2u) << "one a second: a second scan in the same second replaces it";
  for (const std::string &n : names) EXPECT_EQ(n.rfind("qor_local_sw_", 0), 0u) << n;
}

TEST_F(ScanCommandsTest, SoftwareScansReportTheirWorstOutcome) {
  scan().softwareReady(SCAN_REMOTE_SW);
  ASSERT_EQ(setAgentCacheIntValue(REMOTE_SW_SCAN_ENABLED_ID, 1), 0);
  // No local configuration: the local scan is skipped, the remote one runs.
  EXPECT_EQ(scanInvFunction(), SCAN_SW_FAILED_OR_SKIPPED);
  EXPECT_EQ(cacheInt(SW_SCAN_PERFORMED_ID), 1);
  EXPECT_EQ(scan().scanners().calls().size(), 1u);
  scan().softwareReady(SCAN_LOCAL_SW);
  EXPECT_EQ(scanInvFunction(), 1);
  ASSERT_EQ(setAgentCacheIntValue(REMOTE_SW_SCAN_ENABLED_ID, 0), 0);
  scan().scanners().script("zprobsw exit=1 times=1\n");
  EXPECT_EQ(scanInvFunction(), SCAN_SW_FAILED_OR_SKIPPED);
  // The count runs through the whole test: 1 remote run, then 2 with both scans ready, then 1
  // local run, which makes 4.
  EXPECT_EQ(scan().scanners().calls().size(), 4u) << "without the remote flag only the local scan";
}

TEST_F(ScanCommandsTest, SynchronousSoftwareScanUploadsEvenAfterFailedScans) {
  scan().softwareReady(SCAN_LOCAL_SW);
  // The scan below fails and leaves no result of its own, so this older file is the only thing the
  // upload can send.
  world_.pending("qor_local_sw_1-1.gz", "earlier");
  scan().scanners().script("zprobsw exit=1\n");
  EXPECT_EQ(zylScanInvFunctionSynchCommand(nullptr, nullptr), SCAN_SW_FAILED_OR_SKIPPED);
  EXPECT_EQ(world_.uploads(), (std::vector<Names>{{"qor_local_sw_1-1.gz"}}));
  EXPECT_EQ(scan().scanners().calls()[0].argv[1], "-reset") << "the scanner cache first";
  // zprobfs is the program behind the cache reset. Its failure has a separate code, and the flag
  // must still return to 0, or later scans would be turned away as already running.
  scan().scanners().script("zprobfs exit=1\n");
  EXPECT_EQ(zylScanInvFunctionSynchCommand(nullptr, nullptr), SCAN_SW_RESET_FAILED);
  EXPECT_EQ(scanning.load(), 0);
}

TEST_F(ScanCommandsTest, SynchronousHardwareScanRegistersAndUploads) {
  EXPECT_EQ(zylSyncHwScanCommand(nullptr, nullptr), 1);
  std::vector<RecordedRequest> requests = world_.server().requests();
  // One command makes two requests in a fixed order, service 2 to register and service 25 to
  // upload. The full scan repeats the pair, hence 4 requests further down.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Service"), "2");
  EXPECT_EQ(requests[1].header("Service"), "25");
  // The uploaded result no longer waits in the upload directory.
  EXPECT_TRUE(scan().uploadNames().empty());
  EXPECT_EQ(zylFullHwScanCommand(nullptr, nullptr), 1);
  EXPECT_EQ(world_.server().requestCount(), 4u);
  scan().scanners().script("zprobhw exit=2\n");
  EXPECT_EQ(zylSyncHwScanCommand(nullptr, nullptr), SCAN_SYNC_SCAN_FAILED);
  EXPECT_EQ(zylFullHwScanCommand(nullptr, nullptr), SCAN_SYNC_SCAN_FAILED);
}

TEST(ScanCommandsAloneTest, SynchronousHardwareScanStopsAtTheFirstFailingStep) {
  // The service 2 exchange answers once. In the first run registration succeeds and the upload
  // gets the default -499. In the second run the exchange is used up, so registration itself gets
  // -499 and the command ends with the plug-in code.
  AgentWorld refusing(
      R"({"exchanges": [{"match": {"service": 2}, "reply": {"control": "0,0,0:OK"}}],
                          "default": {"reply": {"control": "0,-499,0:busy"}}})");
  refusing.scan().config(SCAN_HW, 0);
  EXPECT_EQ(zylSyncHwScanCommand(nullptr, nullptr), SCAN_SYNC_UPLOAD_FAILED);
  EXPECT_EQ(zylSyncHwScanCommand(nullptr, nullptr), SCAN_SYNC_PLUGIN_FAILED);
}

TEST(ScanCommandsAloneTest, ARescanAskedForDuringAnUploadRunsAfterIt) {
  // The HW_RESET reply is given to the first upload only. The upload that follows the rescan gets
  // the default OK, so it does not ask for yet another scan.
  AgentWorld rescan(R"({"record_parts": true, "exchanges": [
      {"match": {"service": 25}, "reply": {"control": "0,510,0:HW_RESET"}}],
      "default": {"reply": {"control": "0,0,0:OK"}}})");
  rescan.scan().config(SCAN_HW, 0);
  // Gives the first upload something to send, so that a service 25 request is made and the server
  // can answer it.
  rescan.pending("qor_use_1-1.gz");
  // The upload holds its task permission, as the scheduler gives it.
  ASSERT_EQ(acquire_task_permissions(TASK_UPLOAD, 5), TASK_GRANTED);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zylAgentUploadDataCommand(nullptr, nullptr), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no wait inside";
  release_task_permissions(TASK_UPLOAD);
  EXPECT_TRUE(rescan.scan().scanners().calls().empty()) << "no scan inside the upload";
  // The upload only records the request and activates the hardware scan's queue entry; the scan is
  // left to that command.
  EXPECT_EQ(rescan.entry(CMD_HARDWARE_SCAN).Active, 1);
  // The hardware-scan command that follows runs the synchronous scan with its upload.
  EXPECT_EQ(zylSystemConfigurationUpdateCommand(nullptr, nullptr), 1);
  EXPECT_TRUE(rescan.scan().trace().saw(
      "HW_RESET: Synchronous HW scan performed and uploaded successfully."));
  std::vector<std::vector<std::string>> uploads = rescan.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1][0].rfind("qor_hw_", 0), 0u);
  // The command has consumed the request, so a later hardware scan does not repeat the synchronous
  // one.
  EXPECT_FALSE(takeHwRescanRequest());
}

TEST_F(ScanCommandsTest, UseReportRunsSetupAndSnapshotFirst) {
  scan().config(SCAN_USE_SETUP, 4);
  // State 0 means that set-up has not been done. The report then runs set-up and snapshot itself,
  // and the state ends at 2.
  ASSERT_EQ(setAgentCacheIntValue(USE_SCAN_PERFORMED_ID, 0), 0);
  EXPECT_EQ(zylSystemUseReportCommand(nullptr, nullptr), 1);
  EXPECT_EQ(cacheInt(USE_SCAN_PERFORMED_ID), 2);
  std::vector<ScannerCall> calls = scan().scanners().calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].argv[1], "setup");
  EXPECT_EQ(calls[1].argv[1], "snapshot");
  EXPECT_EQ(calls[2].argv[1], "report");
  Names names = scan().uploadNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("qor_use_", 0), 0u);
  EXPECT_EQ(zylSystemUseReportCommand(nullptr, nullptr), 1);
  EXPECT_EQ(cacheInt(USE_SCAN_PERFORMED_ID), 2) << "a report leaves the state at 2";
  // From state 2 a report needs a single scanner run: the 3 earlier calls plus 1.
  EXPECT_EQ(scan().scanners().calls().size(), 4u);
}

TEST_F(ScanCommandsTest, AFailedSetupStopsTheReportAndForgetsTheUseConfiguration) {
  scan().config(SCAN_USE_SETUP, 4);
  scan().scanners().script("zprobuse:setup exit=1\n");
  EXPECT_EQ(zylSystemUseReportCommand(nullptr, nullptr), 2);
  // saw is given the format string as written in the code, not the text with its values filled in.
  EXPECT_TRUE(scan().trace().saw("%s=%d Report is not allowed"));
  EXPECT_EQ(cacheInt(USE_SIGNATURES_VERSION_ID), 0);
  EXPECT_EQ(zylSystemUseSnapshotCommand(nullptr, nullptr), 2) << "no set-up until new parameters";
  // Only the failed set-up reached the scanner. With the configuration version back at 0, the
  // snapshot returns 2 without starting anything; in the scheduler's tests a result of 2
  // deactivates the command.
  EXPECT_EQ(scan().scanners().calls().size(), 1u);
  EXPECT_EQ(useSetupExecute(), -1);
}

TEST_F(ScanCommandsTest, LostUseStateSendsTheNextSnapshotBackToSetup) {
  scan().config(SCAN_USE_SETUP, 4);
  ASSERT_EQ(setAgentCacheIntValue(USE_SCAN_PERFORMED_ID, 0), 0);
  EXPECT_EQ(zylSystemUseSnapshotCommand(nullptr, nullptr), 1);
  EXPECT_EQ(cacheInt(USE_SCAN_PERFORMED_ID), 2);
  EXPECT_EQ(resetOXAcache(), 0);  // the scanner's cached state goes
  // The state still says 2, so a plain snapshot is tried and fails. That failure puts the state
  // back to 0, which makes the next snapshot begin with set-up.
  EXPECT_EQ(zylSystemUseSnapshotCommand(nullptr, nullptr), 0);
  EXPECT_EQ(cacheInt(USE_SCAN_PERFORMED_ID), 0);
  EXPECT_EQ(zylSystemUseSnapshotCommand(nullptr, nullptr), 1);
  std::vector<ScannerCall> calls = scan().scanners().calls();
  // Set-up and snapshot are calls 0 and 1, the cache reset is 2, the failed snapshot 3, and the
  // repeated set-up and snapshot 4 and 5.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[4].argv[1], "setup");
}

TEST_F(ScanCommandsTest, FirstHardwareScanWaitsForItsTaskPermission) {
  // The test takes the permission first, so the thread below has to wait for it.
  ASSERT_EQ(acquire_task_permissions(TASK_HW_SCAN, 5), TASK_GRANTED);
  // -1 stands for not finished yet; it differs from the 1 expected at the end.
  std::atomic<int> rc{-1};
  std::thread first([&] { rc = runFirstHardwareScan(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rc.load(), -1) << "still waiting";
  EXPECT_TRUE(scan().scanners().calls().empty());
  // The release must come before the join, because the thread cannot go on to scan while this test
  // holds the permission.
  release_task_permissions(TASK_HW_SCAN);
  first.join();
  EXPECT_EQ(rc.load(), 1);
  EXPECT_EQ(scan().uploadNames().size(), 1u);
}

}  // namespace
}  // namespace qor::test
