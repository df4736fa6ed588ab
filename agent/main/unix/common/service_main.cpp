// The daemon's main loop: the single-instance lock, the command channel, the initialisation, the
// start report, the start of work, and the requests served until the agent stops; the stop path
// of SIGTERM; the checks around the service install and remove options.
#include <pthread.h>

#include "agent/cache/prop_cache.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/service_control.h"
#include "agent/main/service.h"
#include "agent/main/unix/common/cli_channel.h"

namespace qor::agent {
int takeDaemonLock();
void releaseDaemonLock();
}  // namespace qor::agent

namespace {

// Held by the main thread for the whole of serviceMain.
pthread_mutex_t main_mutex;

// serviceInstall and serviceRemove: the daemon must not run.
int changeService(int (*change)(void)) {
  if (zyl_system_init() != 0) {
    ZYL_ERROR(TRACE_START_STOP, "agt_service - error on zyl_system_init()");
    return 1;
  }
  int rc;
  switch (isDaemonRunning()) {
    case 1:
      ZYL_ERROR(TRACE_START_STOP, "agt_service: the daemon is running, cannot go on.");
      rc = AGENT_ALREADY_RUNNING;
      break;
    case 0:
      ZYL_TRACE_MIN(TRACE_START_STOP, "agt_service: the daemon is not running, go on...");
      rc = change() == 1 ? 0 : 1;
      break;
    default:
      ZYL_ERROR(TRACE_START_STOP, "agt_service: error on the pid file, cannot go on.");
      rc = 1;
  }
  zyl_system_shutdown();
  return rc;
}

}  // namespace

int dispatchService(void) { return startDaemon(); }

int serviceMain(int isDaemon) {
  int rc = qor::agent::takeDaemonLock();
  if (rc != 0) return rc;
  if (pthread_mutex_init(&main_mutex, nullptr) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Function pthread_mutex_init failed");
    return AGENT_START_ERROR;
  }
  if (pthread_mutex_lock(&main_mutex) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Function pthread_mutex_lock failed");
    pthread_mutex_destroy(&main_mutex);
    return AGENT_START_ERROR;
  }
  block_signals();
  if (initServer() != CHANNEL_OK) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Failure initialzing the CLI channel");
    return AGENT_START_ERROR;
  }
  rc = serviceInitialization();
  if (rc != 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - serviceInitialization failed. Return code:%d", rc);
    closeServer();
    return AGENT_START_ERROR;
  }
  if (setAgentCacheIntValue(AGENT_PID_ID, qor::sys::os().processId()) != 0)
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Cannot set new pid into agent.properties cache");
  if (isDaemon == 1) notifyFatherProc(AGENT_OK);
  startAgent();
  // A handler may answer 5 for itself; only the stop ends the loop.
  while (handleCLIRequest() != AGENT_STOPPED || stopping_agent.load() == 0) {
  }
  closeServer();
  pthread_mutex_unlock(&main_mutex);
  pthread_mutex_destroy(&main_mutex);
  ZYL_TRACE_MIN(TRACE_START_STOP, "serviceMain : Exit");
  return AGENT_DAEMON_ENDED;
}

int stopAgent(void) { return stopServer(); }

int serviceInstall(void) { return changeService(installService); }

int serviceRemove(void) { return changeService(removeService); }
