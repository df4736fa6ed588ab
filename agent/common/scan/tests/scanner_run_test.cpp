// Running the scanner programs through the stand-in: the exact argument vector, working
// directory, environment and descriptors of each kind, the judging of exit statuses into the
// error-status bits, the refusal of programs root does not own, and a stop during a hanging scan.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "agent/cache/agent_status.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/scan/scan.h"
#include "agent/common/scan/testing/scan_world.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "testing/test_root.h"

extern char **environ;

namespace qor::test {
namespace {

class ScannerRunTest : public testing::Test {
 protected:
  // Gives the scans what their command lines name: a configuration for both hardware scans and the
  // setup run, and the software scans' files. Snapshot and report name no configuration, so
  // nothing is prepared for them.
  void SetUp() override {
    world_.config(SCAN_HW, 0);
    world_.config(SCAN_FULL_HW, 2);
    world_.softwareReady(SCAN_LOCAL_SW);
    world_.softwareReady(SCAN_REMOTE_SW);
    world_.config(SCAN_USE_SETUP, 8);
  }
  // For tests that expect a single run so far. EXPECT_EQ records a wrong count without stopping,
  // so an empty list is answered with a blank ScannerCall instead of calling back() on it.
  ScannerCall onlyCall() {
    std::vector<ScannerCall> calls = world_.scanners().calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? ScannerCall{} : calls.back();
  }
  // Whether a record after the first `from` ones has a format containing the text.
  bool sawSince(size_t from, const std::string &text) {
    std::vector<TraceRecord> records = world_.trace().records();
    for (size_t i = from; i < records.size(); ++i)
      if (records[i].format.find(text) != std::string::npos) return true;
    return false;
  }
  size_t traced() { return world_.trace().records().size(); }
  ScanWorld world_;
  // Declared after world_, and members are built in declaration order, so these copies of the
  // global directories are taken once the world exists.
  std::string bin_ = OXAcfgDir, data_ = scannerDir, defaults_ = scannerDefaultDir;
};

// Whether the process has ended (gone, or a zombie nobody reaps any more).
bool ended(pid_t pid) {
  // The stat line reads like "1234 (zprobhw) Z 1 ...". The name in parentheses may itself contain
  // ')', so the last one is searched for and the state letter is compared right behind it. Text
  // without ')' counts as an ended process.
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

TEST_F(ScannerRunTest, EachKindGetsExactlyItsCommandLineDirectoryEnvironmentAndDescriptors) {
  std::string hwConfig = defaults_ + "/qor_hw_config_default.xml";
  struct Case {
    int kind;
    std::vector<std::string> args;
  } cases[] = {
      {SCAN_HW, {"-zip", "-c", hwConfig, "-o", data_ + "/qor_hw_output.gz"}},
      {SCAN_FULL_HW,
       {"-zip", "-c", data_ + "/qor_fullhw_config_2.0.xml", "-o", data_ + "/qor_fullhw_output.gz"}},
      {SCAN_LOCAL_SW,
       {"-zip", "-c", data_ + "/qor_local_sw_config_3.0.xml", "-g", data_ + "/catalog_files.txt",
        "-e", data_ + "/warnings_sw.xml", "-o", data_ + "/qor_local_sw_output.gz"}},
      {SCAN_REMOTE_SW,
       {"-zip", "-c", data_ + "/qor_remote_sw_config_3.0.xml", "-g",
        data_ + "/remote_catalog_files.txt", "-e", data_ + "/warnings_sw.xml", "-o",
        data_ + "/qor_remote_sw_output.gz"}},
      {SCAN_USE_SETUP, {"setup", "-i", data_ + "/qor_use_config_8.0.xml", "-id", "9901-Q58"}},
      {SCAN_USE_SNAPSHOT, {"snapshot", "-id", "9901-Q58"}},
      {SCAN_USE_REPORT, {"report", "-zip", "-o", data_ + "/qor_use_output.gz", "-id", "9901-Q58"}},
  };
  // Indexed by the kind itself, so the order here must follow the numeric values of the SCAN_
  // constants, not the order of the cases above.
  static const char *const kPrograms[] = {"zprobhw",  "zprobhw",  "zprobsw", "zprobsw",
                                          "zprobuse", "zprobuse", "zprobuse"};
  // The child's environment is this process's with the program directory as library path.
  std::set<std::string> expectedEnv;
  // An inherited LD_LIBRARY_PATH is left out of the expectation, because the child must get the
  // program directory in its place and not a second entry. Sets are compared, so the order of the
  // variables does not matter.
  for (char **e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("LD_LIBRARY_PATH=", 0) != 0) expectedEnv.insert(*e);
  expectedEnv.insert("LD_LIBRARY_PATH=" + bin_);
  size_t seen = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(invokeOXAscanner(c.kind), 0);
    std::vector<ScannerCall> calls = world_.scanners().calls();
    // The list keeps the earlier runs, so it must grow by exactly one for each kind. The check is
    // an ASSERT because back() below needs an entry.
    ASSERT_EQ(calls.size(), ++seen);
    const ScannerCall &call = calls.back();
    std::vector<std::string> argv = {bin_ + "/" + kPrograms[c.kind]};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(call.argv, argv);
    EXPECT_EQ(call.cwd, bin_);
    EXPECT_EQ(std::set<std::string>(call.env.begin(), call.env.end()), expectedEnv);
    // Exactly three descriptors may be open in the child; one leaked from the agent would show up
    // as a fourth. Only the number of descriptor 0 is checked, while 1 and 2 must both lead to
    // /dev/null.
    ASSERT_EQ(call.fds.size(), 3u);
    EXPECT_EQ(call.fds[0].first, 0);
    EXPECT_EQ(call.fds[1], std::make_pair(1, std::string("/dev/null")));
    EXPECT_EQ(call.fds[2], std::make_pair(2, std::string("/dev/null")));
    EXPECT_EQ(call.exitCode(), 0);
  }
  // The traced command puts the program and the file paths in quotes and leaves the options bare.
  EXPECT_TRUE(world_.trace().traced("executing OXA scanner process: command = \"" + bin_ +
                                    "/zprobhw\" -zip -c \"" + hwConfig + "\" -o \"" + data_ +
                                    "/qor_hw_output.gz\""));
}

TEST_F(ScannerRunTest, WarningsFileOnlyWhenTracingAtTheMostDetail) {
  // Taking the sink out yields the one in use, which is then copied with only its level test
  // replaced. That test refuses ZYL_TRACE_LEVEL_MAX alone, so all other levels still count as
  // traced.
  qor::trace::Sink captured = qor::trace::setSink(nullptr);
  qor::trace::Sink noMax = captured;
  noMax.isLoggable = [](VxrObject *, int level) { return level != ZYL_TRACE_LEVEL_MAX ? 1 : 0; };
  qor::trace::setSink(&noMax);
  EXPECT_EQ(invokeOXAscanner(SCAN_LOCAL_SW), 0);
  // The original sink goes back as soon as the scan is over, before the checks and before the
  // local noMax goes out of scope.
  qor::trace::setSink(&captured);
  std::vector<std::string> argv = onlyCall().argv;
  // The program path in argv[0] is skipped. Compared with the full command line of the local
  // software scan, "-e" and the warnings file are missing and the rest keeps its order.
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"-zip", "-c", data_ + "/qor_local_sw_config_3.0.xml", "-g",
                                      data_ + "/catalog_files.txt", "-o",
                                      data_ + "/qor_local_sw_output.gz"}));
}

