/*
 * Checks that absolute paths move under the root exported by the test main, that relative ones
 * pass through unchanged, and that a null path or a buffer too small is refused.
 */
#include "sysroot/sysroot.h"

#include <gtest/gtest.h>
#include <string.h>

#include "testing/test_root.h"

TEST(Sysroot, FixedPathsMoveUnderTheTestRoot) {
  std::string root = qor::test::root();
  ASSERT_FALSE(root.empty());
  EXPECT_STREQ(zyl_sysroot(), root.c_str());
  EXPECT_EQ(qor::sysrootPath("/etc/qoragent.ini"), root + "/etc/qoragent.ini");
  char buf[4096];
  ASSERT_NE(zyl_sysroot_path("/tmp/zomv", buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), root + "/tmp/zomv");
}

TEST(Sysroot, RelativePathsStayAsTheyAre) {
  char buf[64];
  ASSERT_NE(zyl_sysroot_path("cache/agent.properties", buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "cache/agent.properties");
  EXPECT_EQ(qor::sysrootPath("a/b"), "a/b");
}

TEST(Sysroot, TooSmallBufferFailsTerminated) {
  char buf[8];
  // Filled with non-zero bytes, so the terminator checked below can only come from the call.
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(zyl_sysroot_path("/etc/qoragent.ini", buf, sizeof buf), nullptr);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(zyl_sysroot_path(nullptr, buf, sizeof buf), nullptr);
}
