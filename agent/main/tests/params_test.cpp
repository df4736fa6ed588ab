// The parameter processing with the server and scanner stand-ins: a complete set applied to the
// queue and the cache, each kind of missing or invalid value, the old-version reset, the
// self-update modes, use scanning, scanner file downloads inline and by redirect, the local
// directory of -read_parameters, and the command's results.
#include "agent/main/params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/command_functions.h"
#include "agent/main/scan_commands.h"
#include "agent/main/scheduler.h"
#include "agent/main/tests/agent_world.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Seconds on the scheduler's clock, negative offsets included. Parameters that are dates need
// milliseconds, so callers multiply the result by 1000.
int64_t later(int64_t seconds) { return qor::agent::schedulerNow() + seconds; }

// A complete set that changes schedules but brings no scanner file.
Params baseParams() {
  // Dates travel as text in milliseconds, hence the factor 1000. The clock is read at each call,
  // so two sets built at different moments can differ by a second; a test that compares a date
  // must take it from the set it processed.
  std::string sw = std::to_string(later(86400) * 1000),
              hw = std::to_string(later(2 * 86400) * 1000);
  // The software start date must stay the first pair, because the test of the complete set reads
  // it as p[0].
  return {{"swInvStartDate", sw},
          {"swInvRateType", "1"},
          {"swInvRateValue", "2"},
          {"hwScanEnabled", "yes"},
          {"hwInvStartDate", hw},
          {"hwInvRateType", "2"},
          {"hwInvRateValue", "1"},
          {"serviceTimeout", "10"},
          {"sysConfUpdatePeriod", "7200"},
          {"uploadDataPeriod", "43200"},
          {"pingPeriod", "900"},
          {"paramPeriod", "5"},
          {"remoteScanEnabled", "0"},
          {"catalogMajorVersion", "0"},
          {"catalogMinorVersion", "0"},
          {"updateEnabled", "no"},
          {"updatePeriod", "0"},
          {"updateStart", "0"},
          {"updateIntervalInHours", "0"},
          {"useScanEnabled", "0"},
          {"useSnapshotPeriod", "300"},
          {"useReportPeriod", "86400"},
          {"useSignaturesVersion", "0"},
          {"hwScanConfigVersion", "0"},
          {"fullHwScanConfigVersion", "0"},
          {"swScanConfigVersion", "0"},
          {"remoteSwScanConfigVersion", "0"},
          {"serverGUID", "guid-1"}};
}

// Only overwrites a key that the set already has. An unknown key leaves the set as it was and
// reports nothing, so a new parameter has to be added to baseParams first.
void set(Params *p, const std::string &key, const std::string &value) {
  for (auto &kv : *p)
    if (kv.first == key) kv.second = value;
}

// Takes out the first pair with this key, which is enough since baseParams holds each key once. A
// key that isn't there changes nothing.
void drop(Params *p, const std::string &key) {
  for (auto it = p->begin(); it != p->end(); ++it)
    if (it->first == key) {
      // The erase invalidates the iterator, so the function returns instead of going on with the
      // loop.
      p->erase(it);
      return;
    }
}

// Runs one processing over a property list built from the pairs and frees the list afterwards. The
// tests expect 1 when the set was processed to its end and 0 when it stopped at a value. With no
// localDir the scanner files come from the server, otherwise from that directory.
int process(const Params &p, const char *localDir = nullptr) {
  PropList *list = createList(sizeof(PropEntry));
  // The list is passed by address, so the pointer to hand on and to free is the one found in it
  // after the last call.
  for (const auto &kv : p) addPropToList(&list, kv.first.c_str(), kv.second.c_str());
  int rc = processParameters(list, localDir);
  deletePropList(list);
  return rc;
}

// Builds the server's JSON reply by joining text. One pair a and 1 gives {"params": [["a", "1"]],
// "control": "0,0,0:OK"}. Nothing is escaped, so keys, values and the control text must not
// contain quotes or backslashes.
std::string paramsReply(const Params &p, const std::string &control = "0,0,0:OK") {
  std::string params;
  for (const auto &kv : p) {
    if (!params.empty()) params += ",";
    params += "[\"" + kv.first + "\", \"" + kv.second + "\"]";
  }
  return R"({"params": [)" + params + R"(], "control": ")" + control + "\"}";
}

