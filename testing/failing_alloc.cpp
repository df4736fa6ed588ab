// The replaced global operator new of the tests of out-of-memory paths.
#include "testing/failing_alloc.h"

#include <stdlib.h>

#include <new>

namespace {

// Per thread, so that the failure lands in the code under test and not in another thread.
thread_local int t_countdown = 0;
thread_local bool t_failed = false;

// Whether this allocation is the one that fails.
bool failsNow() {
  if (t_countdown <= 0 || --t_countdown > 0) return false;
  t_failed = true;
  return true;
}

void *allocate(size_t size) {
  if (failsNow()) throw std::bad_alloc();
  void *p = malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void *allocateOrNull(size_t size) noexcept {
  if (failsNow()) return nullptr;
  return malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace qor::test {

void failAllocation(int n) {
  t_countdown = n;
  t_failed = false;
}

bool allocationFailed() {
  bool failed = t_failed;
  t_countdown = 0;
  t_failed = false;
  return failed;
}

}  // namespace qor::test

void *operator new(size_t size) { return allocate(size); }
void *operator new[](size_t size) { return allocate(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return allocateOrNull(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return allocateOrNull(size); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
