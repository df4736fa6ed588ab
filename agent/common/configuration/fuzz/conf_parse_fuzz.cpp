// Fuzzes the configuration file's reader and single-key editor: any text loads and checks
// without harm, and an edited or appended text reads back with the new value for that key and
// every other key as before.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "agent/common/configuration/conf_internal.h"

namespace {

std::vector<std::string> loadAll(std::string_view text) {
  deleteConfigurationVariables();
  qor::conf::parseConfText(text, 0);
  std::vector<std::string> values;
  for (int key = 0; key < CONF_KEY_COUNT; ++key) {
    char buffer[4096];
    int rc = getConfigurationValue(key, buffer, sizeof buffer);
    values.push_back(rc == CONF_OK ? buffer : "\x01none");
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = zyl_conf_init("/tmp") == CONF_OK;
  if (!ready || size < 2) return 0;
  ConfFormatVersion version = data[0] % 12 - 1;
  int key = data[1] % CONF_KEY_COUNT;
  std::string_view text(reinterpret_cast<const char *>(data) + 2, size - 2);

  // Loading, a reload over it, and the line parser with its messages.
  qor::conf::parseConfText(text, 0);
  checkConf(version);
  qor::conf::parseConfText(text, 1);
  checkConf(version);
  size_t messages = 0;
  ConfReportContext context = {&messages, [](void *user, const char *, int, int) {
                                 ++*static_cast<size_t *>(user);
                               }};
  std::string line(text.substr(0, text.find('\0')));
  parseBuffer(line.c_str(), 1, &context);

  // The edit the -set option would make.
  const std::string newValue = "v=1 #x";
  std::vector<std::string> before = loadAll(text);
  size_t begin, end;
  std::string changed =
      qor::conf::findValueRegion(text, tagValues[key].name, &begin, &end)
          ? qor::conf::editedText(text, begin, end, newValue)
          : qor::conf::appendedText(text, tagValues[key].comment, tagValues[key].name, newValue);
  std::vector<std::string> after = loadAll(changed);
  before[static_cast<size_t>(key)] = newValue;
  if (before != after) abort();
  return 0;
}