TEST_F(ScannerRunTest, ExitStatusesAreJudgedIntoTheKindsBits) {
  // Each row starts from the bits in before and expects exactly those in after, so it shows what a
  // run clears as well as what it sets. With exit=2 the hardware scan swaps ERR_HW_SCAN_FAILED for
  // its configuration bit and keeps ERR_OTHER. With the same status the local software scan drops
  // ERR_CATALOG_CORRUPTED, whereas the remote one keeps it.
  struct Case {
    int kind;
    std::string rule;
    uint32_t before, after;
    const char *message;  // a format that must have been logged, or ""
  } cases[] = {
      {SCAN_HW, "exit=2", ERR_HW_SCAN_FAILED | ERR_OTHER,
       ERR_HW_SCAN_CONF_FILE_CORRUPTED | ERR_OTHER,
       "OXA scanner: HW scan configuration file corrupted (%s)."},
      {SCAN_FULL_HW, "exit=2", 0, ERR_FULL_HW_SCAN_CONF_FILE_CORRUPTED,
       "OXA scanner: Full HW scan configuration file corrupted (%s)."},
      {SCAN_LOCAL_SW, "exit=2", ERR_CATALOG_CORRUPTED, ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED,
       "OXA scanner: Local SW scan configuration file corrupted (%s)."},
      {SCAN_REMOTE_SW, "exit=2", ERR_CATALOG_CORRUPTED,
       ERR_CATALOG_CORRUPTED | ERR_REMOTE_SW_SCAN_CONF_FILE_CORRUPTED,
       "OXA scanner: Remote SW scan configuration file corrupted (%s)."},
      {SCAN_USE_SNAPSHOT, "exit=2", ERR_USE_SNAPSHOT_FAILED, 0, ""},
      {SCAN_USE_REPORT, "exit=2", 0, 0, ""},
      {SCAN_HW, "exit=3", 0, ERR_CATALOG_CORRUPTED, "OXA scanner: Catalog corrupted."},
      {SCAN_USE_REPORT, "exit=3", 0, ERR_CATALOG_CORRUPTED, "OXA scanner: Catalog corrupted."},
      {SCAN_LOCAL_SW, "exit=3", ERR_CATALOG_CORRUPTED, ERR_CATALOG_CORRUPTED, ""},
      {SCAN_HW, "exit=9", 0, ERR_HW_SCAN_FAILED, "OXA scanner: HW scan: %s."},
      {SCAN_HW, "signal=9", 0, ERR_HW_SCAN_FAILED, "OXA scanner: HW scan: %s."},
      {SCAN_FULL_HW, "exit=51", 0, ERR_FULL_HW_SCAN_FAILED, "OXA scanner: Full HW scan: %s."},
      {SCAN_USE_SNAPSHOT, "exit=51", 0, 0, "Use snapshot or report returned rc=51."},
      {SCAN_USE_REPORT, "exit=7", 0, ERR_USE_REPORT_FAILED,
       "OXA scanner: Use scan in report mode: %s."},
      {SCAN_USE_SETUP, "exit=1", 0, ERR_USE_SETUP_FAILED,
       "OXA scanner: Use scan in setup mode: %s."},
      {SCAN_REMOTE_SW, "exit=0", ERR_REMOTE_SW_SCAN_FAILED | ERR_HW_SCAN_FAILED, ERR_HW_SCAN_FAILED,
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.rule);
    // Bits left by the previous row would otherwise blend into this one, as the whole status is
    // compared below.
    unsetAgentErrors(0xFFFF);
    setAgentErrors(c.before);
    // Set to 2 so that a reset to 0 can be seen; the last check of the loop expects that reset for
    // one row only.
    EXPECT_EQ(setAgentCacheIntValue(USE_SCAN_PERFORMED_ID, 2), 0);
    world_.scanners().script("* " + c.rule + "\n");
    // Several rows expect the same message, so only records added by this run may satisfy the
    // check.
    size_t from = traced();
    EXPECT_EQ(invokeOXAscanner(c.kind), c.rule == "exit=0" ? 0 : -1);
    EXPECT_EQ(getAgentStatus(), c.after);
    if (*c.message != '\0') {
      EXPECT_TRUE(sawSince(from, c.message));
    }
    // Status 51 from a snapshot sets no error bit but puts the marker back to 0, although the call
    // still returns -1. A report or another kind leaves the marker at 2.
    EXPECT_EQ(cacheInt(USE_SCAN_PERFORMED_ID),
              c.rule == "exit=51" && c.kind == SCAN_USE_SNAPSHOT ? 0 : 2);
  }
  TraceCapture &trace = world_.trace();
  // The table compares only formats such as "HW scan: %s.", so the filled-in text is checked here.
  // The first rule serves one run and the second rule the next: exit status 9 is worded as a
  // timeout, and a death by signal 9 is traced with return code 9.
  world_.scanners().script("* exit=9 times=1\n* signal=9\n");
  EXPECT_EQ(invokeOXAscanner(SCAN_HW), -1);
  EXPECT_TRUE(trace.traced("OXA scanner: HW scan: timeout occured."));
  EXPECT_EQ(invokeOXAscanner(SCAN_HW), -1);
  EXPECT_TRUE(trace.traced("OXA scanner: execution failed with return code 9."));
  world_.scanners().script("* exit=51\n");
  EXPECT_EQ(invokeOXAscanner(SCAN_HW), -1);
  EXPECT_TRUE(trace.traced("OXA scanner: HW scan: failed."));
}

