// The key table's state: set-up, copies of values for any thread, single-key changes and release.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "agent/common/configuration/conf_internal.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/guarded.h"

char zyl_conf_init_done = 0;
Mutex *zyl_conf_file_mtx = nullptr;
char *zyl_conf_file_name = nullptr;
char zyl_default_temp_dir[kConfTempDirSize] = {};

namespace qor::conf {

bool storeValue(int key, const char *text, size_t length) {
  TagValue &row = tagValues[key];
  char *copy = nullptr;
  if (text != nullptr) {
    copy = static_cast<char *>(malloc(length + 1));
    if (copy != nullptr) {
      memcpy(copy, text, length);
      copy[length] = '\0';
    }
  }
  Locked lock(row.mutex);
  free(row.value);
  row.value = copy;
  return text == nullptr || copy != nullptr;
}

}  // namespace qor::conf

int zyl_conf_init(const char *defaultTempDir) {
  // Mutexes are made once and live as long as the process; a second call only renews the default.
  if (!zyl_conf_init_done) {
    for (TagValue &row : tagValues) {
      if (row.mutex == nullptr) row.mutex = createMutex();
      if (row.mutex == nullptr) return CONF_ERR_STATE;
    }
    if (zyl_conf_file_mtx == nullptr) zyl_conf_file_mtx = createMutex();
    if (zyl_conf_file_mtx == nullptr) return CONF_ERR_STATE;
  }
  size_t length = defaultTempDir != nullptr ? strnlen(defaultTempDir, kConfTempDirSize - 1) : 0;
  memcpy(zyl_default_temp_dir, defaultTempDir != nullptr ? defaultTempDir : "", length);
  zyl_default_temp_dir[length] = '\0';
  zyl_conf_init_done = 1;
  return CONF_OK;
}

int getConfigurationValue(int key, char *buffer, int length) {
  if (!zyl_conf_init_done) return CONF_ERR_STATE;
  if (!qor::conf::validKey(key)) return CONF_ERR_KEY;
  bool room = buffer != nullptr && length > 0;
  TagValue &row = tagValues[key];
  qor::conf::Locked lock(row.mutex);
  if (row.value == nullptr) {
    if (room) buffer[0] = '\0';
    return CONF_ERR_NO_VALUE;
  }
  if (room) {
    size_t cut = strnlen(row.value, static_cast<size_t>(length) - 1);
    memcpy(buffer, row.value, cut);
    buffer[cut] = '\0';
  }
  return CONF_OK;
}

bool qor::conf::fitsOneLine(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

int setConfigurationValue(int key, std::string_view value) {
  if (!zyl_conf_init_done) return CONF_ERR_STATE;
  if (!qor::conf::validKey(key)) return CONF_ERR_KEY;
  if (!qor::conf::fitsOneLine(value)) {
    ZYL_ERROR(TRACE_CORE, "the value for the key %d holds a line break or a NUL; refused.", key);
    return CONF_ERR_BAD_VALUE;
  }
  return qor::guarded(CONF_ERR_STATE, [&]() -> int {
    // Stored as the file will give it back: the loader trims a value's white space.
    std::string scratch;
    std::string text(qor::conf::trimmed(value, scratch));
    qor::conf::Locked fileLock(zyl_conf_file_mtx);
    if (zyl_conf_file_name == nullptr) {
      ZYL_ERROR(TRACE_CORE, "setConfigurationValue: no configuration file has been loaded.");
      return CONF_ERR_STATE;
    }
    int result = zyl_modify_param_in_file(key, text.c_str());
    if (result == CONF_ERR_NOT_IN_FILE) result = zyl_add_param_to_file(key, text.c_str());
    if (result != CONF_OK) return result;
    // A line without a value loads as no value, and then as the key's default where it has one.
    if (text.empty()) {
      qor::conf::storeValue(key, nullptr, 0);
      setDefaultValue(key);
      return CONF_OK;
    }
    return qor::conf::storeValue(key, text.data(), text.size()) ? CONF_OK : CONF_ERR_STATE;
  });
}

int setConfigurationValue(int key, const char *value) {
  if (value == nullptr) {
    if (!zyl_conf_init_done) return CONF_ERR_STATE;
    ZYL_ERROR(TRACE_CORE, "the passed value for the key %d is null.", key);
    return CONF_ERR_BAD_VALUE;
  }
  return setConfigurationValue(key, std::string_view(value));
}

void deleteConfigurationVariables(void) {
  if (!zyl_conf_init_done) return;
  for (int key = 0; key < CONF_KEY_COUNT; ++key) qor::conf::storeValue(key, nullptr, 0);
  // Key mutexes are all released by now, so taking the file mutex keeps the lock order.
  qor::conf::Locked lock(zyl_conf_file_mtx);
  free(zyl_conf_file_name);
  zyl_conf_file_name = nullptr;
}
