// Fixed sizes, times and limits of the agent core, each with its reason.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qor::agent {

// Task permissions: how long a command-line request waits for its activity, and a scheduled
// command that may wait (tryLock 0).
constexpr int kCliTaskWaitSeconds = 300;
constexpr int kScheduledTaskWaitSeconds = 3600;

// A failed one-shot command (period 0) is retried this many seconds after the attempt.
constexpr int32_t kRetryAfterOneShotFailure = 360;
// A retry period after a failed connection is never made shorter than this.
constexpr int32_t kMinimumRetryPeriod = 360;
// A command due within this many seconds after the pass's time runs in the pass.
constexpr int64_t kDueSlackSeconds = 2;
// The connection probability follows the connection flag over a window of one day, and is kept
// in cmds.properties as an integer of this scale.
constexpr int32_t kProbabilityWindow = 86400;
constexpr long double kConnPScale = 1000000000.0L;
// A pass that planned nothing sleeps this long; a planned wait is never shorter than the other.
constexpr int kIdleWaitSeconds = 10;
constexpr int kShortestWaitSeconds = 2;
// Before a queue that lost a mandatory command is rebuilt.
constexpr int kRepairDelaySeconds = 10;

}  // namespace qor::agent
