// The daemon's side of the command channel: the listening socket in the data directory, the
// stop pipe, one accepted connection at a time and the check of who is on the other end.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/main_limits.h"
#include "agent/main/unix/common/cli_channel.h"

namespace qor::agent {
// Defined beside the transfers and declared here rather than in the channel's header. The two
// descriptors and the seconds are plain integers, so a swapped argument would still compile.
int readWithDeadline(int channel, CliRequest *request, int stop, int seconds, int32_t *answer);
}  // namespace qor::agent

namespace {

using qor::files::UniqueFd;
using qor::sys::os;

UniqueFd serverFD;
// The one accepted connection, set by waitClientRequest and used by cliPeerAllowed, readService
// and answService.
UniqueFd clientFD;
// Read end first, write end second. The read end is only polled and its data never taken out, so
// one stop stays visible to every later wait until the pipe is closed.
UniqueFd stopPipe[2];
// Only the socket's owner and root may use it.
constexpr mode_t kSocketMode = 0600;

// Leaves the accepted connection alone, and the socket's file in the directory; the next
// initServer unlinks that file.
void closeAll() {
  serverFD.reset();
  stopPipe[0].reset();
  stopPipe[1].reset();
}

// Binds and listens on the socket path; false (logged) on failure.
bool listenOn(const char *path) {
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path);  // cliSocketPath checked the length
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "baseDir = %s ; address.sun_path = %s", baseDataDir, address.sun_path);
  if (os().bind(serverFD.get(), reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "initServer: bind failure errno = %d", errno);
    return false;
  }
  // The data directory is the agent's alone; the socket is too, whatever the file-creation mask.
  if (os().chmod(path, kSocketMode) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "initServer: cannot set the mode of %s - errno = %d", path, errno);
    return false;
  }
  // Listening comes last because connections are refused until then: nobody can connect while the
  // file still has the mode that bind gave it.
  if (os().listen(serverFD.get(), qor::agent::kChannelBacklog) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI,
              "initServer: an error occurred moving the socket to the listen state - errno = %d", errno);
    return false;
  }
  return true;
}

}  // namespace

// snprintf returns the length the whole path needs, so a cut path is noticed as well as one too
// long for the address. On Linux sun_path has 108 bytes, which makes the limit 107: with the 8
// characters of "/clisock", a directory of 99 characters fits and one of 100 is refused.
int cliSocketPath(char *buffer, size_t size) {
  struct sockaddr_un address;
  size_t limit = sizeof address.sun_path - 1;
  int n = snprintf(buffer, size, "%s/clisock", baseDataDir);
  if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) > limit) {
    ZYL_ERROR(TRACE_AGENT_CLI,
              "The command channel's socket path %s/clisock is longer than the %d characters a socket address holds; use a shorter agent data directory",
              baseDataDir, static_cast<int>(limit));
    return -1;
  }
  return 0;
}

// Makes the stop pipe, then the listening socket, and on a failure closes whatever was opened. It
// does not look for another daemon on the same path before unlinking it; takeDaemonLock is what
// detects one.
int initServer(void) {
  int fds[2];
  if (os().pipe(fds, O_CLOEXEC) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "initServer: failure creating the stop pipe - errno = %d", errno);
    return CHANNEL_FAILED;
  }
  // Owned from here on, so that closeAll releases both ends on the failure paths below.
  stopPipe[0].reset(fds[0]);
  stopPipe[1].reset(fds[1]);
  char path[kAgentDirSize];
  if (cliSocketPath(path, sizeof path) != 0) {
    closeAll();
    return CHANNEL_FAILED;
  }
  // A socket left by an earlier run.
  os().unlink(path);
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "baseDir = %s ; unixSock = %s", baseDataDir, path);
  // The old file has to be gone by now, because bind fails on a path that exists. Close-on-exec
  // keeps the descriptor out of programs the daemon starts.
  serverFD.reset(os().socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!serverFD.valid()) {
    ZYL_ERROR(TRACE_AGENT_CLI, "initServer: failure creating the socket - errno = %d", errno);
    closeAll();
    return CHANNEL_FAILED;
  }
  if (!listenOn(path)) {
    closeAll();
    return CHANNEL_FAILED;
  }
  return CHANNEL_OK;
}

