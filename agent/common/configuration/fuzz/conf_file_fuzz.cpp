// The configuration file end to end: the input's first line is a -set option (name=value), the
// rest the text of qoragent.ini and of the common-directory file. The file loads from disk, the
// option goes through the command line's helpers and, when they take it, into the file, which
// then loads again with that value; the common-directory reader takes the same text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/common/configuration/configuration.h"
#include "agent/common/configuration/dirs/agent_dirs.h"
#include "sysroot/sysroot.h"
#include "testing/fuzz_scratch.h"

namespace {

void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool setUp() {
  // Every fixed path goes below the scratch directory (read once, so before any use).
  setenv(ZYL_SYSROOT_ENV, qor::test::fuzzScratchDir().c_str(), 1);
  std::filesystem::create_directories(qor::sysrootPath("/etc/kelvad/pernith/common/cfg"));
  return zyl_conf_init("/tmp") == CONF_OK;
}

std::string value(int key) {
  char buffer[8192];
  return getConfigurationValue(key, buffer, sizeof buffer) == CONF_OK ? buffer : "\x01none";
}

void setOption(const std::string &name, const std::string &text, const std::string &path) {
  if (discardAllButUnsupported(name.c_str()) == 0) return;
  int key = keyFromString(name.c_str());
  if (key < 0 || key >= CONF_KEY_COUNT || !acceptReloadableVal(text.c_str(), key)) return;
  if (setConfigurationValue(key, text.c_str()) != CONF_OK) return;
  std::string stored = value(key);
  deleteConfigurationVariables();
  if (loadConfFile(path.c_str(), 0, 3) == CONF_ERR_OPEN) abort();  // it was just written
  if (value(key) != stored) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = setUp();
  if (!ready) abort();
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t eol = input.find('\n');
  std::string option = input.substr(0, eol);
  std::string text = eol == std::string::npos ? std::string() : input.substr(eol + 1);
  option.resize(strlen(option.c_str()));
  size_t equals = option.find('=');

  std::string path = qor::sysrootPath("/etc/qoragent.ini");
  writeFile(path, text);
  deleteConfigurationVariables();
  if (loadConfFile(path.c_str(), 0, 3) != CONF_ERR_OPEN && equals != std::string::npos)
    setOption(option.substr(0, equals), option.substr(equals + 1), path);

  writeFile(qor::sysrootPath("/etc/kelvad/pernith/common/cfg/log.properties"), text);
  char common[512];
  memset(common, 'x', sizeof common);
  if (OpenLogPropFile(common) == 0 && strnlen(common, sizeof common) == sizeof common) abort();
  return 0;
}