// For the setup run status 2 sets the general ERR_USE_SETUP_FAILED bit and deletes the
// configuration file, while the hardware scan with the same status leaves its file in place.
TEST_F(ScannerRunTest, CorruptUseConfigurationIsRemoved) {
  std::string config = data_ + "/qor_use_config_8.0.xml";
  world_.scanners().script("zprobuse exit=2\n");
  EXPECT_EQ(invokeOXAscanner(SCAN_USE_SETUP), -1);
  EXPECT_EQ(getAgentStatus() & ERR_USE_SETUP_FAILED, ERR_USE_SETUP_FAILED);
  EXPECT_FALSE(fileExists(config.c_str()));
  EXPECT_TRUE(world_.trace().traced("OXA scanner: Use scan configuration file corrupted (" +
                                    config + ")."));
  // A corrupt hardware configuration stays: it may be fixed by the next download.
  world_.scanners().script("zprobhw exit=2\n");
  EXPECT_EQ(invokeOXAscanner(SCAN_HW), -1);
  EXPECT_TRUE(fileExists((defaults_ + "/qor_hw_config_default.xml").c_str()));
}

TEST_F(ScannerRunTest, AScannerThatCannotStartIsAFailureNotATimeout) {
  // With the program file gone the start itself fails, which comes back as return code 127 and
  // must be worded as "failed" and not as a timeout.
  unlink(world_.scanners().program("zprobhw").c_str());
  EXPECT_EQ(invokeOXAscanner(SCAN_HW), -1);
  EXPECT_EQ(getAgentStatus() & ERR_HW_SCAN_FAILED, ERR_HW_SCAN_FAILED);
  EXPECT_TRUE(world_.trace().traced("OXA scanner: execution failed with return code 127."));
  EXPECT_TRUE(world_.trace().traced("OXA scanner: HW scan: failed."));
  EXPECT_TRUE(world_.trace().saw("zyl_spawn_process: failure executing %s"));
}

