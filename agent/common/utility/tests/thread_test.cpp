// Tests of the locks and the agent's cooperative threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "agent/common/utility/unix/system_limits.h"
#include "agent/common/utility/unix/testing/manual_clock.h"
#include "agent/common/utility/unix/zyl_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

long millisSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Waits (briefly) until the condition holds.
template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    usleep(1000);
  }
  return condition();
}

TEST(MutexTest, PlainMutexLocksAndUnlocks) {
  Mutex *mutex = createMutex();
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(lockMutex(mutex), 0);
  EXPECT_EQ(unlockMutex(mutex), 0);
  deleteMutex(mutex);
  EXPECT_EQ(lockMutex(nullptr), 1);
}

TEST(TOMutexTest, FreeLockIsTakenAtOnceBusyLockTimesOut) {
  TOMutex *mutex = createTOMutex();
  ASSERT_NE(mutex, nullptr);
  auto start = Clock::now();
  EXPECT_EQ(lockMutexTimeout(mutex, 5), 0);
  EXPECT_LT(millisSince(start), 100);
  int result = -1;
  start = Clock::now();
  std::thread other([&] { result = lockMutexTimeout(mutex, 1); });
  other.join();
  EXPECT_EQ(result, 2);
  EXPECT_GE(millisSince(start), 950);
  EXPECT_EQ(unlockTOMutex(mutex), 0);
  deleteTOMutex(mutex);
}

TEST(TOMutexTest, UnlockDuringTheWaitHandsTheLockOver) {
  TOMutex *mutex = createTOMutex();
  ASSERT_EQ(lockMutexTimeout(mutex, 0), 0);
  std::atomic<int> result{-1};
  auto start = Clock::now();
  std::thread other([&] { result = lockMutexTimeout(mutex, 10); });
  usleep(50000);
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(unlockTOMutex(mutex), 0);
  other.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_LT(millisSince(start), 2000);
  // The waiter now holds it.
  EXPECT_EQ(lockMutexTimeout(mutex, 0), 2);
  unlockTOMutex(mutex);
  deleteTOMutex(mutex);
}

TEST(RwlTest, NullLockIsRefusedEverywhere) {
  EXPECT_EQ(initRwl(nullptr), 1);
  EXPECT_EQ(freeRwl(nullptr), 1);
  EXPECT_EQ(readLock(nullptr), 1);
  EXPECT_EQ(writeLock(nullptr), 1);
  EXPECT_EQ(releaseLock(nullptr), 1);
}

TEST(RwlTest, ReadersShareAWaitingWriterDoesNotHoldBackNewReaders) {
  Rwl *lock = nullptr;
  ASSERT_EQ(initRwl(&lock), 0);
  ASSERT_EQ(readLock(lock), 0);
  ASSERT_EQ(readLock(lock), 0);
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    EXPECT_EQ(writeLock(lock), 0);
    writerIn = true;
    EXPECT_EQ(releaseLock(lock), 0);
  });
  ASSERT_TRUE(eventually([&] {
    pthread_mutex_lock(&lock->mutex);
    bool waiting = lock->waitingWriters == 1;
    pthread_mutex_unlock(&lock->mutex);
    return waiting;
  }));
  // A third reader gets in at once although the writer waits.
  std::thread reader([&] {
    EXPECT_EQ(readLock(lock), 0);
    EXPECT_EQ(releaseLock(lock), 0);
  });
  reader.join();
  EXPECT_FALSE(writerIn.load());
  EXPECT_EQ(releaseLock(lock), 0);
  usleep(20000);
  EXPECT_FALSE(writerIn.load());
  EXPECT_EQ(releaseLock(lock), 0);
  writer.join();
  EXPECT_TRUE(writerIn.load());
  EXPECT_EQ(freeRwl(lock), 0);
}

