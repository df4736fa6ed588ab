// The communication facade: settings from the configuration file, the lock around every service
// call, and what the agent does with an unknown-agent answer or a request for a hardware rescan.
#include "agent/main/comm_facade.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "agent/cache/prop_cache.h"
#include "agent/common/configuration/configuration.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/socket_stream.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/main/scan_commands.h"
#include "agent/main/scheduler.h"
#include "agent/net/services.h"

// Null until initCommunication makes it and again after closeCommunication. Service calls and
// downloads hold it for reading, changeCommSettings for writing.
Rwl *services_lock = nullptr;

namespace {

// Set by recordHwRescan and cleared by takeHwRescanRequest; atomic because the two may run on
// different threads.
std::atomic<bool> g_hwRescanRequested{false};

// A rescan asked for while a command runs waits for its end: inside an upload or a registration
// it would wait on its own task permission and nest an upload in an upload. It runs as a one-time
// run of the hardware-scan command, which then takes the request.
void recordHwRescan() {
  // With a scan already running the request is dropped: neither the flag is set nor a command
  // queued.
  if (syncHwScanRunning()) {
    ZYL_TRACE_MIN(TRACE_SERVICES,
                  "HW_RESET: Hardware scan command is currently pending(plugin, "
                  "upload_vm_hierarchies, upload_measures)");
    return;
  }
  // Set before the push, so the scheduled command finds it however soon it starts. It also stays
  // set when the push fails, which leaves the request to the next hardware scan.
  g_hwRescanRequested.store(true);
  CommandSchedule run = {zylSystemConfigurationUpdateCommand, qor::agent::schedulerNow(), 0, 10};
  if (pushCLICommand(&run, 0) != 0)
    ZYL_ERROR(TRACE_SERVICES,
              "HW_RESET: the hardware rescan could not be scheduled; the next "
              "hardware scan runs it");
  else
    ZYL_TRACE_MIN(TRACE_SERVICES, "HW_RESET: hardware rescan scheduled after the current command");
}

// The text of a configuration value, "" when it has none.
void confText(int key, char *buffer, int length) {
  if (getConfigurationValue(key, buffer, length) != CONF_OK) buffer[0] = '\0';
}

// A missing value becomes "" and so port 0, which initCommunication uses to detect an unset port.
uint16_t confPort(int key) {
  char text[kCommTextSize];
  confText(key, text, sizeof text);
  return static_cast<uint16_t>(atoi(text));
}

}  // namespace

int16_t commServiceTimeout(void) {
  zyl_int64 timeout = 0;
  getAgentCacheIntValue(SERVICE_TIMEOUT_ID, &timeout);
  return static_cast<int16_t>(timeout);
}

// The exchange reads and clears in one step, so two callers at the same time cannot both take one
// request.
bool takeHwRescanRequest(void) { return g_hwRescanRequested.exchange(false); }

int initCommunication(int *pollingNeeded) {
  // The socket interface comes up first; the later failure paths therefore close it before they
  // return 2.
  if (initSocketIF() != 0) {
    ZYL_ERROR(TRACE_SERVICES, "Error - Init communication unable to init socket IF");
    return 2;
  }
  CommSettings s;
  memset(&s, 0, sizeof s);
  s.useProxy = static_cast<int16_t>(agentUseProxy());
  confText(CONF_PROXY, s.proxy, sizeof s.proxy);
  s.proxyPort = confPort(CONF_PROXY_PORT);
  confText(CONF_SERVER, s.server, sizeof s.server);
  confText(CONF_PATH, s.path, sizeof s.path);
  s.port = confPort(CONF_PORT);
  s.securePort = confPort(CONF_SECURE_PORT);
  s.clientAuthPort = confPort(CONF_CLIENT_AUTH_SECURE_PORT);
  // One of the two server ports is enough, but the client authentication port is required: 80, 0
  // and 443 pass, while 80, 443 and 0 fail.
  if ((s.port == 0 && s.securePort == 0) || s.clientAuthPort == 0) {
    ZYL_ERROR(TRACE_SERVICES, "ERROR - Bad server port values");
    closeSocketIF();
    return 2;
  }
  char level[kCommTextSize];
  confText(CONF_SECURITY_LEVEL, level, sizeof level);
  s.securityLevel = atoi(level);
  confText(CONF_AGENTID, s.agentId, sizeof s.agentId);
  confText(CONF_ORGANIZATION, s.organization, sizeof s.organization);
  CommInitInfo info;
  memset(&info, 0, sizeof info);
  // The lock is made first, and HTTP communication is not started without it. On failure the
  // pointer goes back to null.
  if (initRwl(&services_lock) != 0 || initHttpCommunication(&s, &info) != 0) {
    ZYL_ERROR(TRACE_SERVICES, "Error - Init communication failed");
    freeRwl(services_lock);
    services_lock = nullptr;
    closeSocketIF();
    memset(&s, 0, sizeof s);
    return 2;
  }
  if (pollingNeeded != nullptr) *pollingNeeded = info.certificatePollingNeeded;
  // The SelfUpdate request later reads these two dates from the cache and sends them to the
  // server.
  setAgentCacheIntValue(CERTIFICATE_START_DATE_ID, info.caStartDate);
  setAgentCacheIntValue(CERTIFICATE_EXPIRATION_DATE_ID, info.caExpirationDate);
  writeAllToAgentCache();
  char id[kCommTextSize];
  zylInt64toA(id, info.agentId);
  // Written only when the id differs: "12" in the configuration and 15 from the communication
  // layer store "15", while equal ids leave the configuration alone.
  if (strcmp(id, s.agentId) != 0) setConfigurationValue(CONF_AGENTID, id);
  memset(&s, 0, sizeof s);
  return 0;
}

