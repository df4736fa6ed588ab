// The channel's transfers: the fixed-size request and the 32-bit answer, read within time
// limits and beside a stop descriptor, and the check of a received request.
#include <errno.h>
#include <poll.h>
#include <string.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/main_limits.h"
#include "agent/main/unix/common/cli_channel.h"

namespace {

using qor::sys::os;

// Waits until fd is readable within millis (-1: no limit): 1 readable, 0 time out, -1 error.
int waitReadable(int fd, int millis) {
  // A hang-up or an error on the descriptor also ends the poll and counts as readable; the read
  // that follows then reports it.
  struct pollfd p = {fd, POLLIN, 0};
  for (;;) {
    int n = os().poll(&p, 1, millis);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    return n == 0 ? 0 : 1;
  }
}

// One whole write, repeated when a signal interrupted it before anything was written.
int writeWhole(int fd, const void *data, size_t size, const char *name) {
  for (;;) {
    // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error; a plain write would raise
    // SIGPIPE, which ends the process by default. A descriptor that is not a socket, such as a
    // pipe, takes the write below.
    ssize_t n = os().send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = os().write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      ZYL_TRACE_MAX(TRACE_AGENT_CLI, "%s - write interrupted by EINTR written bytes  %d", name, -1);
      continue;
    }
    // A short write is a failure too: the rest is not sent, so the peer never gets a whole
    // message.
    if (n < 0 || static_cast<size_t>(n) != size) {
      // The name selects the message as well as labelling the trace, so any name other than
      // "writeInt" is reported as writeBuff.
      ZYL_ERROR(TRACE_AGENT_CLI, strcmp(name, "writeInt") == 0
                                     ? "writeInt - error writing int data to channel - errno = %d"
                                     : "writeBuff - error writing buffer data to channel - errno = %d",
                errno);
      return CHANNEL_FAILED;
    }
    return CHANNEL_OK;
  }
}

}  // namespace

int writeInt(int fd, int32_t value) { return writeWhole(fd, &value, sizeof value, "writeInt"); }

int writeBuff(int fd, const CliRequest *request) {
  return writeWhole(fd, request, sizeof *request, "writeBuff");
}

// Expects all four bytes from a single read. A peer that closes without answering, as dropClient
// does, gives 0 bytes and so CHANNEL_FAILED.
int readInt(int fd, int32_t *value) {
  for (;;) {
    ssize_t n = os().read(fd, value, sizeof *value);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ZYL_ERROR(TRACE_AGENT_CLI, "readInt - error reading int data from channel errno = %d", errno);
      return CHANNEL_FAILED;
    }
    if (n != static_cast<ssize_t>(sizeof *value)) {
      ZYL_TRACE_MIN(TRACE_AGENT_CLI,
                    "readInt - not all the bytes have been read from the channel readBytes %d",
                    static_cast<int>(n));
      return CHANNEL_FAILED;
    }
    return CHANNEL_OK;
  }
}

