// A system table for tests that fails calls on cue: the n-th call of a kind, every call of a kind
// from the n-th on, reads and writes cut short, a crash at the n-th sync.
#pragma once

#include <stddef.h>

#include <array>
#include <functional>
#include <mutex>

#include "agent/common/utility/unix/testing/forwarding.h"

namespace qor::sys {

class FaultSystem final : public Forwarding {
 public:
  explicit FaultSystem(System &base = posix()) : Forwarding(base) {}

  // The n-th call (1 the next one) of the kind, counted from now, fails with the error number.
  void failNth(Call call, int n, int error);
  // Every call of the kind from the n-th on fails with the error number.
  void failFrom(Call call, int n, int error);
  // The n-th call of any kind that can fail (counted over all kinds from now) fails.
  void failNthOfAny(int n, int error);
  // Reads, writes, sends and receives move at most this many bytes per call (0: no limit).
  void limitTransfers(size_t bytes);
  // At the n-th fsync (before it syncs) the crash runs; from then on every call fails with EIO
  // until reset(). The default crash ends the process at once with kCrashExitCode, for tests that
  // run the crashing code in a child; a memory file system passes its own (MemoryFiles::crash).
  static constexpr int kCrashExitCode = 86;
  void crashAtSync(int n, std::function<void()> crash = {});
  // Calls of the kind made so far, refused ones included.
  int count(Call call) const;
  // Whether some call was refused since the last reset.
  bool anyRefused() const;
  // Back to passing every call, counts at zero.
  void reset();

  ssize_t read(int fd, void *buffer, size_t size) override;
  ssize_t write(int fd, const void *data, size_t size) override;
  ssize_t send(int fd, const void *data, size_t size, int flags) override;
  ssize_t recv(int fd, void *buffer, size_t size, int flags) override;
  int fsync(int fd) override;

 protected:
  bool refused(Call call) override;

 private:
  struct Rule {
    int first = 0;  // 0: none
    bool onward = false;
    int error = 0;
  };
  size_t limited(size_t size) const;

  mutable std::mutex lock_;
  std::array<int, static_cast<size_t>(Call::Count)> counts_{};
  std::array<Rule, static_cast<size_t>(Call::Count)> rules_{};
  int anyCount_ = 0;
  Rule anyRule_;
  size_t transferLimit_ = 0;
  int crashAt_ = 0;
  int syncs_ = 0;
  std::function<void()> crash_;
  bool crashed_ = false;
  bool refusedAny_ = false;
};

}  // namespace qor::sys
