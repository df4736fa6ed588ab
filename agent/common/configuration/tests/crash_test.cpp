// A process killed at any moment while it changes the configuration file leaves the old or the
// new complete file, never a mixture or a truncated one.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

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

// Kills and reaps the editor when a round stops early, so that none edits on after the test.
struct Reaped {
  pid_t pid;
  ~Reaped() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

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
    std::string before = read();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) editForever(path_);
    Reaped editor{child};
    // Every other round the editor is caught only once it has replaced the file: on a busy disk
    // one synced rewrite can take longer than any pause chosen here.
    if (round % 2 == 1) {
      bool changed = false;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!changed && std::chrono::steady_clock::now() < deadline) {
        std::string now = read();
        ASSERT_EQ(versions.count(now), 1u) << "round " << round << ": " << now.size() << " bytes";
        changed = now != before;
        if (waitpid(child, nullptr, WNOHANG) == child) {
          editor.pid = 0;
          FAIL() << "round " << round << ": the editor ended by itself";
        }
        if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(changed) << "round " << round << ": the editor changed nothing in 20 s";
    }
    struct timespec pause = {0, static_cast<long>(random() % 15000000)};
    nanosleep(&pause, nullptr);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    editor.pid = 0;
    ASSERT_TRUE(WIFSIGNALED(status)) << "editor ended by itself with " << WEXITSTATUS(status);
    std::string now = read();
    ASSERT_EQ(versions.count(now), 1u) << "round " << round << ": " << now.size() << " bytes";
    seen.insert(now);
  }
  // The editor got far enough to be caught between different versions.
  EXPECT_GE(seen.size(), 2u);
}

}  // namespace