// The value a date parameter should have in the cache and the queue: cut down to whole seconds,
// then shifted in place by the agent's own time-zone correction. For example 1718600000999 becomes
// 1718600000 before the shift, which still fits 32 bits.
int32_t corrected(int64_t ms) {
  int32_t s = static_cast<int32_t>(ms / 1000);
  correctWithTimeZone(&s);
  return s;
}

// Gives each test a fresh world whose server answers every request with a plain OK. A test that
// needs scanner files from the server builds its own world instead, as the ParamsServerTest cases
// do.
class ParamsTest : public testing::Test {
 protected:
  ParamsTest() : world_(R"({"default": {"reply": {"control": "0,0,0:OK"}}})") {
    // This is a global that outlives the world. Left at 1 by an earlier test in the same process,
    // it would say that the extra hardware scan had already been scheduled.
    full_hw_scan_scheduled = 0;
  }
  const CommandQueueEntry &entry(int id) { return world_.entry(id); }
  AgentWorld world_;
};

TEST_F(ParamsTest, ACompleteSetIsAppliedToQueueAndCache) {
  Params p = baseParams();
  ASSERT_EQ(process(p), 1);
  int32_t sw = corrected(std::stoll(p[0].second));
  EXPECT_EQ(cacheInt(SW_INVENTORY_START_ID), sw);
  EXPECT_EQ(cacheInt(SW_INVENTORY_TYPE_ID), 1);
  EXPECT_EQ(cacheInt(SW_INVENTORY_VALUE_ID), 2);
  EXPECT_EQ(entry(CMD_INVENTORY_SCAN).Active, 1);
  EXPECT_EQ(entry(CMD_INVENTORY_SCAN).Start, sw);
  EXPECT_EQ(cacheInt(HW_INVENTORY_TYPE_ID), 2);
  EXPECT_EQ(entry(CMD_FULL_HARDWARE_SCAN).Active, 1);
  EXPECT_EQ(full_hw_scan_scheduled, 1) << "one extra full hardware scan";
  EXPECT_EQ(cacheInt(SERVICE_TIMEOUT_ID), 30) << "raised to 30";
  EXPECT_EQ(cacheInt(HW_SCAN_PERIOD_ID), 7200);
  EXPECT_EQ(entry(CMD_HARDWARE_SCAN).Period, 7200);
  EXPECT_EQ(entry(CMD_UPLOAD_DATA).Period, 43200);
  EXPECT_EQ(entry(CMD_CHECK_CONNECTION_STATUS).Period, 900);
  EXPECT_EQ(entry(CMD_DOWNLOAD_PARAMETERS).Period, 30) << "raised to 30";
  EXPECT_EQ(cacheInt(DOWNLOAD_PARAMETERS_PERIOD_ID), 30);
  EXPECT_EQ(entry(CMD_SELF_UPDATE).Active, 0);
  EXPECT_EQ(cacheText(SERVER_GUID_ID), "guid-1");
  // The value must have reached the file on disk too, not just the cache in memory.
  EXPECT_NE(readFile(std::string(cacheDir) + "/agent.properties").find("guid-1"),
            std::string::npos);
  // The same set again changes nothing and pushes no second extra scan.
  ASSERT_EQ(process(p), 1);
  EXPECT_EQ(entry(CMD_INVENTORY_SCAN).Start, sw);
}

