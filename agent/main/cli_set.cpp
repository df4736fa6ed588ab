// The -set option: a key of qoragent.ini changed in the running daemon, in ten steps (the key's
// check and alias, the value's check, the file edit, the reload, a registration for a changed
// user text, a hardware scan for a switched-on detection); and the value's preparation in the
// command-line process, which alone knows the caller's code set.
#include <string.h>

#include <string>

#include "agent/common/configuration/configuration.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/main/scheduler.h"
#include "lqs/lqs_util.h"

namespace {

// The value after its conversion to UTF-8, at most: the daemon's buffer of it.
constexpr size_t kConvertedValueSize = 2048;
// Text of the -set keys stored as UTF-8 whatever the caller's code set.
constexpr char kUserDataPrefix[] = "userdata";
constexpr char kScanGroup[] = "scan_group";
// A registration sends a changed user text this many seconds later.
constexpr int64_t kPluginDelaySeconds = 30;
constexpr int kDsdValueSize = 8;

bool storedAsUtf8(const char *key) {
  return strcmp(key, kScanGroup) == 0 ||
         strncmp(key, kUserDataPrefix, sizeof kUserDataPrefix - 1) == 0;
}

// A control character would end up in the file's line or in what the server is sent; in UTF-8
// text the C1 range (U+0080 to U+009F) counts as well.
bool hasControlCharacter(const char *text, bool utf8) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7f) return true;
    if (utf8 && p[0] == 0xc2 && p[1] >= 0x80 && p[1] <= 0x9f) return true;
  }
  return false;
}

// Whether every byte of the text belongs to a character of the code set.
bool validText(lqs_cs_t cs, const char *text) {
  size_t length = strlen(text);
  for (size_t n = 0; n < length; ++n)
    if (lqs_mbsbtype(cs, text, n) == -1) return false;
  return true;
}

// Step 8: the registration command again, once, 30 seconds from now; 0, or 57.
int pushPlugin() {
  ZYL_TRACE_MIN(TRACE_CORE, "Plugin command to be eventually dequeued and then pushed");
  CommandSchedule old = {};
  dequeueCommand(zylAgentGetNodeCommand, &old);
  CommandSchedule run = {zylAgentGetNodeCommand, qor::agent::schedulerNow() + kPluginDelaySeconds,
                         0, 0};
  if (pushCommand(&run, 0) != 0) {
    ZYL_ERROR(TRACE_CORE, "ERROR! Plugin command not pushed. go ahead and issue a warning");
    return AGENT_PLUGIN_NOT_SCHEDULED;
  }
  ZYL_TRACE_MIN(TRACE_CORE, "Plugin command pushed");
  ZYL_TRACE_MIN(TRACE_CORE, "a new Plugin will start at %lu with period: %d",
                static_cast<long>(run.start), static_cast<int>(run.period));
  return AGENT_OK;
}

}  // namespace

int prepareSetValue(char parms[][kCliParmSize], int parm_num) {
  if (parm_num < 2) return AGENT_OK;
  const char *key = parms[0];
  char *value = parms[1];
  if (hasControlCharacter(value, false)) {
    ZYL_ERROR(TRACE_AGENT_CLI, "The value given for the key %s holds a control character.", key);
    return AGENT_VALUE_INVALID;
  }
  if (!storedAsUtf8(key)) return AGENT_OK;
  char converted[kConvertedValueSize];
  // A byte that is no character of the caller's code set would be sent as '?': refused instead.
  bool valid = validText(default_codeset, value);
  lqs_to_utf8(default_codeset, value, -1, converted, sizeof converted);
  size_t length = strnlen(converted, sizeof converted);
  // The request carries at most 511 bytes of it.
  if (!valid || length >= static_cast<size_t>(kCliParmSize) ||
      hasControlCharacter(converted, true)) {
    ZYL_ERROR(TRACE_AGENT_CLI, "The value given for the key %s is not valid once in UTF-8.", key);
    return AGENT_VALUE_INVALID;
  }
  memcpy(value, converted, length + 1);
  return AGENT_OK;
}

int setConfigValue(char parms[][kCliParmSize], int parm_num) {
  if (parms == nullptr || parm_num < 2) return AGENT_USAGE_ERROR;
  ZYL_TRACE_MIN(TRACE_CORE, "Entering. Num of parms: %d , %s %s", parm_num, parms[0], parms[1]);
  std::string name = parms[0];
  const char *value = parms[1];
  if (discardAllButUnsupported(name.c_str()) == 0) {
    ZYL_ERROR(TRACE_CORE, "The passed key: %s cannot be accepted.", name.c_str());
    return AGENT_KEY_NOT_SETTABLE;
  }
  if (name == "afs") name = "assume_auto_fs";
  if (name == "dsd") name = "dsd_enabled";
  // The command line made the value UTF-8; a request from anywhere else is held to the same.
  bool utf8 = storedAsUtf8(name.c_str());
  if (hasControlCharacter(value, utf8) || (utf8 && !validText(utf8_codeset, value))) {
    ZYL_ERROR(TRACE_CORE, "The passed value for the key %s is not valid.", name.c_str());
    return AGENT_VALUE_INVALID;
  }
  int key = keyFromString(name.c_str());
  if (key < 0 || key >= CONF_KEY_COUNT) return AGENT_KEY_UNKNOWN;
  if (acceptReloadableVal(value, key) == 0) return AGENT_VALUE_INVALID;
  if (setConfigurationValue(key, value) != CONF_OK) return AGENT_USAGE_ERROR;
  if (isKeyReloadable(key) == 1) {
    int rc = reload_configuration_file(nullptr, 0);
    if (rc != AGENT_OK) {
      ZYL_ERROR(TRACE_CORE, "error %d occurred on reloading the agent config file.", rc);
      return rc;
    }
    ZYL_TRACE_MIN(TRACE_CORE, "Agent's config file reloaded for given key %s.", name.c_str());
  } else {
    ZYL_TRACE_MIN(TRACE_CORE,
                  "Given key %s is not reloadable. Agent's config file reloading skipped.",
                  name.c_str());
  }
  if (key == CONF_USERDATA1 || key == CONF_USERDATA2 || key == CONF_USERDATA3) {
    int rc = pushPlugin();
    if (rc != AGENT_OK) return rc;
  }
  if (key == CONF_DSD_ENABLED) {
    char stored[kDsdValueSize] = "";
    getConfigurationValue(CONF_DSD_ENABLED, stored, sizeof stored);
    if (stored[0] == 'y' || stored[0] == 'Y') {
      ZYL_TRACE_MIN(TRACE_CORE,
                    "Executing hw scan and server update as a result of modifying dsd option.");
      strcpy(parms[0], "hw");
      int rc = execSyncHwScan(parms, 1);
      ZYL_TRACE_MIN(TRACE_CORE, "hw scan executed with return code: %d", rc);
      return rc;
    }
  }
  ZYL_TRACE_MIN(TRACE_CORE, "exit OK.");
  return AGENT_OK;
}
