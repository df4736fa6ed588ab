// Readers of values never see a torn or freed text while other threads reload and change keys.
#include <atomic>
#include <thread>

#include "agent/common/configuration/tests/conf_fixture.h"

namespace {

using conftest::ConfTest;
using conftest::fileText;

TEST_F(ConfTest, ReadersSeeWholeValuesDuringReloadsAndChanges) {
  const std::string longLevel = "MAX";
  // The two texts differ in length and content, 200 characters against one, so a mix of old and
  // new matches neither.
  const std::string userA(200, 'a'), userB = "b";
  write(fileText({{"userdata1", userA}}));
  ASSERT_EQ(load(), CONF_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::string level = value(CONF_TRACE_LEVEL), user = value(CONF_USERDATA1);
        // Either value of a key is fine at any moment, since the writers' order is open. Failures
        // are only counted here and checked once, after the threads have ended.
        if ((level != "MIN" && level != "MAX") || (user != userA && user != userB)) ++bad;
      }
    });
  std::thread reloader([&] {
    for (int i = 0; i < 200; ++i) loadConfFile(path_.c_str(), 1, 3);
  });
  std::thread setter([&] {
    for (int i = 0; i < 100; ++i) {
      setConfigurationValue(CONF_TRACE_LEVEL, i % 2 ? "MIN" : "MAX");
      setConfigurationValue(CONF_USERDATA1, i % 2 ? userA.c_str() : userB.c_str());
    }
  });
  // Both writers end before stop is set, so the readers overlap all of their work. Joining the
  // readers before setting stop would hang.
  reloader.join();
  setter.join();
  stop = true;
  for (auto &reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