// Each row changes or removes one key of an otherwise complete set. Messages are compared with the
// format string of a trace record, not with the finished text, so they keep their %s and %lu. The
// last row is the counterpart to "maybe": "no thanks" is accepted as a no, and the run goes on to
// its end.
TEST_F(ParamsTest, AMissingOrInvalidValueStopsAndKeepsWhatCameBefore) {
  struct Case {
    const char *key;
    const char *value;  // NULL: the key is left out
    int result;
    const char *message;
    bool timeoutApplied;  // the stop comes after the service time-out's step
  } cases[] = {
      {"serverGUID", nullptr, 0, "Value for %s not found", true},
      {"paramPeriod", "0", 0, "PARAM_PERIOD_PROPERTY(%lu) <= 0", true},
      {"pingPeriod", "ten", 0, "wrong value of %s property", true},
      {"swInvRateType", "4", 0, "SW_INV_RATE_TYPE_PROPERTY(%d) != ZYL_INTERVAL_ONCE", false},
      {"swInvStartDate", "-1", 0, "SW_INV_START_DATE_PROPERTY(%lu) < 0", false},
      {"hwScanEnabled", "maybe", 0, "ERROR - wrong value of hwScanEnabled property: %s", false},
      {"hwScanEnabled", nullptr, 0, "ERROR - null value for hwScanEnabled property", false},
      {"updateEnabled", "sometimes", 0, "wrong value of updateEnabled property", true},
      {"remoteScanEnabled", nullptr, 0, "%s: Could not read %s property from server.", true},
      {"hwScanEnabled", "no thanks", 1, "Command hw scan inventory disabled", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value != nullptr ? c.value : "(none)"));
    // Both seeds differ from what the set would store, so the checks below can tell an applied
    // value from an untouched one: the time-out would become 30 and the GUID guid-1.
    ASSERT_EQ(setAgentCacheIntValue(SERVICE_TIMEOUT_ID, 60), 0);
    ASSERT_EQ(setAgentCacheCharValue(SERVER_GUID_ID, "old"), 0);
    Params p = baseParams();
    if (c.value == nullptr)
      drop(&p, c.key);
    else
      set(&p, c.key, c.value);
    // The trace keeps growing over all rows. Searching from this index on stops a message of an
    // earlier row from satisfying the present one.
    size_t from = world_.scan().trace().records().size();
    EXPECT_EQ(process(p), c.result);
    bool saw = false;
    std::vector<TraceRecord> records = world_.scan().trace().records();
    for (size_t i = from; i < records.size(); ++i)
      saw |= records[i].format.find(c.message) != std::string::npos;
    EXPECT_TRUE(saw);
    // The set asks for 10, which is raised to 30, so 30 shows that the time-out's step was reached
    // and 60 that the run stopped before it. With paramPeriod=0 the time-out is already 30 while
    // the GUID is still "old": a stop doesn't undo earlier steps.
    EXPECT_EQ(cacheInt(SERVICE_TIMEOUT_ID), c.timeoutApplied ? 30 : 60);
    EXPECT_EQ(cacheText(SERVER_GUID_ID), c.result == 1 ? "guid-1" : "old");
  }
}

// Drops one key at a time from a fresh set, so a key added to baseParams is covered without a
// change here. If the processing doesn't demand the new key, this test fails.
TEST_F(ParamsTest, EveryKeyTheProcessingReachesIsMandatory) {
  // Use scanning is off in the set: its three keys are not read.
  for (const auto &kv : baseParams()) {
    // rfind with position 0 is a test for the prefix. It skips useSnapshotPeriod, useReportPeriod
    // and useSignaturesVersion but keeps the switch useScanEnabled, which is read in any case.
    if (kv.first.rfind("use", 0) == 0 && kv.first != "useScanEnabled") continue;
    SCOPED_TRACE(kv.first);
    Params p = baseParams();
    drop(&p, kv.first);
    EXPECT_EQ(process(p), 0);
  }
}

