// The handlers of the start and stop options, the service registration options, and the small
// ones the daemon's own paths use: the version, the configuration reload and the queue dump.
#include <string>

#include "agent/common/configuration/configuration.h"
#include "agent/common/trace/setup/logsetup.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/command_queue.h"
#include "agent/main/service.h"

namespace {
constexpr int kConfFormatVersion = 3;
// One buffer of this size serves three reads in reload_configuration_file, so each value has to be
// applied before the next read overwrites it.
constexpr int kLogValueSize = 64;
}  // namespace

// These five drop the arguments, so functions without parameters fit the signature that
// executeCommand calls; what the service function returns goes back unchanged as the exit code.
int startAsDaemonHandler(char[][kCliParmSize], int) { return startAsDaemon(); }
int stopAgentHandler(char[][kCliParmSize], int) { return stopAgentCMD(); }
int serviceMainNotDeamonHandler(char[][kCliParmSize], int) { return serviceMainNotDeamon(); }
int serviceInstallHandler(char[][kCliParmSize], int) { return serviceInstall(); }
int serviceRemoveHandler(char[][kCliParmSize], int) { return serviceRemove(); }

int printVersion(char[][kCliParmSize], int) {
  ZYL_MSG(consoleLogger, 9, agentDefaultText(9, ""), kAgentProgramName, kAgentVersion,
          kAgentBuildLevel);
  ZYL_MSG(consoleLogger, 134, agentDefaultText(134, ""));
  return AGENT_OK;
}

// The parameters are ignored, which is why setConfigValue can pass nullptr and 0 after it has
// edited the file.
int reload_configuration_file(char[][kCliParmSize], int) {
  std::string path = std::string(confDir) + "/qoragent.ini";
  int rc = loadConfFile(path.c_str(), 1, kConfFormatVersion);
  // CONF_DEFAULTED is not an error at this point: the log settings below are still applied, and
  // only the last line reports it as AGENT_CONF_DEFAULTED.
  if (rc != CONF_OK && rc != CONF_DEFAULTED) {
    ZYL_ERROR(TRACE_AGENT_CLI, "ERROR - reload_configuration_file: reloading the configuration file.");
    return AGENT_CONF_ERROR;
  }
  char value[kLogValueSize];
  // A setting that cannot be read is skipped without changing the return code, so the logger keeps
  // what it had.
  if (getConfigurationValue(CONF_TRACE_LEVEL, value, sizeof value) == CONF_OK) confTraceLevel(value);
  if (getConfigurationValue(CONF_TRACE_SIZE, value, sizeof value) == CONF_OK) confTraceSize(value);
  if (getConfigurationValue(CONF_MSGLOG_SIZE, value, sizeof value) == CONF_OK) confMsgLogSize(value);
  return rc == CONF_DEFAULTED ? AGENT_CONF_DEFAULTED : AGENT_OK;
}

int dumpCmds(char[][kCliParmSize], int) {
  if (dumpToCmdsCache() != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "Error while dumping data to cmds.properties");
    return AGENT_FAILED;
  }
  return AGENT_OK;
}