// The read lock covers the exchange with the server but not what follows from its answer. request
// changes its type with serviceId, so each caller must pass what that service expects.
int ctrlCommService(ServerInfo *server, int serviceId, void *request, void *reply,
                    int16_t timeout) {
  if (readLock(services_lock) != 0) return COMM_FAILURE;
  if (serviceId == SERVICE_PING) {
    // For a ping, request points to an int. Null or 0 means no ping is needed, and the call ends
    // without contacting the server, after giving the lock back.
    int needed = request != nullptr ? *static_cast<int *>(request) : 0;
    ZYL_TRACE_MID(TRACE_SERVICES, "PING command, ping_needed=%d", needed);
    if (needed == 0) {
      if (releaseLock(services_lock) != 0) {
        ZYL_ERROR(TRACE_SERVICES, "releaseLock failed...");
        return COMM_FAILURE;
      }
      ZYL_TRACE_MID(TRACE_SERVICES, "Ping not needed...");
      return COMM_FACADE_PING_NOT_NEEDED;
    }
  }
  // An upload passes its list twice, as the request and as the files; the other services pass no
  // files.
  List *files = serviceId == SERVICE_UPLOAD_DATA ? static_cast<List *>(request) : nullptr;
  int status = ctrlHttpCommService(server, serviceId, request, files, reply, timeout);
  // Released before the status is handled, so the reactions below do not run under the lock. If
  // the release fails they are skipped and the status is lost.
  if (releaseLock(services_lock) != 0) return COMM_FAILURE;
  switch (status) {
    // A packet the server already has needs no second sending, so it counts as success.
    case COMM_PACKET_ALREADY_RECEIVED:
    case COMM_OK:
      status = COMM_FACADE_OK;
      break;
    case COMM_CLOCK_SET:
      status = COMM_FACADE_CLOCK_SET;
      break;
    case COMM_UNKNOWN_AGENT:
      // State 0 makes the next registration request carry forceDeniedPlugin "false".
      setAgentCacheIntValue(AGENT_STATE_ID, 0);
      pluginUnknownAgent();
      status = COMM_FACADE_UNKNOWN_AGENT;
      break;
    case COMM_HW_RESCAN:
      recordHwRescan();
      // The service call itself succeeded; the caller is not told about the rescan.
      status = COMM_FACADE_OK;
      break;
    // Other values pass through untranslated; callers compare them with the CommStatus names, such
    // as COMM_CONNECTION_ERROR.
    default:
      break;
  }
  ZYL_TRACE_MID(TRACE_SERVICES, "ctrlCommService returning %d", status);
  return status;
}

// The write lock waits for running calls and holds back new ones, so settings do not change in the
// middle of a service call.
int changeCommSettings(CommSettings *change) {
  ZYL_TRACE_MID(TRACE_SERVICES, "Get lock and call changeHttpCommSettings");
  if (writeLock(services_lock) != 0) return COMM_FAILURE;
  int rc = changeHttpCommSettings(change);
  if (releaseLock(services_lock) != 0) return COMM_FAILURE;
  return rc;
}

// Takes no lock: a call blocked on the network holds the read lock, and waiting for it would
// defeat the stop.
int stopCommunication(void) {
  ZYL_TRACE_MIN(TRACE_SERVICES, "Stopping socket IF...");
  if (stopSocketIF() != 0) {
    ZYL_ERROR(TRACE_SERVICES, "Error - stopService unable to stop socket IF");
    return -1;
  }
  return 0;
}

// The lock is freed here, so no service call, download or settings change may be running or start
// until initCommunication has made a new one.
int closeCommunication(void) {
  ZYL_TRACE_MIN(TRACE_SERVICES, "free lock and call closeHttpCommunication");
  freeRwl(services_lock);
  services_lock = nullptr;
  closeSocketIF();
  return closeHttpCommunication();
}
