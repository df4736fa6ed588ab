// A system table for tests whose clocks move only when told: the monotonic counter and the wall
// clock stand still, a sleep returns at once and moves both on by its length, and a timed wait
// on a condition that nobody signals within a short real moment times out at once and moves both
// clocks on to its deadline.
#pragma once

#include <errno.h>

#include <atomic>

#include "agent/common/utility/unix/testing/forwarding.h"

namespace qor::sys {

class ManualClock final : public Forwarding {
 public:
  static constexpr int64_t kStartWallNanos = 1700000000LL * 1000000000LL;  // 2023-11-14
  static constexpr int64_t kStartMonotonicNanos = 5000LL * 1000000000LL;
  // How long a timed wait really waits for a signal before it takes its whole time at once.
  static constexpr int64_t kSettleNanos = 50 * 1000000LL;
  explicit ManualClock(System &base = posix()) : Forwarding(base) {}

  // -1 makes the clock unreadable.
  void setMonotonic(int64_t nanos) { monotonic_ = nanos; }
  void setWall(int64_t nanos) { wall_ = nanos; }
  void setWallSeconds(int64_t seconds) { wall_ = seconds * 1000000000LL; }
  // Both clocks move on.
  void advance(int64_t nanos) {
    monotonic_ += nanos;
    wall_ += nanos;
  }
  void advanceSeconds(int64_t seconds) { advance(seconds * 1000000000LL); }
  // Milliseconds slept so far, and the number of sleeps.
  int64_t sleptMillis() const { return slept_; }
  int sleeps() const { return sleeps_; }

  int64_t monotonicNanos() override { return monotonic_; }
  int64_t wallNanos() override { return wall_; }
  void sleepMillis(int64_t millis) override {
    ++sleeps_;
    if (millis <= 0) return;
    slept_ += millis;
    advance(millis * 1000000LL);
  }
  // No sanitizer guard bytes for a cancelled thread to leave behind (see Forwarding).
  __attribute__((no_sanitize_address)) int waitCondition(pthread_cond_t *condition,
                                                         pthread_mutex_t *mutex,
                                                         int64_t deadlineNanos) override {
    if (deadlineNanos < 0) return Forwarding::waitCondition(condition, mutex, -1);
    int64_t rest = deadlineNanos - monotonic_;
    if (rest <= 0) return ETIMEDOUT;
    int64_t settle = rest < kSettleNanos ? rest : kSettleNanos;
    int rc = Forwarding::waitCondition(condition, mutex, base().monotonicNanos() + settle);
    if (rc == ETIMEDOUT) advance(rest);
    return rc;
  }

 private:
  std::atomic<int64_t> monotonic_{kStartMonotonicNanos};
  std::atomic<int64_t> wall_{kStartWallNanos};
  std::atomic<int64_t> slept_{0};
  std::atomic<int> sleeps_{0};
};

}  // namespace qor::sys
