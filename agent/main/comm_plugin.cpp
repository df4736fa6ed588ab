// The PlugIn command: the registration request, the facade's result mapped to a command result,
// and the unknown-agent state that keeps repeated reports to one scheduled registration.
#include "agent/main/comm_plugin.h"

#include <string.h>

#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/configuration/configuration.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/comm_facade.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/main/scheduler.h"
#include "agent/main/upload_commands.h"
#include "agent/net/services.h"

// Goes from 0 to 4 in pluginUnknownAgent and back to 0 after a successful registration, a failed
// push or the start of the commands thread.
std::atomic<int> unknownAgentStatus{0};

namespace {

// The period of each PlugIn command pushed here, whether it comes from schedulePlugin or from an
// unknown-agent report.
constexpr int32_t kPlugInPeriod = 180;
constexpr int kUnknownAgentPlugDelay = 3;
// Widths of the configuration values sent, as the server takes them.
constexpr int kSecurityLevelChars = 24;
constexpr int kScanGroupChars = 120;
constexpr int kUserDataChars = 120;
constexpr int kDsdChars = 7;
constexpr int kHostNameChars = 128;

// The buffer has one byte more than chars for the terminator, and the result is cut to the text's
// real length. An unset value and a failed read both give "", so callers cannot tell them apart.
std::string confValue(int key, int chars) {
  std::string value(static_cast<size_t>(chars) + 1, '\0');
  if (getConfigurationValue(key, &value[0], chars + 1) != CONF_OK) return "";
  value.resize(strlen(value.c_str()));
  return value;
}

// The longest signed 64-bit number has 20 characters with its minus sign, so 24 bytes hold it and
// the terminator.
std::string cacheDecimal(int id) {
  zyl_int64 value = 0;
  getAgentCacheIntValue(id, &value);
  char text[24];
  zylInt64toA(text, value);
  return text;
}

// The start time is schedulerNow() plus the delay and fills both time fields of the schedule. True
// means that the command was queued, not that a registration took place.
bool pushPlugIn(int delay) {
  int64_t start = qor::agent::schedulerNow() + delay;
  CommandSchedule s = {zylAgentGetNodeCommand, start, start, kPlugInPeriod};
  return pushCommand(&s, 0) == 0;
}

// The registration request in the order the server reads it; NULL when it cannot be made.
PropList *registrationRequest() {
  // The caller owns the returned list and frees it with deletePropList. The adding calls get the
  // address of the pointer, so it is this variable that must be returned after the last of them.
  PropList *list = createList(sizeof(PropEntry));
  if (list == nullptr) return nullptr;
  zyl_int64 state = 0;
  // A failed read is only logged; the request is still built.
  if (getAgentCacheIntValue(AGENT_STATE_ID, &state) != 0)
    ZYL_ERROR(TRACE_SERVICES, "zylAgentGetNodeCommand - Unable to get agent status (%d)", 1);
  // forceDeniedPlugin is "true" only for state 1, which unknownAgentPlugged stores after a
  // successful registration. An agent whose state was set back to 0 sends "false".
  const std::pair<const char *, std::string> fixed[] = {
      {"agentVersion", ZYL_AGENT_VERSION_TEXT},
      {"osName", "Solaris_x86"},
      {"securityLevel", confValue(CONF_SECURITY_LEVEL, kSecurityLevelChars)},
      {"scanGroupName", confValue(CONF_SCAN_GROUP, kScanGroupChars)},
      {"catalogMajorVersion", cacheDecimal(CATALOG_MAJOR_VERSION_SOLARIS_ID)},
      {"catalogMinorVersion", cacheDecimal(CATALOG_MINOR_VERSION_SOLARIS_ID)},
      {"catalogHash", cacheDecimal(CATALOG_HASH_SOLARIS_ID)},
      {"forceDeniedPlugin", state == 1 ? "true" : "false"},
  };
  for (const auto &p : fixed) addPropToList(&list, p.first, p.second.c_str());
  const std::pair<const char *, int> userData[] = {
      {"userdata1", CONF_USERDATA1}, {"userdata2", CONF_USERDATA2}, {"userdata3", CONF_USERDATA3}};
  for (const auto &u : userData) {
    std::string value = confValue(u.second, kUserDataChars);
    // User data is optional: an empty value leaves its property out instead of sending an empty
    // one.
    if (!value.empty()) addPropToList(&list, u.first, value.c_str());
  }
  char dsd[kDsdChars + 1];
  // A missing flag or a failed append is logged and the request goes out without dsdEnabled, in
  // contrast to the host name below.
  if (getConfigurationValue(CONF_DSD_ENABLED, dsd, sizeof dsd) != CONF_OK) {
    ZYL_ERROR(TRACE_SERVICES,
              "zylAgentGetNodeCommand: error reading dsd_enabled flag from memory!");
  } else if (addPropToList(&list, "dsdEnabled", dsd) != 0) {
    ZYL_ERROR(TRACE_SERVICES, "failed to append plugin property %s value %s, addPropToList",
              "dsdEnabled", dsd);
  }
  char host[kHostNameChars + 1];
  // The host name is mandatory: without it, or when it cannot be appended, the list is freed and
  // the command ends with a retry.
  int rc = zyl_get_hostname(host, sizeof host);
  if (rc != 0) {
    ZYL_ERROR(TRACE_SERVICES, "failed to get hostname zyl_get_hostname rc: %d", rc);
    deletePropList(list);
    return nullptr;
  }
  rc = addPropToList(&list, "hostname", host);
  if (rc != 0) {
    ZYL_ERROR(TRACE_SERVICES, "failed to append plugin property %s value %s, addPropToList rc: %d",
              "hostname", host, rc);
    deletePropList(list);
    return nullptr;
  }
  return list;
}

}  // namespace