TEST_F(ScannerRunTest, NothingRunsWithoutConfigurationOrCatalogues) {
  unlink((data_ + "/qor_local_sw_config_3.0.xml").c_str());
  // A missing configuration gives 1, which callers can tell from the -1 of a failed run or an
  // unknown kind.
  EXPECT_EQ(invokeOXAscanner(SCAN_LOCAL_SW), 1);
  world_.catalogVersion("HPUX", 0, 0);
  EXPECT_EQ(invokeOXAscanner(SCAN_REMOTE_SW), -1);
  EXPECT_TRUE(world_.trace().saw("Error - file with catalog paths could not be created, rc=%d"));
  // The kinds used in these tests index a table of seven programs, so 9 lies outside them and must
  // be refused before anything is started.
  EXPECT_EQ(invokeOXAscanner(9), -1);
  EXPECT_TRUE(world_.scanners().calls().empty());
}

// Each case loosens one mode, expects the scan to be refused with the failure bit set, and
// restores the mode before the next case. Refusal depends on the program file and also on the
// directory holding it.
TEST_F(ScannerRunTest, AsRootOnlyRootsOwnProgramsRun) {
  if (geteuid() != 0) GTEST_SKIP() << "the check applies to a daemon running as root";
  struct Case {
    const char *what;
    std::string path;
    mode_t mode;
  } cases[] = {
      {"program writable by group", world_.scanners().program("zprobhw"), 0775},
      {"program writable by others", world_.scanners().program("zprobhw"), 0757},
      {"directory writable by group", bin_, 0775},
      {"directory writable by others", bin_, 01777},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unsetAgentErrors(0xFFFF);
    struct stat before;
    ASSERT_EQ(stat(c.path.c_str(), &before), 0);
    ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
    EXPECT_EQ(invokeOXAscanner(SCAN_HW), -1);
    EXPECT_EQ(getAgentStatus(), static_cast<uint32_t>(ERR_HW_SCAN_FAILED));
    // Loosening zprobhw does not touch zprobfs, so the reset still works in the first two cases. A
    // loosened directory holds both programs, so there the reset is refused as well.
    EXPECT_EQ(resetOXAcache(), c.path == bin_ ? -1 : 0);
    // st_mode also carries the file type, which the mask removes to leave the permission bits for
    // chmod.
    ASSERT_EQ(chmod(c.path.c_str(), before.st_mode & 07777), 0);
  }
  EXPECT_TRUE(
      world_.trace().saw("is not run: as root the agent runs only a program that root owns"));
  // Four refused scans add no call. Of the four resets, the two with a loosened zprobhw run and
  // the two with a loosened directory do not, which makes 2.
  EXPECT_EQ(world_.scanners().calls().size(), 2u) << "only the two resets with a sound zprobfs";
  // A program owned by another user is refused the same way.
  ASSERT_EQ(chown(world_.scanners().program("zprobhw").c_str(), 65534, 0), 0);
  EXPECT_EQ(invokeOXAscanner(SCAN_HW), -1);
  EXPECT_EQ(world_.scanners().calls().size(), 2u);
}

