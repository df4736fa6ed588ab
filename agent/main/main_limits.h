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

// A stop request is repeated at most this often, and its answer awaited at most this long: the
// daemon's shutdown ends children, network waits and threads, which takes seconds, not minutes.
constexpr int kStopRetries = 5;
constexpr int kStopAnswerWaitSeconds = 180;

// A scheduled command that the command line asks for runs this many seconds later.
constexpr int kCliRunDelaySeconds = 10;

// The toolkit's prerequisite script: its output is read in chunks of this size and traced in
// lines of at most this many characters.
constexpr size_t kPrerequisiteChunk = 4096;
constexpr size_t kPrerequisiteLineMax = 1023;

// The command channel: a request must be complete within kRequestSeconds of the connection, and
// no pause inside it may exceed kRequestPauseSeconds; the listen backlog.
constexpr int kRequestSeconds = 5;
constexpr int kRequestPauseSeconds = 3;
constexpr int kChannelBacklog = 5;
// A connection that cannot be accepted for want of descriptors or memory stays in the backlog
// and makes every wait return at once: the next try comes this much later (or with the stop),
// so that the main thread does not spin and flood the log until resources come back.
constexpr int kAcceptRetryPauseMillis = 1000;

// The longest text a start-status message may carry; a longer one is refused.
constexpr int32_t kStartMessageMax = 4096;

// Shutdown: how long the commands thread may take to finish the command it runs, and how often
// and how far apart a stopped thread's clean-up is tried until its last step has passed.
constexpr int kThreadJoinSeconds = 120;
constexpr int kThreadCleanTries = 100;
constexpr int64_t kThreadCleanPauseMillis = 10;

// The failure-data capture: its target directory, and each file name of its list, fit this.
constexpr size_t kCaptureDirSize = 512;

// -resetcache: the installation directory is read into this. After a stop was answered (-resetcache,
// -clone), the old daemon still ends its process, giving up its lock, within this time, checked
// this often.
constexpr int kInstallDirSize = 1024;
constexpr int kDaemonExitSeconds = 60;
constexpr int64_t kDaemonExitPollMillis = 50;

}  // namespace qor::agent
