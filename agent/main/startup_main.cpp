// The program's entry in both roles: the configuration (loaded twice, around the
// internationalisation start), logging, directories and failure-capture list, then the daemon's
// start sequence or the one option of the command line.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/configuration/configuration.h"
#include "agent/common/system_info/oxa_info.h"
#include "agent/common/trace/setup/logsetup.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/upload_commands.h"
#include "agent/main/service.h"
#include "agent/main/startup_messages.h"

int cloneCmdDeleteFiles = 0;

namespace {

using qor::agent::appendText;
using qor::agent::copyText;
using qor::agent::printCatalogMessage;

// Catalogue messages of the start-up.
constexpr int kConfErrorMessage = 27;
constexpr int kLogConfErrorMessage = 28;
constexpr int kConfCorruptMessage = 30;
constexpr int kSuccessMessage = 14;
constexpr int kFailureMessage = 15;
constexpr int kConfFormatVersion = 3;
// Size of the buffers the logging values are read into.
constexpr int kLogValueSize = 64;

// A failure before the daemon's start report: the command line prints the message, the daemon
// reports the code to its starter. Returns the code.
int startFailed(int role, int message, int code) {
  if (role == AGENT_ROLE_COMMAND_LINE)
    printCatalogMessage(message);
  else
    notifyFatherProc(code);
  return code;
}

// One load of the configuration file; 0 to go on, else the exit code.
int loadConfiguration(int role) {
  int rc = loadConfFile(conf_file, 0, kConfFormatVersion);
  if (rc == CONF_OK) return 0;
  if (rc == CONF_DEFAULTED) {
    if (role == AGENT_ROLE_COMMAND_LINE) printCatalogMessage(kConfCorruptMessage);
    return 0;
  }
  deleteConfigurationVariables();
  return startFailed(role, kConfErrorMessage, AGENT_CONF_ERROR);
}

void readBaseDirs() {
  if (getConfigurationValue(CONF_AGENT_BASE_DIR, baseDir, sizeof baseDir) != CONF_OK) baseDir[0] = '\0';
  if (getConfigurationValue(CONF_AGENT_BASE_DATA_DIR, baseDataDir, sizeof baseDataDir) != CONF_OK ||
      baseDataDir[0] == '\0')
    copyText(baseDataDir, sizeof baseDataDir, baseDir);
}

// Each logging size and level that the configuration gives.
void applyLogSettings() {
  char value[kLogValueSize];
  struct Setting {
    int key;
    void (*apply)(const char *);
  };
  static const Setting kSettings[] = {
      {CONF_TRACE_LEVEL, confTraceLevel},
      {CONF_TRACE_SIZE, confTraceSize},
      {CONF_TRACE_FILES, nullptr},
      {CONF_MSGLOG_FILES, confMsgLogNumber},
      {CONF_MSGLOG_SIZE, confMsgLogSize},
  };
  for (const Setting &s : kSettings) {
    if (getConfigurationValue(s.key, value, sizeof value) != CONF_OK) continue;
    if (s.apply != nullptr)
      s.apply(value);
    else
      confTraceNumber(value, 2);
  }
}

// Logging from qorlog.properties; 0 to go on, else the exit code.
int startLogging(int role) {
  std::string path = std::string(confDir) + "/qorlog.properties";
  bool daemon = role == AGENT_ROLE_DAEMON;
  if (loggerConfiguration(path.c_str(), daemon ? LOGGER_MODE_DAEMON : LOGGER_MODE_COMMAND_LINE) != 0) {
    deleteConfigurationVariables();
    int code = startFailed(role, kLogConfErrorMessage, AGENT_LOG_CONF_ERROR);
    zylLocalizationFree();
    return code;
  }
  char common[kAgentDirSize];
  if (getConfigurationValue(CONF_PERNITH_COMMON_DIR, common, sizeof common) == CONF_OK) {
    if (daemon)
      setPernithCommonDir(common, "trace", "error", "msg", LOGGER_MODE_DAEMON);
    else
      setPernithCommonDir(common, "trace_CLI", "error_CLI", "msg_CLI", LOGGER_MODE_COMMAND_LINE);
  }
  applyLogSettings();
  ZYL_TRACE_MIN(TRACE_START_STOP, "Agent version is: %s (build level %s)", kAgentVersion,
                kAgentBuildLevel);
  return 0;
}

// The files that a failure capture copies besides the logs.
void prepareFailureCapture() {
  char list[kAgentDirSize] = "";
  char registry[kAgentDirSize];
  if (getOXAIni(registry, sizeof registry) == 1) {
    appendText(list, sizeof list, " \"");
    appendText(list, sizeof list, registry);
    appendText(list, sizeof list, "\"");
  }
  appendText(list, sizeof list, " \"");
  appendText(list, sizeof list, conf_file);
  appendText(list, sizeof list, "\"");
  setFFDCProperties(uploadDir, scannerDir, list);
}

// The option of a command-line process, traced first; a certificate's password is not.
int runOption(int argc, char **argv) {
  bool import = argc > 1 && (strcmp(argv[1], "-impcert") == 0 || strcmp(argv[1], "-innerimpcert") == 0);
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += import && i == 3 && strcmp(argv[i], "-") != 0 ? "********" : argv[i];
  }
  ZYL_TRACE_MIN(TRACE_AGENT_CLI, "Run the following command: %s", line.c_str());
  return processCommand(argc, argv);
}