// The agent holds catalogue 3.5 and the set offers 3.4. Processing still returns 1, but the reset
// replaces the normal steps: the time-out stays at its seed of 60 instead of becoming 30.
TEST_F(ParamsTest, AnOlderVersionThanTheAgentsSchedulesACacheResetOnly) {
  world_.scan().catalogVersion("Solaris", 3, 5);
  Params p = baseParams();
  set(&p, "catalogMajorVersion", "3");
  set(&p, "catalogMinorVersion", "4");
  ASSERT_EQ(setAgentCacheIntValue(SERVICE_TIMEOUT_ID, 60), 0);
  EXPECT_EQ(process(p), 1);
  EXPECT_EQ(entry(CMD_RESET_CACHE).Active, 1);
  EXPECT_EQ(cacheInt(SERVICE_TIMEOUT_ID), 60) << "nothing else applied";
  // Puts the agent's catalogue level with the 0.0 of baseParams, so that the hardware
  // configuration is the one older version left to find.
  world_.scan().catalogVersion("Solaris", 0, 0);
  ASSERT_EQ(setAgentCacheIntValue(HW_SCAN_CONFIG_VERSION_ID, 7), 0);
  EXPECT_EQ(checkOldVersions(nullptr), 0);
  PropList *list = createList(sizeof(PropEntry));
  for (const auto &kv : baseParams()) addPropToList(&list, kv.first.c_str(), kv.second.c_str());
  EXPECT_EQ(checkOldVersions(list), -1) << "hardware configuration 0 is older than 7";
  deletePropList(list);
}

// One set is carried through all the steps, and each step changes only a few keys, so their order
// matters. With "yes" the start falls at an offset within the period, with "tw" inside a time
// window, and "no" switches the entry off.
TEST_F(ParamsTest, SelfUpdateModes) {
  Params p = baseParams();
  set(&p, "updateEnabled", "yes");
  set(&p, "updatePeriod", "0");
  // Taken before the run, with a second reading after it. The start must lie between the two,
  // which holds even when the clock ticks in the middle.
  int64_t before = later(0);
  ASSERT_EQ(process(p), 1) << "a period of 0: no random offset, no division by zero";
  EXPECT_EQ(entry(CMD_SELF_UPDATE).Active, 1);
  EXPECT_GE(entry(CMD_SELF_UPDATE).Start, before);
  EXPECT_LE(entry(CMD_SELF_UPDATE).Start, later(0));

  set(&p, "updateEnabled", "tw");
  set(&p, "updatePeriod", "7200");
  // The window's start is taken once: a second passing between two readings of the clock
  // would move the expected end.
  const int64_t windowStartMs = later(3600) * 1000;
  set(&p, "updateStart", std::to_string(windowStartMs));
  set(&p, "updateIntervalInHours", "2");
  set(&p, "updateEnabled", "no");
  // Switches the entry off between two modes, so that what is seen next comes from the window and
  // isn't left over from "yes".
  ASSERT_EQ(process(p), 1);
  EXPECT_EQ(entry(CMD_SELF_UPDATE).Active, 0);
  set(&p, "updateEnabled", "tw");
  ASSERT_EQ(process(p), 1);
  int32_t start = corrected(windowStartMs);
  // The window of 2 hours ends 7200 seconds after its corrected start. Although updatePeriod is
  // 7200, the expected period is 3600, and the first start lies less than 3600 seconds into the
  // window.
  EXPECT_EQ(entry(CMD_SELF_UPDATE).End, start + 7200);
  EXPECT_GE(entry(CMD_SELF_UPDATE).Start, start);
  EXPECT_LT(entry(CMD_SELF_UPDATE).Start, start + 3600);
  EXPECT_EQ(entry(CMD_SELF_UPDATE).Period, 3600);

  set(&p, "updateEnabled", "no");
  ASSERT_EQ(process(p), 1);
  set(&p, "updateEnabled", "tw");
  set(&p, "updateStart", std::to_string(later(-3 * 3600) * 1000 - 86400000LL * 2));
  set(&p, "updateIntervalInHours", "1");
  // The window began two days and three hours ago and lasted one hour, so it closed two days and
  // two hours ago. That is too far back for a time-zone correction to reopen it. A passed window
  // isn't an error: the run returns 1 and the entry stays off.
  ASSERT_EQ(process(p), 1);
  EXPECT_EQ(entry(CMD_SELF_UPDATE).Active, 0);
  EXPECT_TRUE(
      world_.scan().trace().saw("SelfUpdate not scheduled because scheduled window has passed"));

  set(&p, "updateEnabled", "yes");
  set(&p, "updatePeriod", "600");
  before = later(0);
  ASSERT_EQ(process(p), 1);
  EXPECT_GE(entry(CMD_SELF_UPDATE).Start, before);
  // The upper bound reads the clock after the run, so it can only be later than the bound the
  // scheduler used. The offset itself must be below the period of 600.
  EXPECT_LT(entry(CMD_SELF_UPDATE).Start, later(600));
  EXPECT_EQ(entry(CMD_SELF_UPDATE).Period, 600);
}

