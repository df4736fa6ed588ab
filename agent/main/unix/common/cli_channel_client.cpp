// The command line's side of the channel: one connection per request to the daemon's socket.
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/service.h"
#include "agent/main/unix/common/cli_channel.h"

namespace {

using qor::sys::os;

// The connection that askService writes to and getServiceAnswWithin reads from, so both need an
// initClient that returned CHANNEL_OK. A descriptor opened by initClientOnChannel belongs to its
// caller and never comes here.
qor::files::UniqueFd clientFD;

// What a failed connect means.
int connectFailure(int error) {
  switch (error) {
    case ENOENT:
      // With no socket file, the daemon's lock decides: when it is held, the daemon lives but its
      // socket is gone. A lock test that fails (2) counts as not running.
      if (isDaemonRunning() != 1) return CHANNEL_NOT_RUNNING;
      ZYL_ERROR(TRACE_AGENT_CLI,
                "ERROR: daemon is running but CLI is not able to communicate with it. \t\t\t\t\t\tStop the daemon using some OS command and then start it again.");
      return CHANNEL_FAILED;
    case ETIMEDOUT:
    case EAGAIN:  // the daemon's backlog is full
      return CHANNEL_BUSY;
    // The socket file exists but nobody listens on it, as after closeServer, which leaves the file
    // in place.
    case ECONNREFUSED:
      return CHANNEL_NOT_RUNNING;
    default:
      return CHANNEL_FAILED;
  }
}

}  // namespace

int initClientOnChannel(int *fd) {
  char path[kAgentDirSize];
  if (cliSocketPath(path, sizeof path) != 0) return CHANNEL_FAILED;
  qor::files::UniqueFd socket(os().socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) {
    ZYL_ERROR(TRACE_AGENT_CLI, "initClientOnChannel: (CLI) failure creating the socket errno = %d", errno);
    return CHANNEL_FAILED;
  }
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path);
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "baseDir = %s ; serverAddress.sun_path = %s", baseDataDir, address.sun_path);
  // The 2 is the size of sun_family, and the terminator is not counted: the path "/a/clisock" has
  // 10 characters and gives 12.
  socklen_t length = static_cast<socklen_t>(strlen(address.sun_path) + 2);
  int rc;
  do {
    rc = os().connect(socket.get(), reinterpret_cast<struct sockaddr *>(&address), length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved before the trace call, which may change errno.
    int error = errno;
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "initClientOnChannel: (CLI) connect failure errno = %d", error);
    return connectFailure(error);
  }
  *fd = socket.release();
  return CHANNEL_OK;
}

int initClient(void) {
  int fd = -1;
  int rc = initClientOnChannel(&fd);
  if (rc == CHANNEL_OK) clientFD.reset(fd);
  return rc;
}

int askService(const CliCommand *command) {
  CliRequest request;
  // Clears the unused slots too, since the whole structure is sent whatever the number of
  // arguments; otherwise they would carry old stack contents to the daemon.
  memset(&request, 0, sizeof request);
  request.serviceId = command->command.id;
  request.parm_num = command->parm_num;
  for (int i = 0; i < command->parm_num && i < kCliParmSlots; ++i)
    memcpy(request.parms[i], command->parms[i], kCliParmSize);
  if (writeBuff(clientFD.get(), &request) != CHANNEL_OK) {
    ZYL_ERROR(TRACE_AGENT_CLI, "askService - (CLI) error sending service ID");
    return CHANNEL_FAILED;
  }
  return CHANNEL_OK;
}

// Passing no request makes readWithTimeOut read the 32-bit answer, and -1 leaves out the stop
// descriptor. The connection stays open on every result, until closeClient or the next successful
// initClient.
int getServiceAnswWithin(CliAnswer *answer, int seconds) {
  int rc = readWithTimeOut(clientFD.get(), nullptr, -1, seconds, &answer->responseData);
  if (rc == CHANNEL_OK) return CHANNEL_OK;
  if (rc == CHANNEL_TIMED_OUT) {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "getServiceAnswer : timeout expired");
    return CHANNEL_TIMED_OUT;
  }
  ZYL_TRACE_MIN(TRACE_AGENT_CLI, "getServiceAnsw - (CLI) error reading the daemon response");
  return CHANNEL_FAILED;
}

int getServiceAnsw(CliAnswer *answer) { return getServiceAnswWithin(answer, -1); }

int closeClient(void) {
  clientFD.reset();
  return CHANNEL_OK;
}
