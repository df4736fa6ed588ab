// Environment helpers of the agent and its children.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/os_utils/child_spawn.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

// Sets, reads and extends environment variables of the running process through the system layer,
// with 0 for success and 1 for failure. Prepending reads the old value, builds the joined list and
// stores it with the plain setter, so the variable changes in one step at the end. The readers
// treat an unset variable as success, so the return code alone does not tell it from a set one.
int set_env_var(const char *name, const char *value) {
  return qor::guarded(1, [&]() -> int {
    if (name == nullptr || value == nullptr) {
      ZYL_ERROR(TRACE_SYSTEM, "Error: set_env_var bad args");
      return 1;
    }
    std::string text = std::string(name) + "=" + value;
    // The environment keeps its own copy, so that a replaced value is not lost memory.
    if (os().setEnv(name, value, 1) != 0) {
      ZYL_ERROR(TRACE_SYSTEM, "Error: error setting env var using putenv(%s) - errno: %d",
                text.c_str(), errno);
      return 1;
    }
    ZYL_TRACE_MAX(TRACE_SYSTEM, "Env var setted: %s", text.c_str());
    return 0;
  });
}

int get_env_var(const char *name, char *buffer, int32_t size) {
  if (name == nullptr || buffer == nullptr) {
    ZYL_ERROR(TRACE_SYSTEM, "Error: get_env_var bad args");
    return 1;
  }
  const char *value = os().getEnv(name);
  // An unset variable leaves the buffer as it was and still returns 0. Longer values are cut:
  // "value" with size 4 gives "val" and the NUL.
  if (value != nullptr && size > 0) {
    size_t n = strnlen(value, static_cast<size_t>(size) - 1);
    memcpy(buffer, value, n);
    buffer[n] = '\0';
    ZYL_TRACE_MAX(TRACE_SYSTEM, "Env var retrieved: %s=%s", name, buffer);
  }
  return 0;
}

int get_env_var_len(const char *name, int32_t *length) {
  if (name == nullptr || length == nullptr) {
    ZYL_ERROR(TRACE_SYSTEM, "Error: get_env_var_len bad args");
    return 1;
  }
  // Unset and empty both give length 0. The NUL is not counted, so a buffer for the whole value
  // needs one byte more.
  const char *value = os().getEnv(name);
  *length = value != nullptr ? static_cast<int32_t>(strlen(value)) : 0;
  return 0;
}

int env_var_prepend(const char *name, const char *value) {
  return qor::guarded(1, [&]() -> int {
    if (name == nullptr || value == nullptr) {
      ZYL_ERROR(TRACE_SYSTEM, "Error: env_var_prepend bad args");
      return 1;
    }
    if (value[0] != '/') {
      ZYL_ERROR(TRACE_SYSTEM,
                "Error: env_var_prepend refuses the entry \"%s\" for %s: not an absolute path",
                value, name);
      return 1;
    }
    const char *current = os().getEnv(name);
    std::string old = current != nullptr ? current : "";
    ZYL_TRACE_MAX(TRACE_SYSTEM, "Old variable value: %s = %s", name, old.c_str());
    bool added = false;
    std::string joined = child_spawn::prependedList(old, value, &added);
    // An entry already in the list keeps its place: putting /a in front of /b:/a changes nothing
    // and returns 0.
    if (!added) {
      ZYL_TRACE_MAX(TRACE_SYSTEM, "env variable %s already set", name);
      return 0;
    }
    ZYL_TRACE_MAX(TRACE_SYSTEM, "New variable value: %s = %s", name, joined.c_str());
    return set_env_var(name, joined.c_str());
  });
}
