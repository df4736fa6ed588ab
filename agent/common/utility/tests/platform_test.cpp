// Tests of the platform helpers: process arguments, time zones, random numbers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "agent/common/utility/unix/platform.h"

namespace {

using namespace qor::platform;

TEST(PlatformTest, ProcessArgsAreJoinedByBlanksAndCut) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::string longArg(200, 'x');
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[1]);
    char buffer;
    (void)!read(pipeFds[0], &buffer, 1);  // wait until the parent has looked
    _exit(0);
  }
  // The child is a copy of this test program: its arguments are ours.
  std::string own;
  ASSERT_EQ(processArgs(getpid(), &own), 0);
  EXPECT_LE(own.size(), kProcessArgsLength);
  EXPECT_EQ(own.find('\0'), std::string::npos);
  std::string childArgs;
  ASSERT_EQ(processArgs(child, &childArgs), 0);
  EXPECT_EQ(childArgs, own);
  close(pipeFds[1]);
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(processArgs(child, &childArgs), -1);  // gone
}

TEST(PlatformTest, ZoneOffsetFollowsTheZone) {
  setenv("TZ", "UTC0", 1);
  tzset();
  int dst = -1;
  EXPECT_EQ(zoneOffsetEast(1700000000, &dst), 0);
  EXPECT_EQ(dst, 0);
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  EXPECT_EQ(zoneOffsetEast(1700000000, &dst), -5 * 3600);  // 14 Nov 2023: standard time
  EXPECT_EQ(dst, 0);
  EXPECT_EQ(zoneOffsetEast(1690000000, &dst), -4 * 3600);  // 22 Jul 2023: daylight saving
  EXPECT_EQ(dst, 1);
}

TEST(PlatformTest, RandomNumbersHaveFifteenBits) {
  unsigned high = 0;
  for (int i = 0; i < 5000; ++i) {
    unsigned r = random15();
    ASSERT_LE(r, 32767u);
    high |= r;
  }
  EXPECT_EQ(high, 32767u);
}

}  // namespace
