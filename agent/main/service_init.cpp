// The daemon's initialisation once it holds its lock and its command channel, its start of work
// after the start report, and the ordered shutdown.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "agent/cache/abs_clock.h"
#include "agent/cache/agent_status.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/configuration/configuration.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/stream/socket_stream.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/scan/scan.h"
#include "agent/install/lib/agent_id.h"
#include "agent/main/command_functions.h"
#include "agent/main/main_limits.h"
#include "agent/main/comm_facade.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/scan_commands.h"
#include "agent/main/scheduler.h"
#include "agent/main/service.h"
#include "agent/main/task_manager.h"

namespace {

// Brings the daemon up from a loaded configuration and takes it down again. serviceInitialization
// builds the cache, the clock, the agent id, communication, the server socket, the task manager
// and the thread set-up in that order, and ends at the first step that fails. startAgent then
// starts the threads and the first work, and serviceFinalization stops the parts before it closes
// them. The steps do not share one convention for results: createCache fails with 1, initAgentInfo
// fails with 0, and the others tested here fail with anything but 0.
constexpr int kAgentIdSize = 200;
constexpr int kConfValueSize = 64;
constexpr int kConfErrorMessage = 27;

// The certificate polling when communication asks for it: a run in 2 s, then hourly.
constexpr int kPollingDelaySeconds = 2;
constexpr int32_t kPollingPeriod = 3600;
// The first registration after the start.
constexpr int kFirstPluginDelaySeconds = 5;

// Undoes the communication set-up after a later step of the initialisation failed.
int initFailed(const char *message) {
  // The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
  ZYL_ERROR(TRACE_START_STOP, "%s", message);
  stopCommunication();
  deleteConfigurationVariables();
  return 1;
}

}  // namespace

// Returns 1 on success and 0 on failure. The decoded id replaces the configured one under
// CONF_AGENTID, so later readers of that key get the decoded form. Each way out writes the cache,
// so the three values zeroed here are written even when the id is missing or cannot be decoded.
int initAgentInfo(void) {
  setAgentCacheIntValue(AGENT_STATE_ID, 0);
  setAgentCacheIntValue(CERTIFICATE_START_DATE_ID, 0);
  setAgentCacheIntValue(CERTIFICATE_EXPIRATION_DATE_ID, 0);
  char id[kAgentIdSize];
  if (getConfigurationValue(CONF_AGENTID, id, sizeof id) != CONF_OK) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - needed agentid not found");
    writeAllToAgentCache();
    return 0;
  }
  // toupper is undefined for negative values, which a plain char may hold; hence the cast to
  // unsigned char.
  for (char *p = id; *p != '\0'; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  char level[kConfValueSize] = "";
  // The result is not checked: atoi gives 0 for text that does not begin with a number, and
  // decodeAgentID then gets level 0.
  getConfigurationValue(CONF_SECURITY_LEVEL, level, sizeof level);
  char decoded[kAgentIdSize];
  // The id is stored only after decodeAgentID returned 1; a failure of either call ends in the
  // same error below.
  if (decodeAgentID(id, decoded, sizeof decoded, atoi(level)) == 1 &&
      setConfigurationValue(CONF_AGENTID, decoded) == CONF_OK) {
    ZYL_TRACE_MIN(TRACE_START_STOP, "OK - Agent codeset: %s", lqs_get_cs_name(default_codeset));
    ZYL_TRACE_MID(TRACE_START_STOP, "initAgentInfo(), exit with ZYL_AGENT_OK");
    writeAllToAgentCache();
    return 1;
  }
  ZYL_ERROR(TRACE_START_STOP, "ERROR - decoding the agentid");
  ZYL_MSG(messageLogger, kConfErrorMessage, agentDefaultText(kConfErrorMessage, ""), conf_file);
  writeAllToAgentCache();
  return 0;
}

// Returns 0 when all is ready, -1 when the cache cannot be created and 1 for the other failures.
// Only steps after a successful initCommunication leave through initFailed, because only then is
// there communication to stop.
int serviceInitialization(void) {
  ZYL_TRACE_MIN(TRACE_START_STOP, " - Loading agent properties");
  printConfigurationParameters();
  ZYL_TRACE_MIN(TRACE_START_STOP, " - Creating agent cache");
  // The cache has to exist before initAgentInfo, which sets and writes its values.
  if (createCache() == 1) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Main during cache creation");
    return -1;
  }
  if (initZylAbsTime() != 0) {
    ZYL_ERROR(TRACE_START_STOP, "Problems init qor clock");
    return 1;
  }
  initAgentStatus();
  if (initAgentInfo() == 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Init the agent info");
    return 1;
  }
  ZYL_TRACE_MIN(TRACE_START_STOP, " - Init communication");
  int pollingNeeded = 0;
  if (initCommunication(&pollingNeeded) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Main during communication init");
    deleteConfigurationVariables();
    return 1;
  }
  if (initServerSocketIF() != 0) return initFailed("Cannot init server socket interface");
  if (init_taskmgr() != 0) return initFailed("ERROR - Initialization of task manager ");
  zylAgentInitThreads();
  // initCommunication sets this through the pointer. A request pushes the polling command; without
  // one the command is taken out of the queue instead.
  if (pollingNeeded != 0) {
    // With hostNow() at 1000 the first run is due at 1002.
    int64_t start = qor::timing::hostNow() + kPollingDelaySeconds;
    CommandSchedule polling = {zylCertificatePollingCommand, start, 0, kPollingPeriod};
    if (pushCommand(&polling, 0) != 0) return initFailed("polling command not pushed");
    ZYL_TRACE_MIN(TRACE_START_STOP, "polling command pushed");
    return 0;
  }
  (void)dequeueCommand(zylCertificatePollingCommand, nullptr);
  return 0;
}

int startAgent(void) {
  zylAgentStartThreads();
  // Under the hardware-scan task permission like every other scan: the commands thread already
  // plans, and a scan of its own must not run beside this one.
  runFirstHardwareScan();
  ZYL_TRACE_MIN(TRACE_START_STOP, "Schedule 1st plugin after start of the Agent");
  schedulePlugin(kFirstPluginDelaySeconds);
  return 0;
}

// The stop calls come before the close calls, with zylAgentStopThreads in between, so the task
// manager and communication are closed only after the threads were told to stop. The clock and the
// cache go last.
int serviceFinalization(void) {
  zyl_system_shutdown();
  // Set before the parts are stopped, so code that reads the flag during the shutdown already sees
  // it.
  stopping_agent = 1;
  stopServerSocketIF();
  stopCommunication();
  stop_taskmgr();
  zylAgentStopThreads();
  close_taskmgr();
  closeCommunication();
  disposeAbsoluteTime();
  deleteCache();
  ZYL_TRACE_MIN(TRACE_START_STOP, "Agent stopped.");
  return 0;
}

// Hands back AGENT_STOPPED in place of the 0 from serviceFinalization, so the caller can tell a
// stop from an ordinary success.
int stopAgentCMD(void) {
  serviceFinalization();
  return AGENT_STOPPED;
}
