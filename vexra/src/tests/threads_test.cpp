// Concurrent logging: calls from several threads serialise on the API lock while another thread
// changes the level and the enabled flag that the lock-free level test reads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

std::atomic<int> g_records{0};
int g_unlockedCount = 0;  // written only under the API lock
void countRecord(VxrObject *, VxrEvent *) {
  ++g_unlockedCount;
  g_records.fetch_add(1);
}

TEST(Threads, LoggingFromSeveralThreadsWhileTheLevelChanges) {
  ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
  VxrAddHandlerClass("counter", nullptr, nullptr, nullptr, nullptr, countRecord, nullptr, nullptr);
  VxrObject *logger = VxrGetObject("mt", "vxr_basiclogger");
  VxrObject *handler = VxrGetObject("mt.h", "counter");
  VxrAddListener(logger, handler);
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int i = 0; !stop.load(); ++i) {
      VxrSetObjProp(logger, "level", i % 2 ? "MAX" : "ERROR");
      VxrSetObjProp(logger, "logging", i % 3 ? "on" : "off");
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) VxrLogDebugMax(logger, "f.c", "fn", i, "n %1$d", 502, i, 0);
    });
  for (auto &w : writers) w.join();
  stop.store(true);
  changer.join();
  EXPECT_EQ(g_unlockedCount, g_records.load());
  VxrReleaseObject(handler);
  VxrReleaseObject(logger);
  VxrCloseToolkit();
}

}  // namespace