namespace qor::agent {

// readBuff with an overall deadline on the monotonic clock (-1: none).
int readRequest(int fd, CliRequest *request, int64_t deadline) {
  // A stream may deliver the request in pieces, so held counts the bytes so far and each read
  // continues behind them: after 4096 of the 5128 bytes, the next read asks for 1032.
  char *bytes = reinterpret_cast<char *>(request);
  size_t held = 0;
  while (held < sizeof *request) {
    ssize_t n = os().read(fd, bytes + held, sizeof *request - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ZYL_ERROR(TRACE_AGENT_CLI, "readBuff - error reading buff data from channel errno = %d", errno);
      return CHANNEL_FAILED;
    }
    if (n == 0) return CHANNEL_FAILED;  // the client went before its request was whole
    held += static_cast<size_t>(n);
    if (held == sizeof *request) break;
    ZYL_TRACE_MAX(TRACE_AGENT_CLI,
                  "readBuff - not all the bytes have been read from the channel readBytes %d",
                  static_cast<int>(held));
    // The wait for the next piece is the fixed pause or the time left until the deadline,
    // whichever is shorter: with 300 ms left it is at most 300 ms. Without a deadline the pause
    // still applies between pieces.
    int64_t wait = kRequestPauseSeconds * 1000LL;
    if (deadline >= 0) {
      int64_t left = (deadline - os().monotonicNanos()) / 1000000;
      if (left < wait) wait = left < 0 ? 0 : left;
    }
    // A sender that stalls partway therefore gives CHANNEL_FAILED; CHANNEL_TIMED_OUT is returned
    // only when nothing arrived at all.
    if (waitReadable(fd, static_cast<int>(wait)) != 1) {
      ZYL_ERROR(TRACE_AGENT_CLI, "readBuff - error reading buff data from channel errno = %d", errno);
      return CHANNEL_FAILED;
    }
  }
  return CHANNEL_OK;
}

// readWithTimeOut with the request's overall deadline.
int readWithDeadline(int channel, CliRequest *request, int stop, int seconds, int32_t *answer) {
  // The LL constant makes the product 64-bit, as 3 seconds in nanoseconds already overflow a
  // 32-bit int. With 0 seconds the poll only tests and does not wait.
  int64_t deadline = seconds >= 0 ? os().monotonicNanos() + seconds * 1000000000LL : -1;
  struct pollfd p[2] = {{channel, POLLIN, 0}, {stop, POLLIN, 0}};
  // Without a stop descriptor the second entry is neither polled nor examined.
  nfds_t count = stop >= 0 ? 2 : 1;
  for (;;) {
    int millis = -1;
    if (deadline >= 0) {
      // Worked out again on each pass, so signals cannot lengthen the wait: if one arrives 2
      // seconds into a limit of 5, the next poll gets about 3000 ms.
      int64_t left = (deadline - os().monotonicNanos()) / 1000000;
      millis = left < 0 ? 0 : static_cast<int>(left);
    }
    int n = os().poll(p, count, millis);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ZYL_ERROR(TRACE_AGENT_CLI, "readWithTimeOut:  select failed with errno = %d", errno);
      return CHANNEL_FAILED;
    }
    if (n == 0) {
      ZYL_TRACE_MIN(TRACE_AGENT_CLI, "readWithTimeOut - CLI connection timeout");
      return CHANNEL_TIMED_OUT;
    }
    break;
  }
  // Tested before the channel, so a stop wins when both are ready. It is not watched again once
  // readRequest has begun; there the deadline and the pause limit the wait.
  if (count == 2 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "readWithTimeOut : exit due a stop");
    return CHANNEL_STOP;
  }
  // A request takes precedence when both pointers are given, and only it needs the deadline, as
  // the answer is a single read. With neither pointer the call fails.
  if (request != nullptr) return readRequest(channel, request, deadline);
  return answer != nullptr ? readInt(channel, answer) : CHANNEL_FAILED;
}

}  // namespace qor::agent

// Has no overall deadline, so on a blocking descriptor the first read waits as long as it takes.
int readBuff(int fd, CliRequest *request) { return qor::agent::readRequest(fd, request, -1); }

int readWithTimeOut(int channel, CliRequest *request, int stop, int seconds, int32_t *answer) {
  return qor::agent::readWithDeadline(channel, request, stop, seconds, answer);
}

// Must run before the id or the arguments are used, because both numbers come from the other
// process. The id has to be below kAgentCommandCount, while the count may equal kCliParmSlots,
// since it says how many slots are filled.
int checkCliRequest(CliRequest *request) {
  if (request->serviceId < 0 || request->serviceId >= kAgentCommandCount) {
    ZYL_ERROR(TRACE_AGENT_CLI, "checkCliRequest: service id %d out of range", request->serviceId);
    return 1;
  }
  if (request->parm_num < 0 || request->parm_num > kCliParmSlots) {
    ZYL_ERROR(TRACE_AGENT_CLI, "checkCliRequest: argument count %d out of range", request->parm_num);
    return 1;
  }
  // An argument without its terminator ends at the last byte of its slot.
  for (auto &slot : request->parms) slot[kCliParmSize - 1] = '\0';
  return 0;
}
