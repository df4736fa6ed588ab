// The dispatch of one option: parsed, run here or by the daemon over the channel, followed up
// where the option needs it, and reported with its catalogue message.
#include <string.h>

#include <initializer_list>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/cli_commands.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/main_limits.h"
#include "agent/main/unix/common/cli_channel.h"

namespace {

using qor::agent::kStopAnswerWaitSeconds;

// The import's own messages: imported but not reloaded, and success.
constexpr int kReloadFailedMessage = 35;
constexpr int kSuccessMessage = 14;

// The results after which a stop request is not repeated.
bool stopIsFinal(int rc) {
  for (int final : {1, 2, 4, 5, 6, 7, 9, 11, 20})
    if (rc == final) return true;
  return false;
}

// -impcert and -innerimpcert: the daemon reloads its SSL set-up after a good import.
int reloadAfterImport(const CliCommand &imported) {
  CliCommand reload = {};
  if (getCommand_from_id(CLI_SSL_RELOAD, &reload) != 0) return AGENT_FAILED;
  strcpy(reload.parms[0], imported.command.name);
  reload.parm_num = 1;
  return runDaemonCommand(&reload);
}

// -e: a stop that ended in no final state is asked again, up to five times a second apart.
int repeatStop(CliCommand *command, int rc) {
  int retries = 0;
  while (!stopIsFinal(rc) && retries < qor::agent::kStopRetries) {
    ++retries;
    ZYL_TRACE_MIN(TRACE_AGENT_CLI,
                  "processCommand: Daemon returned retVal=%d when stopping the agent. Trying to stop again: iteration %d.",
                  rc, retries);
    qor::sys::os().sleepMillis(1000);
    rc = runDaemonCommand(command);
  }
  // The daemon is gone after a retry: it stopped.
  if (retries > 0 && rc == AGENT_NOT_RUNNING) rc = AGENT_STOPPED;
  return rc;
}

}  // namespace

int executeCommand(CliCommand *command) {
  return command->command.fn(command->parms, command->parm_num);
}

int runDaemonCommand(CliCommand *command) {
  int rc = initClient();
  if (rc != CHANNEL_OK) {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "runDaemonCommand:  failure connecting to the daemon code %d", rc);
    return rc;
  }
  rc = askService(command);
  if (rc != CHANNEL_OK) {
    ZYL_ERROR(TRACE_AGENT_CLI, "runDaemonCommand:  failure asking daemon service code %d", rc);
    closeClient();
    return rc;
  }
  CliAnswer answer = {0};
  bool stop = command->command.id == CLI_STOP;
  // A stop waits for the daemon's end, but not for ever.
  rc = stop ? getServiceAnswWithin(&answer, kStopAnswerWaitSeconds) : getServiceAnsw(&answer);
  closeClient();
  if (rc == CHANNEL_OK) return answer.responseData;
  if (rc == CHANNEL_TIMED_OUT) {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "runDaemonCommand:  timeout expired");
    return AGENT_ANSWER_TIMED_OUT;
  }
  if (stop) {
    // The daemon closes the connection without an answer when it stops.
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "runDaemonCommand: on STOP agent a communication error occured!");
    return AGENT_STOPPED;
  }
  ZYL_ERROR(TRACE_AGENT_CLI, "runDaemonCommand:  failure asking daemon service code %d", rc);
  return rc;
}

int processCommand(int argc, char **argv) {
  CliCommand command;
  memset(&command, 0, sizeof command);
  if (parse(argc, argv, &command) != 0) {
    printHelp();
    return AGENT_USAGE_ERROR;
  }
  const AgentCommand &row = command.command;
  if (row.supported == 0) {
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "processCommand:  command not supported: %d ", row.id);
    logExitCodeMessage(row.id, AGENT_NOT_SUPPORTED);
    printHelp();
    return AGENT_NOT_SUPPORTED;
  }
  // The value of -set is checked and converted here, where the caller's code set is known.
  int rc = row.id == CLI_SET ? prepareSetValue(command.parms, command.parm_num) : AGENT_OK;
  if (rc == AGENT_OK)
    rc = row.daemon != 0 ? runDaemonCommand(&command) : executeCommand(&command);
  // After a good import the daemon reloads its SSL set-up; a failed import keeps its own message.
  bool import = (row.id == CLI_IMPORT_CERT || row.id == CLI_INNER_IMPORT_CERT) && rc == AGENT_OK;
  if (import) rc = reloadAfterImport(command);
  if (row.id == CLI_PREPARE_UPLOAD && rc == AGENT_NOT_RUNNING) {
    // Without a daemon the preparation runs here, without a task permission.
    rc = prepareUpload(command.parms, 1);
  }
  if (row.id == CLI_STOP) rc = repeatStop(&command, rc);
  ZYL_TRACE_MIN(TRACE_AGENT_CLI, "processCommand:  command executed with return code: %d ", rc);
  if (import) {
    // The reload answered "not running": the daemon takes the certificate at its next start.
    if (rc == AGENT_NOT_RUNNING) rc = AGENT_OK;
    int number = rc != AGENT_OK ? kReloadFailedMessage : kSuccessMessage;
    ZYL_MSG(messageLogger, number, agentDefaultText(number, ""));
    return rc;
  }
  logExitCodeMessage(row.id, rc);
  return rc == AGENT_SCHEDULED || rc == 44 || rc == 45 ? AGENT_OK : rc;
}
