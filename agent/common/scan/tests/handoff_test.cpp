// A scan and the hand-off of its result: the pending names under the agent time, the MD5 check
// that keeps an unchanged hardware result back, the sub-capacity file, and what a failed hand-off
// leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "agent/cache/abs_clock.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/scan/testing/scan_world.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/security/zyl_crypto.h"
#include "platform/kpzkit/testing/kpz_test_support.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

// The MD5 digest of a file by the openssl command, in upper case.
std::string md5Of(const std::string &path) {
  // The expected digest comes from a separate program, so the agent's own MD5 code is not checked
  // against itself.
  std::string out;
  EXPECT_EQ(kpz::test::run({"openssl", "dgst", "-md5", "-r", path}, &out), 0) << out;
  // With -r the line starts with the digest, and an MD5 digest is 32 hex digits; the file name
  // after it is dropped.
  std::string hex = out.substr(0, 32);
  for (char &c : hex) c = static_cast<char>(toupper(c));
  return hex;
}

// Each test gets a fresh world with only the default hardware configuration in place, so a SCAN_HW
// run works at once and other kinds need their own set-up first. The tests then judge a run by its
// return value, the upload directory, the cached digests and the trace.
class HandoffTest : public testing::Test {
 protected:
  void SetUp() override { world_.config(SCAN_HW, 0); }
  // The agent time of a scan now, as the hand-off names it.
  std::string stamp() {
    int32_t valid = 0;
    // Seconds become milliseconds for the conversion to agent time, and the result is divided back
    // to the whole seconds that stand in the file name.
    zyl_int64 ms = static_cast<zyl_int64>(getZylAbsTimeWithOffset(0, &valid)) * 1000;
    return std::to_string(agentTimeFromServerTime(ms) / 1000);
  }
  ScanWorld world_;
  // Must stay below world_: members are initialised in order of declaration, and scannerDir has
  // its value only once the world is constructed.
  std::string output_ = std::string(scannerDir) + "/qor_hw_output.gz";
};

TEST_F(HandoffTest, HardwareResultIsHandedOverOnceUntilItChanges) {
  // The clock may move on to the next second during the scan, so the name may carry the stamp
  // taken before or the one taken after.
  std::string before = stamp();
  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 1);
  std::string after = stamp();
  std::vector<std::string> names = world_.uploadNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0] == "qor_hw_" + before + "-.gz" || names[0] == "qor_hw_" + after + "-.gz")
      << names[0];
  EXPECT_EQ(world_.upload(names[0]), readFile(output_));
  EXPECT_EQ(cacheText(HW_SCAN_CHECKSUM_ID), md5Of(output_));
  // The digest must be in the cache file as well as in memory, or a restarted agent would not find
  // it.
  EXPECT_NE(readFile(std::string(cacheDir) + "/agent.properties").find(md5Of(output_)),
            std::string::npos);

  // The same result again: nothing new, and 4.
  unlink((std::string(uploadDir) + "/" + names[0]).c_str());
  // The first upload was removed before this run, so an empty directory shows that nothing was
  // written again.
  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 4);
  EXPECT_TRUE(world_.uploadNames().empty());
  EXPECT_TRUE(world_.trace().saw("Scan results checksum did not change."));
  EXPECT_EQ(runOXAtask(SCAN_HW, 1), 1) << "force hands the same result over";
  EXPECT_EQ(world_.uploadNames().size(), 1u);

  // A changed result is handed over without force.
  unlink((std::string(uploadDir) + "/" + world_.uploadNames()[0]).c_str());
  // The other variant changes the scanner's output and with it the digest, so this run returns 1
  // where the unchanged one returned 4.
  world_.scanners().script("zprobhw variant=new-disk\n");
  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 1);
  EXPECT_EQ(world_.uploadNames().size(), 1u);
  EXPECT_EQ(cacheText(HW_SCAN_CHECKSUM_ID), md5Of(output_));
}

TEST_F(HandoffTest, ANewSubcapacityFileAloneHandsOverBoth) {
  // This run stores the hardware digest. In the next one only the sub-capacity file is new, yet
  // the unchanged hardware result goes along with it.
  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 1);
  for (const std::string &n : world_.uploadNames())
    unlink((std::string(uploadDir) + "/" + n).c_str());

  writeFile(world_.subcapacityPath(), "<subcapacity cores=\"4\"/>\n");
  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 1);
  std::vector<std::string> names = world_.uploadNames();
  ASSERT_EQ(names.size(), 2u);
  // Cuts off the 7 characters of "qor_hw_" and the 4 of "-.gz". For "qor_hw_1700000000-.gz", 21
  // characters long, this leaves the 10 digits. Both files must carry the same time.
  std::string t = names[0].substr(7, names[0].size() - 7 - 4);  // qor_hw_<T>-.gz
  EXPECT_EQ(names[0], "qor_hw_" + t + "-.gz");
  EXPECT_EQ(names[1], "qor_subcapacity_" + t + "-.cfg");
  EXPECT_EQ(world_.upload(names[1]), readFile(world_.subcapacityPath()));
  EXPECT_EQ(cacheText(QOR_SUBCAPACITY_CHECKSUM_ID), md5Of(world_.subcapacityPath()));
  for (const std::string &n : names) unlink((std::string(uploadDir) + "/" + n).c_str());

  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 4) << "neither changed";
  writeFile(world_.subcapacityPath(), "<subcapacity cores=\"8\"/>\n");
  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 1);
  EXPECT_EQ(world_.uploadNames().size(), 2u);
}