// A writer's release with a writer and two readers waiting wakes only the writer; the readers follow
// that writer's release.
TEST(RwlTest, WriterReleasePrefersAWaitingWriter) {
  Rwl *lock = nullptr;
  ASSERT_EQ(initRwl(&lock), 0);
  ASSERT_EQ(writeLock(lock), 0);
  std::vector<int> order;
  pthread_mutex_t orderMutex = PTHREAD_MUTEX_INITIALIZER;
  auto record = [&](int who) {
    pthread_mutex_lock(&orderMutex);
    order.push_back(who);
    pthread_mutex_unlock(&orderMutex);
  };
  std::atomic<bool> releaseSecondWriter{false};
  std::thread readers[2];
  for (int i = 0; i < 2; ++i)
    readers[i] = std::thread([&, i] {
      EXPECT_EQ(readLock(lock), 0);
      record(10 + i);
      EXPECT_EQ(releaseLock(lock), 0);
    });
  std::thread writer([&] {
    EXPECT_EQ(writeLock(lock), 0);
    record(2);
    while (!releaseSecondWriter) usleep(1000);
    EXPECT_EQ(releaseLock(lock), 0);
  });
  ASSERT_TRUE(eventually([&] {
    pthread_mutex_lock(&lock->mutex);
    bool all = lock->waitingWriters == 1 && lock->waitingReaders == 2;
    pthread_mutex_unlock(&lock->mutex);
    return all;
  }));
  EXPECT_EQ(releaseLock(lock), 0);
  ASSERT_TRUE(eventually([&] {
    pthread_mutex_lock(&orderMutex);
    bool writerIn = !order.empty();
    pthread_mutex_unlock(&orderMutex);
    return writerIn;
  }));
  usleep(20000);
  pthread_mutex_lock(&orderMutex);
  EXPECT_EQ(order, std::vector<int>{2});
  pthread_mutex_unlock(&orderMutex);
  releaseSecondWriter = true;
  writer.join();
  for (auto &reader : readers) reader.join();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(freeRwl(lock), 0);
}

// --- Agent threads -------------------------------------------------------------------------

struct Body {
  static ZylThread *thread;
  static std::atomic<int> timeouts, wakes, reevaluations, returned, sleeping, initRuns, cleanups;
  static std::atomic<bool> ignoreStop, busyOnStop, busyRelease;
  static int initResult, cleanupResult;
  static void reset() {
    thread = nullptr;
    timeouts = wakes = reevaluations = returned = sleeping = initRuns = cleanups = 0;
    ignoreStop = busyOnStop = busyRelease = false;
    initResult = cleanupResult = 0;
  }
  static int init() {
    ++initRuns;
    return initResult;
  }
  static int cleanup() {
    ++cleanups;
    return cleanupResult;
  }
  // The agent's protocol: sleep, then do the due work on a time-out, or read the status on a wake.
  static void *run(void *) {
    for (;;) {
      ++sleeping;
      int slept = sleepZylThread(thread, -1);
      --sleeping;
      if (slept == 0) {
        ++timeouts;
        continue;
      }
      int status = -1;
      getZylThreadStatus(thread, &status);
      if (status == ZYL_THREAD_STOP && busyOnStop) {
        // Busy with its work when the stop comes, as in the middle of a scan: it reaches its sleep,
        // the one place it can be cancelled, only once the work is done.
        while (!busyRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        enterCriticalZylThread(thread->osThread);
        for (;;) sleepOSThread(thread->osThread, -1);
      }
      if (status == ZYL_THREAD_STOP && !ignoreStop) break;
      if (status == ZYL_THREAD_STOP) {
        // Ignores the request: goes on sleeping in the OS thread's own wait.
        enterCriticalZylThread(thread->osThread);
        for (;;) sleepOSThread(thread->osThread, -1);
      }
      if (status == ZYL_THREAD_REEVALUATE) {
        ++reevaluations;
        setZylThreadStatus(thread, ZYL_THREAD_RUNNING);
      } else {
        ++wakes;
      }
    }
    ++returned;
    return nullptr;
  }
};
ZylThread *Body::thread;
std::atomic<int> Body::timeouts, Body::wakes, Body::reevaluations, Body::returned, Body::sleeping,
    Body::initRuns, Body::cleanups;
std::atomic<bool> Body::ignoreStop, Body::busyOnStop, Body::busyRelease;
int Body::initResult, Body::cleanupResult;

class ZylThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { Body::reset(); }
  ZylThread *make() {
    Body::thread = createZylThread(Body::init, Body::run, nullptr, Body::cleanup);
    return Body::thread;
  }
  static int status(ZylThread *thread) {
    int value = -1;
    EXPECT_EQ(getZylThreadStatus(thread, &value), 0);
    return value;
  }
};

