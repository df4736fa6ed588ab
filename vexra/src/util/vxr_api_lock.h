// The logging library's one process-wide lock. Every public Vxr operation holds it for its
// whole duration; code that already holds it calls only the lock-free vxrIntl forms, because the
// lock is not recursive.
#pragma once

#include <cstdint>

#include "vexra/src/util/cxstatus.h"

// Takes the lock, creating it on first use: 1 locked, 0 not (the failure is reported).
int vxrAPIMutexLock();
// Gives it back: 1, or 0 when no lock exists or unlocking failed (reported).
int vxrAPIMutexUnlock();
// Destroys the lock (when the toolkit closes); the next vxrAPIMutexLock creates a new one. The
// failure of the destruction is reported and returned.
CxStatus vxrAPIMutexDestroy();

// Where the lock reports a failed platform call; the toolkit installs its platform-error report.
// Without one (the default) failures are only answered, not reported.
using VxrPlatformErrReporter = void (*)(char kind, std::int32_t code);
void vxrAPIMutexSetReporter(VxrPlatformErrReporter reporter);

// RAII holder for C++ callers: locked() tells whether the lock was taken.
class VxrAPILockGuard {
 public:
  VxrAPILockGuard() : locked_(vxrAPIMutexLock() == 1) {}
  ~VxrAPILockGuard() {
    if (locked_) vxrAPIMutexUnlock();
  }
  VxrAPILockGuard(const VxrAPILockGuard &) = delete;
  VxrAPILockGuard &operator=(const VxrAPILockGuard &) = delete;
  bool locked() const { return locked_; }

 private:
  bool locked_;
};
