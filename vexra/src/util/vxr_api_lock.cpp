// The process-wide logging lock: a CxMutex made on first use and destroyed when the toolkit closes.
#include "vexra/src/util/vxr_api_lock.h"

#include <atomic>
#include <mutex>

#include "vexra/src/util/cxmutex.h"

namespace {
// Null until the first lock call and again after a destroy. It is stored and exchanged only under
// g_lifecycle, while readers load it without that mutex.
std::atomic<CxMutex *> g_lock{nullptr};
// Serialises only the making and destroying of the lock itself.
std::mutex g_lifecycle;
std::atomic<VxrPlatformErrReporter> g_reporter{nullptr};

void report(CxStatus status) {
  VxrPlatformErrReporter reporter = g_reporter.load();
  // Successful statuses are filtered out here, so vxrAPIMutexDestroy can pass its status on
  // unchecked.
  if (reporter != nullptr && !cxStatusIsOk(status)) reporter(status.kind, status.code);
}

CxMutex *existingOrNew() {
  CxMutex *lock = g_lock.load(std::memory_order_acquire);
  if (lock != nullptr) return lock;
  std::lock_guard<std::mutex> guard(g_lifecycle);
  // Another thread may have made the lock between the first load and taking g_lifecycle. Without
  // this second look both would create one, and the two threads would then hold different mutexes
  // at the same time.
  lock = g_lock.load(std::memory_order_acquire);
  if (lock != nullptr) return lock;
  CxStatus status = CxMutexCreate(&lock);
  if (!cxStatusIsOk(status)) {
    report(status);
    return nullptr;
  }
  // The release store pairs with the acquire loads, so a thread that sees the pointer also sees
  // the finished mutex.
  g_lock.store(lock, std::memory_order_release);
  return lock;
}
}  // namespace

int vxrAPIMutexLock() {
  CxMutex *lock = existingOrNew();
  if (lock == nullptr) return 0;
  CxStatus status = CxMutexLock(lock);
  if (!cxStatusIsOk(status)) {
    report(status);
    return 0;
  }
  return 1;
}

int vxrAPIMutexUnlock() {
  CxMutex *lock = g_lock.load(std::memory_order_acquire);
  if (lock == nullptr) return 0;
  CxStatus status = CxMutexUnlock(lock);
  if (!cxStatusIsOk(status)) {
    report(status);
    return 0;
  }
  return 1;
}

CxStatus vxrAPIMutexDestroy() {
  std::lock_guard<std::mutex> guard(g_lifecycle);
  CxMutex *lock = g_lock.exchange(nullptr, std::memory_order_acq_rel);
  if (lock == nullptr) return cxStatusOk();
  CxStatus status = CxMutexDestroy(&lock);
  report(status);
  return status;
}

void vxrAPIMutexSetReporter(VxrPlatformErrReporter reporter) { g_reporter.store(reporter); }