TEST_F(ZylThreadTest, CreationNeedsABodyAndASuccessfulInit) {
  EXPECT_EQ(createZylThread(Body::init, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(Body::initRuns.load(), 0);
  Body::initResult = 1;
  EXPECT_EQ(make(), nullptr);
  EXPECT_EQ(Body::initRuns.load(), 1);
  Body::initResult = 0;
  ZylThread *thread = make();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(status(thread), ZYL_THREAD_STOP);
  EXPECT_EQ(getZylThreadStatus(thread, nullptr), -1);
  EXPECT_EQ(cleanZylThread(thread), 0);
  EXPECT_EQ(Body::cleanups.load(), 1);
}

TEST_F(ZylThreadTest, StartWakeReevaluateAndStop) {
  ZylThread *thread = make();
  ASSERT_EQ(startZylThread(thread), 0);
  EXPECT_EQ(startZylThread(thread), -1);  // already running
  ASSERT_TRUE(eventually([] { return Body::sleeping == 1; }));

  // Cleaning a running thread is refused and changes nothing.
  EXPECT_EQ(cleanZylThread(thread), -1);
  EXPECT_EQ(Body::cleanups.load(), 0);

  EXPECT_EQ(setZylThreadStatus(thread, ZYL_THREAD_REEVALUATE), 0);
  ASSERT_TRUE(eventually([] { return Body::reevaluations == 1 && Body::sleeping == 1; }));
  EXPECT_EQ(status(thread), ZYL_THREAD_RUNNING);

  // A plain wake without a request.
  enterCriticalZylThread(thread->osThread);
  EXPECT_EQ(wakeOSThread(thread->osThread), 0);
  exitCriticalZylThread(thread->osThread);
  ASSERT_TRUE(eventually([] { return Body::wakes == 1 && Body::sleeping == 1; }));

  auto start = Clock::now();
  EXPECT_EQ(stopZylThread(thread), 0);
  EXPECT_LT(millisSince(start), 250);
  EXPECT_EQ(Body::returned.load(), 1);
  EXPECT_EQ(Body::timeouts.load(), 0);
  // Status 1 refuses every request from another thread.
  EXPECT_EQ(setZylThreadStatus(thread, ZYL_THREAD_REEVALUATE), -1);
  EXPECT_EQ(setZylThreadStatus(thread, ZYL_THREAD_RUNNING), -1);
  EXPECT_EQ(status(thread), ZYL_THREAD_STOP);
  EXPECT_EQ(cleanZylThread(thread), 0);
}

TEST_F(ZylThreadTest, ABodyThatIgnoresTheStopIsCancelledInItsSleep) {
  Body::ignoreStop = true;
  qor::sys::ManualClock clock;  // the three seconds of grace pass at once
  qor::sys::ScopedSystem useClock(clock);
  ZylThread *thread = make();
  ASSERT_EQ(startZylThread(thread), 0);
  ASSERT_TRUE(eventually([] { return Body::sleeping == 1; }));
  int64_t start = clock.monotonicNanos();
  EXPECT_EQ(stopZylThread(thread), 1);
  EXPECT_GE(clock.monotonicNanos() - start, kThreadStopGraceMillis * 1000000LL);
  EXPECT_EQ(Body::returned.load(), 0);
  // The cancelled thread gave its critical section back.
  ASSERT_TRUE(eventually([&] {
    if (pthread_mutex_trylock(&thread->osThread->mutex) != 0) return false;
    pthread_mutex_unlock(&thread->osThread->mutex);
    return true;
  }));
  EXPECT_EQ(cleanZylThread(thread), 0);
}

// A body busy when the stop comes has not ended when the stop gives up: the stop says so, and the
// clean-up (which frees what the body uses) waits until the body has ended, then runs once.
TEST_F(ZylThreadTest, CleanupWaitsForABusyBodyAndRunsOnce) {
  Body::busyOnStop = true;
  qor::sys::ManualClock clock;  // the grace passes at once
  qor::sys::ScopedSystem useClock(clock);
  ZylThread *thread = make();
  ASSERT_EQ(startZylThread(thread), 0);
  ASSERT_TRUE(eventually([] { return Body::sleeping == 1; }));
  EXPECT_EQ(stopZylThread(thread), -1);
  EXPECT_EQ(cleanZylThread(thread), -1);
  EXPECT_EQ(cleanZylThread(thread), -1);
  EXPECT_EQ(Body::cleanups.load(), 0);
  Body::busyRelease = true;  // the body reaches its sleep and acts on the cancellation there
  EXPECT_EQ(stopZylThread(thread), 0);  // ended by now
  EXPECT_EQ(cleanZylThread(thread), 0);
  EXPECT_EQ(Body::cleanups.load(), 1);
}

TEST_F(ZylThreadTest, CleanupCanRefuse) {
  ZylThread *thread = make();
  Body::cleanupResult = 1;
  EXPECT_EQ(cleanZylThread(thread), -1);
  Body::cleanupResult = 0;
  EXPECT_EQ(cleanZylThread(thread), 0);
  EXPECT_EQ(Body::cleanups.load(), 2);
}

// The sleep of the thread itself, driven step by step from the thread's body.
struct Stepper {
  static ZylThread *thread;
  static std::atomic<int> phase;
  static std::atomic<int> results[4];
  static std::atomic<long> elapsed[4];
  static void *run(void *) {
    auto start = Clock::now();
    results[0] = sleepZylThread(thread, 0);  // nobody signals: time-out at once
    elapsed[0] = millisSince(start);
    phase = 1;
    // Busy while another thread asks for re-evaluation.
    while (phase != 2) usleep(1000);
    start = Clock::now();
    results[1] = sleepZylThread(thread, 10);  // status 2: back at once
    elapsed[1] = millisSince(start);
    results[2] = setZylThreadStatus(thread, ZYL_THREAD_RUNNING);  // the thread itself may set 0
    phase = 3;
    int status = ZYL_THREAD_RUNNING;
    while (status != ZYL_THREAD_STOP) {
      sleepZylThread(thread, -1);
      getZylThreadStatus(thread, &status);
    }
    return nullptr;
  }
};
ZylThread *Stepper::thread;
std::atomic<int> Stepper::phase;
std::atomic<int> Stepper::results[4];
std::atomic<long> Stepper::elapsed[4];

TEST_F(ZylThreadTest, SleepResultsFollowTheStatus) {
  Stepper::phase = 0;
  Stepper::thread = createZylThread(nullptr, Stepper::run, nullptr, nullptr);
  ZylThread *thread = Stepper::thread;
  ASSERT_EQ(startZylThread(thread), 0);
  ASSERT_TRUE(eventually([] { return Stepper::phase == 1; }));
  EXPECT_EQ(Stepper::results[0].load(), 0);
  EXPECT_LT(Stepper::elapsed[0].load(), 100);
  EXPECT_EQ(setZylThreadStatus(thread, ZYL_THREAD_REEVALUATE), 0);
  Stepper::phase = 2;
  ASSERT_TRUE(eventually([] { return Stepper::phase == 3; }));
  EXPECT_EQ(Stepper::results[1].load(), 1);
  EXPECT_LT(Stepper::elapsed[1].load(), 100);
  EXPECT_EQ(Stepper::results[2].load(), 0);
  EXPECT_EQ(sleepOSThread(thread->osThread, 0), -1);  // not called by the thread itself
  EXPECT_EQ(stopZylThread(thread), 0);
  EXPECT_EQ(cleanZylThread(thread), 0);
}

TEST(OSThreadTest, StopOfAThreadThatEndedIsZeroAndNeedsNoProbeOfItsId) {
  OSThread *thread = createOSThread();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(stopOSThread(thread), -1);  // no thread yet
  EXPECT_EQ(isItMe(thread), -1);
  EXPECT_EQ(wakeOSThread(thread), -1);
  EXPECT_EQ(startOSThread(thread, nullptr, nullptr), -1);
  static std::atomic<int> ran{0};
  ASSERT_EQ(startOSThread(thread, [](void *) -> void * {
    ++ran;
    return nullptr;
  }, nullptr), 0);
  ASSERT_TRUE(eventually([] { return ran == 1; }));
  EXPECT_EQ(isItMe(thread), 0);
  EXPECT_EQ(cleanOSThread(thread), -1);  // its id is still set
  // Many short threads come and go meanwhile, so ids get reused.
  for (int i = 0; i < 20; ++i) std::thread([] {}).join();
  EXPECT_EQ(stopOSThread(thread), 0);
  EXPECT_EQ(thread->id.load(), pthread_t{0});
  EXPECT_EQ(cleanOSThread(thread), 0);
}

}  // namespace
