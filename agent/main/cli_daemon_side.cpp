// The daemon's side of the command line: one connection of the channel served, the handler of
// the received request run, and the one-time runs of scheduled commands that options ask for.
#include <string.h>

#include <initializer_list>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/main/cli_commands.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/main_limits.h"
#include "agent/main/command_queue.h"
#include "agent/main/service.h"
#include "agent/main/unix/common/cli_channel.h"

namespace {

// The options whose arguments the daemon hands to their handler.
bool passesArguments(int id) {
  // These ids are table positions: -param, -read_parameters, -set, -swscan, -scanfs and
  // -selfupdate. They are the daemon options that argumentRange lets take arguments, so a new one
  // needs an entry in both places.
  for (int passing : {17, 18, 22, 23, 24, 27})
    if (id == passing) return true;
  return false;
}

}  // namespace

// The id comes from a received request and is checked before it indexes the table. A failure here
// returns the same code 1 that a handler may return.
int executeDaemonCommand(int serviceId, int parm_num, char parms[][kCliParmSize]) {
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "executeDaemonCommand : entry");
  if (serviceId < 0 || serviceId >= kAgentCommandCount) {
    ZYL_ERROR(TRACE_AGENT_CLI,
              "executeDaemonCommand : the service requested is not valid (id out of range)");
    return AGENT_FAILED;
  }
  const AgentCommand &row = agentCommands[serviceId];
  int rc;
  if (passesArguments(serviceId)) {
    // The handler works on its own zeroed copy, in which unused slots read as empty strings. The
    // count is clamped to the slots: -3 becomes 0 and 12 becomes 10.
    char copy[kCliParmSlots][kCliParmSize];
    memset(copy, 0, sizeof copy);
    int count = parm_num < 0 ? 0 : parm_num > kCliParmSlots ? kCliParmSlots : parm_num;
    for (int i = 0; i < count; ++i) {
      // Copies the whole slot, as the received bytes need not contain a terminator; the last byte
      // is then forced to one.
      memcpy(copy[i], parms[i], kCliParmSize);
      copy[i][kCliParmSize - 1] = '\0';
    }
    rc = row.fn(copy, count);
  } else {
    // Handlers outside the list get a null array, so they must not touch their parameters.
    rc = row.fn(nullptr, 0);
  }
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "execCommand: return code from executed command: %d ", rc);
  ZYL_TRACE_MID(TRACE_AGENT_CLI, "executeDaemonCommand : exit");
  return rc;
}

// The result tells only whether the run was queued, not how it went. With the delay of 10 seconds,
// a call at time 1000 sets the start to 1010.
int scheduleCLICommands(CommandFunction fn) {
  int64_t now = qor::timing::hostNow();
  CommandSchedule schedule = {fn, now + qor::agent::kCliRunDelaySeconds, 0,
                              qor::agent::kCliRunDelaySeconds};
  if (pushCLICommand(&schedule, 0) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "ERROR - command not scheduled");
    return AGENT_SCHEDULE_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_AGENT_CLI, "scheduleCLICommands - command scheduled in %d seconds from now %ld, start at %ld",
                qor::agent::kCliRunDelaySeconds, static_cast<long>(now),
                static_cast<long>(schedule.start));
  return AGENT_SCHEDULED;
}

// Serves a single connection: wait, check the peer, read, run, answer. The return value is a
// channel code when the channel fails and otherwise the result of the request, so the two kinds
// share one integer.
int handleCLIRequest(void) {
  ZYL_TRACE_MAX(TRACE_AGENT_CLI, "handleCLIRequest : entry");
  CliRequest request;
  memset(&request, 0, sizeof request);
  int rc = waitClientRequest();
  if (rc != CHANNEL_OK) {
    // A stop signalled by the channel itself also has to stop the agent, not just end this call.
    if (rc == CHANNEL_STOP) stopAgentCMD();
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "handleCLIRequest: waitClient exited with code %d", rc);
    return rc;
  }
  // The verdict is kept while the request is still read, so that a refused client gets
  // AGENT_NOT_RUN as an answer instead of a bare close.
  bool allowed = cliPeerAllowed() == 1;
  rc = readService(&request);
  if (rc != CHANNEL_OK) {
    ZYL_ERROR(TRACE_AGENT_CLI, "handleCLIRequest: readService exited abnormally with code %d", rc);
    return rc;
  }
  int result;
  if (!allowed) {
    result = AGENT_NOT_RUN;
  } else if (checkCliRequest(&request) != 0) {
    result = AGENT_FAILED;
  } else {
    result = executeDaemonCommand(request.serviceId, request.parm_num, request.parms);
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "handleCLIRequest: the service %d exited with code %d",
                  request.serviceId, result);
    // Both conditions matter: a stop request that ended with another code is answered like any
    // other option.
    if (result == AGENT_STOPPED && request.serviceId == CLI_STOP) {
      // No answer: the client takes the closed connection as the agent having stopped.
      ZYL_TRACE_MIN(TRACE_AGENT_CLI, "handleCLIRequest : exit by agent STOP");
      return AGENT_STOPPED;
    }
  }
  CliAnswer answer = {result};
  rc = answService(&answer);
  // By now the handler has run, so a failed answer does not undo the command; its result is
  // replaced by the channel code.
  if (rc != CHANNEL_OK) {
    ZYL_ERROR(TRACE_AGENT_CLI, "handleCLIRequest: answService exited abnormally with code %d", rc);
    return rc;
  }
  ZYL_TRACE_MAX(TRACE_AGENT_CLI, "handleCLIRequest : exit");
  return result;
}
