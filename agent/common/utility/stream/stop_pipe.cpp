// The two process-wide stop pipes (client and server unit) and the wait that honours them.
#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/socket_stream.h"
#include "agent/common/utility/stream/socket_wait.h"
#include "agent/common/utility/stream/stream_limits.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

namespace {

// Waiters only ever poll the read end; closing the write end wakes every one of them at once.
struct StopPipe {
  // -1 while the unit has no pipe.
  std::atomic<int> readEnd{-1};
  std::atomic<int> writeEnd{-1};
  // Set by stopPipe and cleared only when createPipe succeeds, so it stays set after closePipe.
  std::atomic<bool> stopped{false};
};

// Indexed by socket_wait::Unit, as is kTexts, so the order of both arrays has to follow that enum.
StopPipe g_pipes[2];

struct UnitTexts {
  const char *initEntry, *initExit, *stopEntry, *stopExit, *closeEntry, *closeExit;
  const char *closeWriteError;
};

const UnitTexts kTexts[2] = {
    {"initSocketIF: entry", "initSocketIF: exit", "stopSocketIF: entry", "stopSocketIF: exit",
     "closeSocketIF: entry", "closeSocketIF: exit", "error closing write end (%d)"},
    {"initServerSocketIF: entry", "initServerSocketIF: exit", "stopServerSocketIF: entry",
     "stopServerSocketIF: exit", "closeServerSocketIF: entry", "closeServerSocketIF: exit",
     "error closing write end of the pipe (%d)"},
};

// Overwrites both stored ends without closing them, so a unit's earlier pipe has to be closed
// before a new one is created.
bool createPipe(socket_wait::Unit unit) {
  const UnitTexts &t = kTexts[unit];
  ZYL_TRACE_MAX(TRACE_NETWORK, t.initEntry);
  int fds[2];
  if (os().pipe(fds, O_CLOEXEC) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "error creating pipe (%d)", errno);
    return false;
  }
  g_pipes[unit].readEnd = fds[0];
  g_pipes[unit].writeEnd = fds[1];
  g_pipes[unit].stopped = false;
  ZYL_TRACE_MAX(TRACE_NETWORK, t.initExit);
  return true;
}

bool closeWriteEnd(socket_wait::Unit unit) {
  // The exchange hands the descriptor to one caller only, so a stop followed by a close, or two
  // stops at once, closes it a single time.
  int fd = g_pipes[unit].writeEnd.exchange(-1);
  if (fd >= 0 && os().close(fd) != 0) {
    ZYL_ERROR(TRACE_NETWORK, kTexts[unit].closeWriteError, errno);
    return false;
  }
  return true;
}

bool stopPipe(socket_wait::Unit unit) {
  ZYL_TRACE_MAX(TRACE_NETWORK, kTexts[unit].stopEntry);
  // Raised before the write end closes, so the flag is already up when the hang-up wakes a waiter.
  g_pipes[unit].stopped = true;
  bool ok = closeWriteEnd(unit);
  ZYL_TRACE_MAX(TRACE_NETWORK, kTexts[unit].stopExit);
  return ok;
}

void closePipe(socket_wait::Unit unit) {
  ZYL_TRACE_MAX(TRACE_NETWORK, kTexts[unit].closeEntry);
  closeWriteEnd(unit);
  int fd = g_pipes[unit].readEnd.exchange(-1);
  if (fd >= 0) os().close(fd);
  ZYL_TRACE_MAX(TRACE_NETWORK, kTexts[unit].closeExit);
}

long long nowMs() { return os().monotonicNanos() / 1000000; }

}  // namespace

namespace socket_wait {

int stopReadEnd(Unit unit) { return g_pipes[unit].readEnd.load(); }

// Relaxed order is enough because the flag announces no other data.
bool stopRequested(Unit unit) { return g_pipes[unit].stopped.load(std::memory_order_relaxed); }

int limitMs(int seconds, bool zeroMeansForever) {
  if (seconds <= 0) return zeroMeansForever ? -1 : 0;
  // Clamps instead of overflowing: 2147483 seconds gives 2147483000, while 2147484 gives INT_MAX.
  return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

Result wait(struct pollfd *fds, int count, Unit unit, int timeoutMs) {
  // On the stack: a wait allocates nothing, so no stream call fails for want of memory here.
  pollfd all[ZYL_MAX_LISTEN_SOCKETS + 1];
  if (count < 0 || count > ZYL_MAX_LISTEN_SOCKETS) {
    errno = EINVAL;
    return FAILED;
  }
  std::copy(fds, fds + count, all);
  // The stop pipe goes behind the caller's entries. If it does not exist its descriptor is -1,
  // which poll ignores, so the wait works without a stop.
  all[count] = pollfd{stopReadEnd(unit), POLLIN, 0};
  const size_t total = static_cast<size_t>(count) + 1;
  // A fixed deadline keeps repeated signals from stretching the limit: 5000 ms interrupted after
  // 1200 ms goes on with 3800.
  long long deadline = timeoutMs > 0 ? nowMs() + timeoutMs : 0;
  int left = timeoutMs;
  for (;;) {
    for (size_t i = 0; i < total; ++i) all[i].revents = 0;
    int rc = os().poll(all, total, left);
    if (rc < 0 && errno == EINTR) {
      if (timeoutMs > 0) {
        long long rest = deadline - nowMs();
        // Never below 0, since poll takes a negative value as no limit; a passed deadline still
        // gets one last look.
        left = rest > 0 ? static_cast<int>(rest) : 0;
      }
      continue;
    }
    if (rc < 0) return FAILED;
    // Closing the write end shows up as POLLHUP, which poll reports unasked, so any event counts.
    // The check comes before the copy, so a stop leaves the caller's revents as they were.
    if (all[count].revents != 0) return STOPPED;
    for (int i = 0; i < count; ++i) fds[i].revents = all[i].revents;
    return rc == 0 ? TIMED_OUT : READY;
  }
}

}  // namespace socket_wait

int initSocketIF(void) { return createPipe(socket_wait::CLIENT) ? 0 : 1; }
int stopSocketIF(void) { return stopPipe(socket_wait::CLIENT) ? 0 : 1; }
int closeSocketIF(void) {
  closePipe(socket_wait::CLIENT);
  return 0;
}

// Failure is -1 here but 1 in the client functions, so callers should compare with 0.
int initServerSocketIF(void) { return createPipe(socket_wait::SERVER) ? 0 : -1; }
int stopServerSocketIF(void) { return stopPipe(socket_wait::SERVER) ? 0 : -1; }
int closeServerSocketIF(void) {
  closePipe(socket_wait::SERVER);
  return 0;
}