// Handles one event per call: the caller calls again for the next connection. Both descriptors
// must come from a successful initServer.
int waitClientRequest(void) {
  struct pollfd p[2] = {{stopPipe[0].get(), POLLIN, 0}, {serverFD.get(), POLLIN, 0}};
  for (;;) {
    int n = os().poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ZYL_ERROR(TRACE_AGENT_CLI, "waitClientRequest: select failed with errno = %d", errno);
      return CHANNEL_FAILED;
    }
    break;
  }
  // The stop comes first, so that a stream of connections cannot hold it off.
  if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "waitClientRequest : the agent has been asked to stop");
    return CHANNEL_STOP;
  }
  // The listening socket reported an error and no connection, so there is nothing to accept.
  if ((p[1].revents & POLLIN) == 0) return CHANNEL_FAILED;
  for (;;) {
    int fd = os().accept(serverFD.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) {
      int error = errno;
      ZYL_ERROR(TRACE_AGENT_CLI, "waitClientRequest : failure on the accept CLI channel errno  %d", error);
      // Without free descriptors or memory the connection stays queued and the next poll would
      // return at once, so a caller that retries would spin. The pause is itself a poll on the
      // stop pipe: a stop ends it early, and the next call then reports CHANNEL_STOP.
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        struct pollfd stop = {stopPipe[0].get(), POLLIN, 0};
        (void)os().poll(&stop, 1, qor::agent::kAcceptRetryPauseMillis);
      }
      return CHANNEL_FAILED;
    }
    // Ownership passes to clientFD; a connection still held there is closed.
    clientFD.reset(fd);
    return CHANNEL_OK;
  }
}

// Asks the kernel for the credentials it recorded when the peer connected, so nothing in the
// request can influence them. If they cannot be read, the peer is refused. The connection stays
// open either way; closing a refused one is left to dropClient.
int cliPeerAllowed(void) {
  struct ucred peer;
  socklen_t length = sizeof peer;
  if (os().getSocketOption(clientFD.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "handleCLIRequest: the caller of the command channel cannot be identified - errno = %d",
              errno);
    return 0;
  }
  if (peer.uid == 0 || peer.uid == os().effectiveUser()) return 1;
  ZYL_ERROR(TRACE_AGENT_CLI,
            "handleCLIRequest: request of user %d (process %d) refused: only root and the agent's user may send commands",
            static_cast<int>(peer.uid), static_cast<int>(peer.pid));
  return 0;
}

// The time limit covers the whole request and not each read. On success the connection stays open
// for answService. A stop during the wait closes it and returns CHANNEL_FAILED, but the stop is
// not lost: the pipe stays readable and the next waitClientRequest returns CHANNEL_STOP.
int readService(CliRequest *request) {
  int rc = qor::agent::readWithDeadline(clientFD.get(), request, stopPipe[0].get(),
                                        qor::agent::kRequestSeconds, nullptr);
  if (rc == CHANNEL_OK) return CHANNEL_OK;
  clientFD.reset();
  if (rc == CHANNEL_TIMED_OUT) {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "readService: read timeout expired");
    return CHANNEL_TIMED_OUT;
  }
  ZYL_ERROR(TRACE_AGENT_CLI, "readService: error reading the service ID, errno: %d", errno);
  return CHANNEL_FAILED;
}

int answService(const CliAnswer *answer) {
  int rc = writeInt(clientFD.get(), answer->responseData);
  // Closed whether or not the write succeeded: a connection carries one answer.
  clientFD.reset();
  if (rc != CHANNEL_OK) {
    ZYL_ERROR(TRACE_AGENT_CLI, "answService - error sending responseData");
    return CHANNEL_FAILED;
  }
  return CHANNEL_OK;
}

void dropClient(void) { clientFD.reset(); }

// Only wakes the waits and does not wait for the daemon to end. The value written has no meaning,
// as the pipe is polled and never read. Before initServer or after closeServer there is no write
// end, and the result is CHANNEL_FAILED.
int stopServer(void) {
  int32_t word = 1;
  if (!stopPipe[1].valid() || os().write(stopPipe[1].get(), &word, sizeof word) != sizeof word)
    return CHANNEL_FAILED;
  return CHANNEL_OK;
}

int closeServer(void) {
  closeAll();
  return CHANNEL_OK;
}