TEST_F(ParamsTest, UseScanningSchedulesAndSetsUpItsScanner) {
  world_.scan().config(SCAN_USE_SETUP, 0);
  writeFile(std::string(scannerDir) + "/qor_use_config_4.0.xml", "<use/>\n");
  Params p = baseParams();
  set(&p, "useScanEnabled", "1");
  set(&p, "useSignaturesVersion", "4");
  // With the cached version equal to the one asked for and its file in place, the run has nothing
  // to fetch or set up. That is why the list of scanner calls must be empty further down.
  ASSERT_EQ(setAgentCacheIntValue(USE_SIGNATURES_VERSION_ID, 4), 0);
  ASSERT_EQ(process(p), 1);
  EXPECT_EQ(entry(CMD_USE_SNAPSHOT).Active, 1);
  EXPECT_EQ(entry(CMD_USE_SNAPSHOT).Period, 300);
  EXPECT_EQ(entry(CMD_USE_REPORT).Period, 86400);
  EXPECT_EQ(cacheInt(USE_SCAN_ID), 1);
  EXPECT_TRUE(world_.scan().scanners().calls().empty()) << "the same version: no new set-up";
  set(&p, "useScanEnabled", "0");
  // A count other than 0 is needed here to see that switching use scanning off clears it.
  ASSERT_EQ(setAgentCacheIntValue(USE_SCAN_PERFORMED_ID, 2), 0);
  ASSERT_EQ(process(p), 1);
  EXPECT_EQ(entry(CMD_USE_SNAPSHOT).Active, 0);
  EXPECT_EQ(entry(CMD_USE_REPORT).Active, 0);
  EXPECT_EQ(cacheInt(USE_SCAN_PERFORMED_ID), 0);
}

TEST_F(ParamsTest, ACatalogueSoftwareScanIsRunningIsLeftAlone) {
  Params p = baseParams();
  set(&p, "catalogMajorVersion", "3");
  set(&p, "catalogMinorVersion", "2");
  // Stands for a running inventory scan. Catalogue 3.2 is wanted while the flag is set, so the
  // update is skipped without a request to the server, and the run still returns 1.
  scanning.store(1);
  ASSERT_EQ(process(p), 1);
  // The flag is a global shared with the tests that follow in this process, so it goes back to 0.
  scanning.store(0);
  EXPECT_EQ(cacheInt(CATALOG_MAJOR_VERSION_SOLARIS_ID), 0);
  EXPECT_TRUE(
      world_.scan().trace().saw("Catalog could not be updated - inventory scan is running."));
  EXPECT_EQ(world_.server().requestCount(), 0u);
}