TEST_F(ScannerRunTest, CacheResetRunsTheFileSystemScanner) {
  EXPECT_EQ(resetOXAcache(), 0);
  // Must come before the second reset, since onlyCall expects a single recorded run.
  ScannerCall call = onlyCall();
  EXPECT_EQ(call.argv, (std::vector<std::string>{bin_ + "/zprobfs", "-reset"}));
  EXPECT_EQ(call.cwd, bin_);
  world_.scanners().script("zprobfs exit=4\n");
  EXPECT_EQ(resetOXAcache(), -1);
  EXPECT_TRUE(world_.trace().traced("zprobfs execution failed - status =4"));
}

// Shutdown is asked for from a second thread while invokeOXAscanner waits for the child. The scan
// must return -1 early, set no failure bit and leave no running child.
TEST_F(ScannerRunTest, AStopDuringAHangingScanEndsItWithinSeconds) {
  world_.scanners().script("zprobhw hang=60\n");
  auto start = std::chrono::steady_clock::now();
  std::thread stopper([this] {
    // Shutdown waits until the child is known to hang; asked for earlier, it could come before the
    // scan had started and test something else.
    ASSERT_TRUE(world_.scanners().waitForHang(0, 10000));
    zyl_system_shutdown();
  });
  EXPECT_EQ(invokeOXAscanner(SCAN_HW), -1);
  // A std::thread that is still joinable when destroyed ends the whole program, so the join comes
  // before the checks.
  stopper.join();
  // The script hangs for 60 seconds, so returning in under 5 can only come from the stop.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(getAgentStatus() & ERR_HW_SCAN_FAILED, 0u) << "an ended wait sets no bit";
  EXPECT_TRUE(world_.trace().traced("OXA scanner: execution failed with return code 0."));
  // The child was killed, not left behind.
  pid_t pid = world_.scanners().calls()[0].pid;
  // A killed process may take a moment to vanish or become a zombie, so its state is polled for up
  // to 5 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ended(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ended(pid));
}

// Unlike the stop above, a hang that runs out by itself counts as a failed scan: the failure bit
// is set and the text is the one exit status 9 gets.
TEST_F(ScannerRunTest, AHangIsEndedByTheScannersOwnTimeLimit) {
  world_.scanners().script("zprobhw hang=1\n");
  EXPECT_EQ(invokeOXAscanner(SCAN_HW), -1);
  EXPECT_TRUE(world_.trace().traced("OXA scanner: HW scan: timeout occured."));
  EXPECT_EQ(getAgentStatus() & ERR_HW_SCAN_FAILED, static_cast<uint32_t>(ERR_HW_SCAN_FAILED));
}

}  // namespace
}  // namespace qor::test
