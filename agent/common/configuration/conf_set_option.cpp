// What the command line's -set option may change, with which values, and whether a reload must
// follow; and the proxy switch read from use_proxy.
#include <string.h>

#include "agent/common/configuration/conf_internal.h"
#include "agent/common/trace/trace.h"

namespace {

// Short names that the option takes for two keys.
struct Alias {
  const char *name;
  int key;
};
const Alias kAliases[] = {{"afs", CONF_ASSUME_AUTO_FS}, {"dsd", CONF_DSD_ENABLED}};
const char kUserDataPrefix[] = "userdata";

}  // namespace

int discardAllButUnsupported(const char *name) {
  if (name == nullptr) return 0;
  ZYL_TRACE_MIN(TRACE_CORE, "discardAllButUnsupported: %s", name);
  // Every userdata name passes here; keyFromString then decides whether it is one of the keys.
  if (strncmp(name, kUserDataPrefix, sizeof kUserDataPrefix - 1) == 0) return CONF_USERDATA1;
  for (const Alias &alias : kAliases)
    if (strcmp(name, alias.name) == 0) return alias.key;
  for (int key = 0; key < CONF_KEY_COUNT; ++key)
    if (qor::conf::kKeyRules[key].settable && strcmp(name, tagValues[key].name) == 0) return key;
  return 0;
}

int acceptReloadableVal(const char *value, int key) {
  if (value == nullptr) {
    ZYL_ERROR(TRACE_CORE, "the passed value for the key %d is null.", key);
    return 0;
  }
  if (!qor::conf::validKey(key)) {
    ZYL_ERROR(TRACE_CORE, "the passed key %d is not a possible configuration key.", key);
    return 0;
  }
  qor::conf::Rule rule = qor::conf::kKeyRules[key].set;
  if (rule == qor::conf::Rule::Never) {
    ZYL_ERROR(TRACE_CORE, "the passed key %d is not reloadable.", key);
    return 0;
  }
  return qor::conf::passes(rule, value, 0) ? 1 : 0;
}

int isKeyReloadable(int key) {
  if (qor::conf::validKey(key) && qor::conf::kKeyRules[key].reloadAfterSet) return 1;
  ZYL_ERROR(TRACE_CORE, "the passed key %d is not reloadable.", key);
  return 0;
}

int agentUseProxy(void) {
  char value[kUseProxyBufferSize];
  if (getConfigurationValue(CONF_USE_PROXY, value, sizeof value) != CONF_OK) {
    ZYL_ERROR(TRACE_START_STOP, "agentUseProxy - Needed tag \"%s\" not found",
              tagValues[CONF_USE_PROXY].name);
    return 0;
  }
  for (const char *yes : {"Y", "y", "yes"})
    if (strcmp(value, yes) == 0) return 1;
  for (const char *no : {"N", "n", "no"})
    if (strcmp(value, no) == 0) return 0;
  ZYL_ERROR(TRACE_START_STOP, "agentUseProxy - Bad proxy_needed value: %s", value);
  return 0;
}