// After -clone: the cache, upload, log and capture files go and the agent id is to be made anew.
int cleanClone(int status) {
  if (deleteCacheUploadFiles() != 0) {
    ZYL_MSG(messageLogger, kFailureMessage, agentDefaultText(kFailureMessage, ""));
    return 1;
  }
  ZYL_MSG(messageLogger, kSuccessMessage, agentDefaultText(kSuccessMessage, ""));
  zylLocalizationFree();
  shutDownLogger();
  deleteLogAndFfdcFiles();
  if (setConfigurationValue(CONF_AGENTID, "%AGENT_ID") != CONF_OK) status = 1;
  deleteConfigurationVariables();
  return status;
}

}  // namespace

int getAgentExecType(void) {
  return qor::sys::os().isTerminal(0) == 1 ? AGENT_ROLE_COMMAND_LINE : AGENT_ROLE_DAEMON;
}

int agentMain(int argc, char **argv) {
  copyText(global_argv, sizeof global_argv, argc > 0 && argv[0] != nullptr ? argv[0] : "");
  int role = AGENT_ROLE_COMMAND_LINE;
  char program[kAgentDirSize];
  char start[] = "-g";
  char *startArgs[] = {program, start, nullptr};
  if (argc <= 1) {
    role = getAgentExecType();
    if (role == AGENT_ROLE_COMMAND_LINE) {
      // A bare qoragent typed at a terminal means -g.
      copyText(program, sizeof program, global_argv);
      argc = 2;
      argv = startArgs;
    }
  }
  if (getConfDir(confDir, sizeof confDir) != 0) {
    if (role == AGENT_ROLE_DAEMON) notifyFatherProc(AGENT_START_ERROR);
    return 1;
  }
  copyText(conf_file, sizeof conf_file, confDir);
  appendText(conf_file, sizeof conf_file, "/qoragent.ini");
  char temp[kAgentDirSize] = "";
  // A shared default that is not the agent's own is not offered (buildDirs reports it).
  if (defaultTempDir(temp, sizeof temp) != 0) temp[0] = '\0';
  if (zyl_conf_init(temp) != CONF_OK) return startFailed(role, kConfErrorMessage, AGENT_CONF_ERROR);
  int rc = loadConfiguration(role);
  if (rc != 0) return rc;
  readBaseDirs();
  setLqsDir();
  setNlsDir();
  zylLocalizationInit();
  deleteConfigurationVariables();
  if ((rc = loadConfiguration(role)) != 0) return rc;
  if ((rc = startLogging(role)) != 0) return rc;
  if (buildDirs() != 0) {
    if (role == AGENT_ROLE_DAEMON) notifyFatherProc(1);
    return 1;
  }
  prepareFailureCapture();
  int status;
  if (role == AGENT_ROLE_DAEMON) {
    status = dispatchService();
    if (status != AGENT_DAEMON_ENDED && status != AGENT_OK) notifyFatherProc(status);
  } else {
    status = runOption(argc, argv);
  }
  if (cloneCmdDeleteFiles != 0) return cleanClone(status);
  zylLocalizationFree();
  shutDownLogger();
  deleteConfigurationVariables();
  return status;
}
