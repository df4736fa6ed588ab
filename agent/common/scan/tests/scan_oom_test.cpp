// Out of memory at the scan module's entry points: the n-th allocation fails in the n-th run
// until a run needs no more; each run gives its failure value or the full result, and a failed
// hand-off leaves nothing in the upload directory.
#include <gtest/gtest.h>

#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/scan/testing/scan_world.h"
#include "agent/common/utility/agent_globals.h"
#include "testing/failing_alloc.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

TEST(ScanOomTest, ConfigurationPathIsFoundOrRefused) {
  ScanWorld world;
  std::string expected = std::string(scannerDefaultDir) + "/qor_hw_config_default.xml";
  world.config(SCAN_HW, 0);
  char buffer[1024] = "";
  forEachAllocationFailure(
      [&] { EXPECT_EQ(setAgentCacheIntValue(HW_SCAN_CONFIG_VERSION_ID, 7), 0); },
      [&] { return getConfigFilePath(SCAN_HW, buffer, sizeof buffer); },
      [&](int rc, bool failed, int n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rc, failed ? -1 : 0);
        if (!failed) {
          EXPECT_EQ(std::string(buffer), expected);
        }
      });
}

TEST(ScanOomTest, HardwareHandOffIsWholeOrAbsent) {
  ScanWorld world;
  world.config(SCAN_HW, 0);
  forEachAllocationFailure(
      [&] {
        for (const std::string &n : world.uploadNames()) unlink((std::string(uploadDir) + "/" + n).c_str());
      },
      [&] { return runOXAtask(SCAN_HW, 1); },
      [&](int rc, bool failed, int n) {
        SCOPED_TRACE(n);
        std::vector<std::string> names = world.uploadNames();
        if (rc == 1) {
          ASSERT_EQ(names.size(), 1u);
          EXPECT_EQ(world.upload(names[0]), readFile(std::string(scannerDir) + "/qor_hw_output.gz"));
        } else {
          EXPECT_TRUE(failed);
          EXPECT_EQ(rc, 0);
          for (const std::string &name : names) EXPECT_EQ(name.find(".handoff"), std::string::npos);
        }
      });
}

}  // namespace
}  // namespace qor::test