// Builds the request, sends it through the facade and turns the status into a command result. The
// cases in which the server answered call setConnectionUp; a connection error and the default case
// do not. Neither parameter is used, which lets doPlugin pass null for both.
int zylAgentGetNodeCommand(CommandSchedule *, void *) {
  return qor::guarded(0, [&]() -> int {
    PropList *request = registrationRequest();
    if (request == nullptr) return CMD_RESULT_RETRY;
    int rc = ctrlCommService(nullptr, SERVICE_PLUGIN, request, nullptr, commServiceTimeout());
    // Freed right after the call, before the status is looked at, so no case below has to do it.
    deletePropList(request);
    int result = CMD_RESULT_RETRY;
    switch (rc) {
      // During a registration this status counts as success. The facade has by now set the agent
      // state to 0 and called pluginUnknownAgent; unknownAgentPlugged below sets the state to 1
      // again.
      case COMM_FACADE_UNKNOWN_AGENT:
        ZYL_TRACE_MIN(TRACE_SERVICES,
                      "zylAgentGetNodeCommand - First plug-in to server, resetting cache data");
        [[fallthrough]];
      case COMM_FACADE_OK:
        setConnectionUp();
        // The argument 1 also removes a queued cache reset command.
        unknownAgentPlugged(1);
        ZYL_TRACE_MIN(TRACE_SERVICES, "zylAgentGetNodeCommand - Schedule data upload in 5 seconds");
        scheduleDataUpload(5);
        result = CMD_RESULT_OK_END;
        break;
      case COMM_CONNECTION_ERROR:
        ZYL_TRACE_MIN(TRACE_SERVICES, "zylAgentGetNodeCommand - Connection error");
        ZYL_ERROR(TRACE_SERVICES,
                  "Could not connect to server - check if it is up&runnig and if address specified "
                  "in qoragent.ini is correct.");
        result = CMD_RESULT_NO_CONNECTION;
        break;
      case COMM_FACADE_CLOCK_SET:
        setConnectionUp();
        result = 7;
        break;
      // The result stays a retry and the agent state is kept, unlike the unknown node case, which
      // clears the state and saves it.
      case COMM_UNKNOWN_DIVISION:
        setConnectionUp();
        break;
      case COMM_UNKNOWN_NODE:
        setConnectionUp();
        setAgentCacheIntValue(AGENT_STATE_ID, 0);
        ZYL_TRACE_MIN(TRACE_SERVICES, "zylAgentGetNodeCommand - Unknown node id/division id");
        writeAllToAgentCache();
        break;
      case COMM_INVALID_CATALOG:
      case COMM_INVALID_CATALOG_TIMESTAMP:
        setConnectionUp();
        // rc is passed on because three statuses share this processing: the two catalogue ones
        // here and the denial below, which differs in its result, 12 instead of 6.
        executeInvalidCatalogProcessing(rc);
        result = 6;
        break;
      case COMM_PLUGIN_DENIED:
        setConnectionUp();
        executeInvalidCatalogProcessing(rc);
        result = 12;
        break;
      // Also reached when the facade could not get or release its lock; the result remains a
      // retry.
      default:
        ZYL_ERROR(TRACE_SERVICES, "zylAgentGetNodeCommand - Unable to plug-in");
        break;
    }
    ZYL_TRACE_MIN(TRACE_SERVICES, "zylAgentGetNodeCommand returning %d", result);
    return result;
  });
}

