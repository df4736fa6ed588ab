// Environment helpers of the agent and its children.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"

int set_env_var(const char *name, const char *value) {
  if (name == nullptr || value == nullptr) {
    ZYL_ERROR(TRACE_SYSTEM, "Error: set_env_var bad args");
    return 1;
  }
  size_t size = strlen(name) + strlen(value) + 2;
  char *text = static_cast<char *>(malloc(size));
  if (text == nullptr) {
    ZYL_ERROR(TRACE_SYSTEM, "Error: malloc failed");
    return 1;
  }
  snprintf(text, size, "%s=%s", name, value);
  // The text belongs to the environment from here on.
  if (putenv(text) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "Error: error setting env var using putenv(%s) - errno: %d",
              ZYL_ARG_STRING, text, ZYL_ARG_INT, errno);
    free(text);
    return 1;
  }
  ZYL_TRACE_MAX(TRACE_SYSTEM, "Env var setted: %s", ZYL_ARG_STRING, text);
  return 0;
}

int get_env_var(const char *name, char *buffer, int32_t size) {
  if (name == nullptr || buffer == nullptr) {
    ZYL_ERROR(TRACE_SYSTEM, "Error: get_env_var bad args");
    return 1;
  }
  const char *value = getenv(name);
  if (value != nullptr && size > 0) {
    size_t n = strnlen(value, static_cast<size_t>(size) - 1);
    memcpy(buffer, value, n);
    buffer[n] = '\0';
    ZYL_TRACE_MAX(TRACE_SYSTEM, "Env var retrieved: %s=%s", ZYL_ARG_STRING, name, ZYL_ARG_STRING,
                  buffer);
  }
  return 0;
}

int get_env_var_len(const char *name, int32_t *length) {
  if (name == nullptr || length == nullptr) {
    ZYL_ERROR(TRACE_SYSTEM, "Error: get_env_var_len bad args");
    return 1;
  }
  const char *value = getenv(name);
  *length = value != nullptr ? static_cast<int32_t>(strlen(value)) : 0;
  return 0;
}

int env_var_prepend(const char *name, const char *value) {
  if (name == nullptr || value == nullptr) {
    ZYL_ERROR(TRACE_SYSTEM, "Error: env_var_prepend bad args");
    return 1;
  }
  if (value[0] != '/') {
    ZYL_ERROR(TRACE_SYSTEM, "Error: env_var_prepend refuses the entry \"%s\" for %s: not an absolute path",
              ZYL_ARG_STRING, value, ZYL_ARG_STRING, name);
    return 1;
  }
  const char *current = getenv(name);
  std::string old = current != nullptr ? current : "";
  size_t start = 0;
  while (start <= old.size() && !old.empty()) {
    size_t colon = old.find(':', start);
    std::string entry = old.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (entry == value) return 0;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  std::string joined = old.empty() ? std::string(value) : std::string(value) + ":" + old;
  return set_env_var(name, joined.c_str());
}