TEST_F(HandoffTest, TwoHandOffsInOneSecondShareTheName) {
  world_.config(SCAN_FULL_HW, 0);
  // The first run yields one variant and the later run the other, so the two results can be told
  // apart by content.
  world_.scanners().script("zprobhw variant=first times=1\nzprobhw variant=second\n");
  EXPECT_EQ(runOXAtask(SCAN_FULL_HW, 1), 1);
  EXPECT_EQ(runOXAtask(SCAN_FULL_HW, 1), 1);
  std::vector<std::string> names = world_.uploadNames();
  ASSERT_GE(names.size(), 1u);
  EXPECT_LE(names.size(), 2u) << "at most a second boundary between them";
  // Within one second the second hand-off replaces the first file; across a boundary its later
  // time sorts last. Either way back() is the newer result.
  EXPECT_EQ(world_.upload(names.back()),
            readFile(std::string(scannerDir) + "/qor_fullhw_output.gz"));
}

TEST_F(HandoffTest, AFailedHandOffKeepsTheDigestsSoTheNextScanTriesAgain) {
  std::string upload = uploadDir;
  // With the upload directory renamed away the copy has no target and fails, although the scan
  // itself succeeds.
  ASSERT_EQ(rename(upload.c_str(), (upload + ".away").c_str()), 0);
  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 0);
  EXPECT_TRUE(world_.trace().saw("Error: copying %s to %s"));
  // Had the digest been stored before the copy succeeded, the unforced run below would take the
  // result as unchanged and return 4, and it would never be handed over.
  EXPECT_EQ(cacheText(HW_SCAN_CHECKSUM_ID), "");
  ASSERT_EQ(rename((upload + ".away").c_str(), upload.c_str()), 0);
  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 1);
  EXPECT_EQ(world_.uploadNames().size(), 1u);
}

TEST_F(HandoffTest, NoResultBitsOfAHalfCopyAreLeftInTheUploadDirectory) {
  // A failing scanner hands nothing over; a good one leaves only the pending name behind.
  world_.scanners().script("zprobhw partial=20 exit=9 times=1\n");
  // The script's times=1 limits the failure to this run, so the same call succeeds below without a
  // new script.
  EXPECT_EQ(runOXAtask(SCAN_HW, 1), 0);
  EXPECT_TRUE(world_.uploadNames().empty());
  EXPECT_EQ(runOXAtask(SCAN_HW, 1), 1);
  std::vector<std::string> names = world_.uploadNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("qor_hw_", 0), 0u);
  struct stat st;
  EXPECT_NE(stat((std::string(uploadDir) + "/.handoff.0").c_str(), &st), 0);
}

TEST_F(HandoffTest, UseKindsAndSoftwareScans) {
  world_.config(SCAN_USE_SETUP, 3);
  // The use kinds build on each other: set-up, then snapshot, then report. Only the report puts a
  // file into the upload directory.
  EXPECT_EQ(runOXAtask(SCAN_USE_SNAPSHOT, 0), 0) << "no set-up yet: status 51";
  EXPECT_EQ(runOXAtask(SCAN_USE_SETUP, 0), 1);
  EXPECT_EQ(runOXAtask(SCAN_USE_SNAPSHOT, 0), 1);
  EXPECT_TRUE(world_.uploadNames().empty());
  EXPECT_EQ(runOXAtask(SCAN_USE_REPORT, 1), 1);
  std::vector<std::string> names = world_.uploadNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("qor_use_", 0), 0u);

  // Here 4 means a skipped scan, not an unchanged result: force is set and no configuration file
  // exists.
  EXPECT_EQ(runOXAtask(SCAN_LOCAL_SW, 1), 4) << "no configuration yet";
  world_.softwareReady(SCAN_LOCAL_SW);
  EXPECT_EQ(runOXAtask(SCAN_LOCAL_SW, 1), 1);
  // The use report from above is still there, so the software result makes two.
  EXPECT_EQ(world_.uploadNames().size(), 2u);
}

TEST_F(HandoffTest, NoDigestWithoutTheCryptoContext) {
  // Without the context no digest can be computed, and the run then fails with 0 instead of
  // handing over a result that it could not compare.
  ASSERT_EQ(disposeZylRSAContext(), 0);
  EXPECT_EQ(runOXAtask(SCAN_HW, 0), 0);
  EXPECT_TRUE(world_.trace().saw("File %s MD5 checksum fail"));
  EXPECT_TRUE(world_.uploadNames().empty());
}

}  // namespace
}  // namespace qor::test
