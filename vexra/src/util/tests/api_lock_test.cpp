// Tests of the process-wide logging lock and of the locking container forms over it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/util/vxr_string_containers.h"

namespace {

TEST(VxrAPILock, LockUnlockDestroyAndMakeAgain) {
  EXPECT_EQ(vxrAPIMutexUnlock(), 0);  // nothing made yet
  EXPECT_EQ(vxrAPIMutexLock(), 1);
  EXPECT_EQ(vxrAPIMutexUnlock(), 1);
  EXPECT_EQ(vxrAPIMutexDestroy().kind, '-');
  EXPECT_EQ(vxrAPIMutexUnlock(), 0);
  EXPECT_EQ(vxrAPIMutexLock(), 1);  // a new lock
  EXPECT_EQ(vxrAPIMutexUnlock(), 1);
  EXPECT_EQ(vxrAPIMutexDestroy().kind, '-');
  EXPECT_EQ(vxrAPIMutexDestroy().kind, '-');
}

TEST(VxrAPILock, SerialisesThreads) {
  long counter = 0;  // plain: only the lock keeps it right
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        VxrAPILockGuard guard;
        ASSERT_TRUE(guard.locked());
        ++counter;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(counter, 16000);
}

TEST(VxrAPILock, LockingContainerFormsWaitForTheHolder) {
  VxrStringGroup *g = vxrIntlAllocStringGroup();
  ASSERT_EQ(vxrAPIMutexLock(), 1);
  auto added = std::async(std::launch::async, [g] { return VxrStringGroupAdd(g, "x"); });
  EXPECT_EQ(added.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(vxrIntlStringGroupIterator(g), nullptr);  // the holder may use the lock-free forms
  vxrAPIMutexUnlock();
  EXPECT_EQ(added.get(), 1);
  EXPECT_NE(VxrStringGroupGetLink(g, "x"), nullptr);
  VxrFreeStringGroup(g);
}

}  // namespace