// Registers at once on the caller's thread instead of queueing a command. Results other than the
// two OK values count as failure, so a clock just set (7) gives 0.
int doPlugin(void) {
  int rc = zylAgentGetNodeCommand(nullptr, nullptr);
  if (rc == CMD_RESULT_OK || rc == CMD_RESULT_OK_END) return 1;
  ZYL_ERROR(TRACE_SERVICES, "Error %d occured while attempting to perform agent plugin.", rc);
  return 0;
}

// Does not look at unknownAgentStatus, so repeated calls each push a command. A failed push is
// only traced, and the caller does not learn of it.
void schedulePlugin(int delay) {
  if (pushPlugIn(delay))
    ZYL_TRACE_MIN(TRACE_SERVICES, "schedulePlugin -push plugin successfull");
  else
    ZYL_TRACE_MIN(TRACE_SERVICES, "schedulePlugin -push plugin failure");
}

// Resetting the status allows a later unknown-agent report to schedule a registration again. The
// cache is written last so that it includes the new state.
void unknownAgentPlugged(int dequeueReset) {
  ZYL_TRACE_MID(TRACE_SERVICES, "unknownAgentPlugged - status: %d", unknownAgentStatus.load());
  unknownAgentStatus.store(0);
  setAgentCacheIntValue(AGENT_STATE_ID, 1);
  if (dequeueReset != 0) dequeueCommand(zylAgentResetCacheCommand, nullptr);
  int rc = writeAllToAgentCache();
  ZYL_TRACE_MID(TRACE_SERVICES, "unknownAgentPlugged - exit: %d", rc);
}

void pluginUnknownAgent(void) {
  ZYL_TRACE_MIN(TRACE_SERVICES, "pluginUnknownAgent entry: %d", unknownAgentStatus.load());
  // One report schedules the registration; later ones (from any thread) wait for its outcome.
  int expected = 0;
  // The compare and exchange is one atomic step: of several threads that see 0, one sets 4 and
  // goes on, and the others return without touching cache or queue.
  if (!unknownAgentStatus.compare_exchange_strong(expected, kUnknownAgentPlugScheduled)) return;
  // Stored before the push, so the registration that follows reads state 0 when it builds its
  // request.
  setAgentCacheIntValue(AGENT_STATE_ID, 0);
  writeAllToAgentCache();
  if (!pushPlugIn(kUnknownAgentPlugDelay)) {
    ZYL_TRACE_MIN(TRACE_SERVICES, "pluginUnknownAgent -push plugin failure");
    // Without this reset the status would stay at 4 with no registration queued, and further
    // reports would be ignored.
    unknownAgentStatus.store(0);
    return;
  }
  ZYL_TRACE_MIN(TRACE_SERVICES, "pluginUnknownAgent -push plugin successfull");
}

int zylAgentInitPolling(void) {
  unknownAgentStatus.store(0);
  return 1;
}