// The agent holds 3.0 and the set asks for 3.2, so 3.1 and then 3.2 are taken from the directory.
// The hardware configuration comes from the directory itself, the catalogues from its Solaris
// subdirectory.
TEST_F(ParamsTest, LocalDirectoryCopiesEachMinorVersionInTurn) {
  world_.scan().catalogVersion("Solaris", 3, 0);
  world_.scan().catalog("Solaris", 3, 0);
  std::string local = root() + "/drop";
  writeFile(local + "/Solaris/catalog_3.1.zip", "one");
  writeFile(local + "/Solaris/catalog_3.2.zip", "two");
  writeFile(local + "/qor_hw_config_6.0.xml", "<hw/>\n");
  std::string file = root() + "/params.txt";
  std::string text = "# parameters\n";
  Params p = baseParams();
  set(&p, "catalogMajorVersion", "3");
  set(&p, "catalogMinorVersion", "2");
  set(&p, "hwScanConfigVersion", "6");
  // The parameter file has one key=value pair per line, after a comment line that begins with a
  // hash sign.
  for (const auto &kv : p) text += kv.first + "=" + kv.second + "\n";
  writeFile(file, text);
  std::string dir = local + "/";
  // The source only holds pointers into the two strings, so both must outlive the command.
  ParametersSource source = {file.c_str(), dir.c_str()};
  ASSERT_EQ(zylAgentReadParametersCommand(nullptr, &source), 1);
  EXPECT_EQ(cacheInt(CATALOG_MAJOR_VERSION_SOLARIS_ID), 3);
  EXPECT_EQ(cacheInt(CATALOG_MINOR_VERSION_SOLARIS_ID), 2);
  EXPECT_EQ(readFile(std::string(scannerDir) + "/Solaris/catalog_3.2.zip"), "two");
  EXPECT_EQ(readFile(std::string(scannerDir) + "/qor_hw_config_6.0.xml"), "<hw/>\n");
  EXPECT_EQ(cacheInt(HW_SCAN_CONFIG_VERSION_ID), 6);
  EXPECT_EQ(world_.entry(CMD_PLUG_IN).Active, 1) << "a new local catalogue: a registration follows";
  std::string missing = root() + "/none.txt";
  ParametersSource none = {missing.c_str(), nullptr};
  // A parameter file that doesn't exist gives 0, not a crash or an empty set taken as valid.
  EXPECT_EQ(zylAgentReadParametersCommand(nullptr, &none), 0);
}

// Going from 3.0 to 3.2 needs 3.1 first. Without it the update stops at 3.0, even though 3.2 is
// there. The run still returns 1, but remote scanning is stored as 0 despite the 1 in the set.
TEST_F(ParamsTest, AMissingStepKeepsTheCatalogueAndSwitchesRemoteScanningOff) {
  world_.scan().catalogVersion("Solaris", 3, 0);
  std::string local = root() + "/drop";
  writeFile(local + "/Solaris/catalog_3.2.zip", "two");  // 3.1 missing
  Params p = baseParams();
  set(&p, "catalogMajorVersion", "3");
  set(&p, "catalogMinorVersion", "2");
  set(&p, "remoteScanEnabled", "1");
  ASSERT_EQ(process(p, local.c_str()), 1);
  EXPECT_EQ(cacheInt(CATALOG_MINOR_VERSION_SOLARIS_ID), 0);
  EXPECT_EQ(cacheInt(REMOTE_SW_SCAN_ENABLED_ID), 0);
  EXPECT_TRUE(world_.scan().trace().saw("Error while updating catalog."));
  EXPECT_TRUE(world_.scan().trace().saw("Disable remote software scan."));
}

TEST_F(ParamsTest, TheFirstSoftwareScanFollowsOnceItsFilesAreThere) {
  world_.scan().catalogVersion("Solaris", 2, 0);
  // Catalogue 2.0 and software configuration 3 already match the set, so no file has to be fetched
  // before the first scan can be scheduled.
  ASSERT_EQ(setAgentCacheIntValue(SW_SCAN_CONFIG_VERSION_ID, 3), 0);
  Params p = baseParams();
  set(&p, "catalogMajorVersion", "2");
  set(&p, "swScanConfigVersion", "3");
  world_.scan().catalog("Solaris", 2, 0);
  world_.scan().config(SCAN_LOCAL_SW, 3);
  ASSERT_EQ(process(p), 1);
  // The set's own start date is a day ahead, so a period of 10 can only come from the extra first
  // scan.
  EXPECT_EQ(world_.entry(CMD_INVENTORY_SCAN).Period, 10) << "one run 10 seconds from now";
  EXPECT_TRUE(world_.scan().trace().saw("SW scan scheduled in %d seconds from now"));
}

