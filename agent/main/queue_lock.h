// The queue mutex held for a scope, with the failures logged in the words of the operation.
#pragma once

#include "agent/common/trace/trace.h"
#include "agent/main/command_queue.h"

namespace qor::agent {

class QueueLock {
 public:
  QueueLock(CommandQueue &queue, const char *operation) : queue_(queue), operation_(operation) {
    held_ = queue.mutex != nullptr && lockMutex(queue.mutex) == 0;
    if (!held_) ZYL_ERROR(TRACE_CORE, "%s - Error getting lock", operation);
  }
  ~QueueLock() { release(); }
  QueueLock(const QueueLock &) = delete;
  QueueLock &operator=(const QueueLock &) = delete;
  bool held() const { return held_; }
  // Releases the mutex; result, or -1 when the release failed (logged).
  int release(int result = 0) {
    if (!held_) return result;
    held_ = false;
    if (unlockMutex(queue_.mutex) == 0) return result;
    ZYL_ERROR(TRACE_CORE, "%s - Error releasing lock", operation_);
    return -1;
  }

 private:
  CommandQueue &queue_;
  const char *operation_;
  bool held_;
};

}  // namespace qor::agent
