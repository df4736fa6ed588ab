// A process killed at any moment while it changes the configuration file leaves the old or the
// new complete file, never a mixture or a truncated one.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <set>

#include "agent/common/configuration/tests/conf_fixture.h"

namespace {

using conftest::ConfTest;
using conftest::fileText;

const std::string kLong(300, 'L');

// Changes userdata1 between a long and a short value for ever (the short one leaves padding).
[[noreturn]] void editForever(const std::string &path) {
  if (loadConfFile(path.c_str(), 0, 3) != CONF_OK) _exit(3);
  for (unsigned i = 0;; ++i)
    if (setConfigurationValue(CONF_USERDATA1, i % 2 == 0 ? kLong.c_str() : "a") != CONF_OK)
      _exit(4);
}

TEST_F(ConfTest, KilledEditorLeavesAWholeVersion) {
  // The versions an editor can produce, found by doing the same edits here first.
  std::set<std::string> versions;
  write(fileText());
  versions.insert(read());
  ASSERT_EQ(load(), CONF_OK);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(setConfigurationValue(CONF_USERDATA1, i % 2 == 0 ? kLong.c_str() : "a"), CONF_OK);
    versions.insert(read());
  }
  ASSERT_EQ(versions.size(), 3u);
  write(fileText());

  unsigned seed = static_cast<unsigned>(time(nullptr));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::set<std::string> seen;
  for (int round = 0; round < 30; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) editForever(path_);
    struct timespec pause = {0, static_cast<long>(random() % 15000000)};
    nanosleep(&pause, nullptr);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "editor ended by itself with " << WEXITSTATUS(status);
    std::string now = read();
    ASSERT_EQ(versions.count(now), 1u) << "round " << round << ": " << now.size() << " bytes";
    seen.insert(now);
  }
  // The editor got far enough to be caught between different versions.
  EXPECT_GE(seen.size(), 2u);
}

}  // namespace