// The three answers are used in the order they are listed: catalogue 3.1 inline, catalogue 3.2 by
// redirect to a served file, then hardware configuration 5.0 inline. Inline lines end up in an
// .xml file and the redirected archive in a .zip file.
TEST(ParamsServerTest, FilesComeInlineOrByRedirect) {
  AgentWorld world(R"({"exchanges": [
      {"match": {"service": 26}, "reply": {"headers": [["FileVersion", "3.1"], ["FileHash", "42"]],
        "lines": ["<catalog/>"]}},
      {"match": {"service": 26}, "reply": {"location": "http://{host}:{port}/files/catalog.zip",
        "headers": [["FileVersion", "3.2"], ["FileHash", "99"]]}},
      {"match": {"service": 26}, "reply": {"headers": [["FileVersion", "5.0"], ["FileHash", "0"]],
        "lines": ["<hw version=\"5\"/>"]}}],
     "files": {"/files/catalog.zip": {"base64": "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA=="}}})");
  // This test doesn't use the ParamsTest fixture, so it resets the global itself.
  full_hw_scan_scheduled = 0;
  world.scan().catalogVersion("Solaris", 3, 0);
  ASSERT_EQ(setAgentCacheIntValue(HW_SCAN_CONFIG_VERSION_ID, 4), 0);
  writeFile(std::string(scannerDir) + "/qor_hw_config_4.0.xml", "<old/>\n");
  Params p = baseParams();
  set(&p, "catalogMajorVersion", "3");
  set(&p, "catalogMinorVersion", "2");
  set(&p, "hwScanConfigVersion", "5");
  ASSERT_EQ(process(p), 1);
  std::string dir = scannerDir;
  EXPECT_EQ(readFile(dir + "/Solaris/catalog_3.1.xml"), "<catalog/>\n");
  // PK are the two letters that zip files begin with, so this shows that the redirect's body was
  // stored and not the redirect answer.
  EXPECT_EQ(readFile(dir + "/Solaris/catalog_3.2.zip").substr(0, 2), "PK");
  EXPECT_EQ(cacheInt(CATALOG_MINOR_VERSION_SOLARIS_ID), 2);
  // The hash is the one sent with the last step, 99 for 3.2, not the 42 that came with 3.1.
  EXPECT_EQ(cacheInt(CATALOG_HASH_SOLARIS_ID), 99);
  EXPECT_EQ(readFile(dir + "/qor_hw_config_5.0.xml"), "<hw version=\"5\"/>\n");
  EXPECT_EQ(cacheInt(HW_SCAN_CONFIG_VERSION_ID), 5);
  struct stat st;
  EXPECT_NE(stat((dir + "/qor_hw_config_4.0.xml").c_str(), &st), 0) << "cleaned up";
  std::vector<RecordedRequest> requests = world.server().requests();
  std::vector<std::string> versions;
  // Service 26 carries the file downloads, so other requests are left out of the comparison.
  // Holding 3.0 brings 3.1, holding 3.1 brings 3.2, and holding configuration 4.0 brings 5.0.
  for (const RecordedRequest &r : requests)
    if (r.header("Service") == "26") versions.push_back(r.header("FileVersion"));
  EXPECT_EQ(versions, (std::vector<std::string>{"3.0", "3.1", "4.0"}))
      << "each request carries the version the agent holds";
}

// The parameters are the same in all rows; the second number of the control text decides. With -9
// the set still counts as processed and gives 1, while -999 gives 0.
TEST(ParamsServerTest, TheCommandMapsTheServiceOutcome) {
  struct Case {
    std::string reply;
    int result;
  } cases[] = {
      {paramsReply(baseParams()), 1},
      {paramsReply(baseParams(), "0,-9,0:invalid catalog"), 1},
      {paramsReply(baseParams(), "0,-999,0:error"), 0},
  };
  for (const Case &c : cases) {
    AgentWorld world("{\"default\": {\"reply\": " + c.reply + "}}");
    full_hw_scan_scheduled = 0;
    EXPECT_EQ(zylAgentDownloadParametersCommand(nullptr, nullptr), c.result) << c.reply;
  }
  AgentWorld down(answerAll("0,0,0:OK"));
  // With the server stopped no answer arrives at all, and the command reports 3, apart from the 0
  // of an answered error.
  ASSERT_EQ(down.server().stop(), 0);
  EXPECT_EQ(zylAgentDownloadParametersCommand(nullptr, nullptr), 3);
}

}  // namespace
}  // namespace qor::test
