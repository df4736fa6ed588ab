// The trace settings of the configuration file over arbitrary texts: level, sizes and file counts
// go into the logging objects of the daemon's set-up, and every size and count that lands there
// stays within its bounds.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent/common/trace/setup/logsetup.h"
#include "agent/common/trace/setup/logsetup_limits.h"
#include "sysroot/sysroot.h"
#include "testing/fuzz_scratch.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

using namespace qor::logsetup;

bool setUp() {
  setenv(ZYL_SYSROOT_ENV, qor::test::fuzzScratchDir().c_str(), 1);
  if (loggerConfiguration(nullptr, LOGGER_MODE_DAEMON) != 0) return false;
  atexit(shutDownLogger);
  return true;
}

long intProp(const char *object, const char *property) {
  VxrObject *handler = VxrGetObject(object, nullptr);
  if (handler == nullptr) return -1;
  char *text = VxrGetObjProp(handler, property, nullptr);
  long value = text != nullptr ? atol(text) : -1;
  NysMemoryFree(text);
  VxrReleaseObject(handler);
  return value;
}

void checkBounds() {
  long bytes = intProp(kDaemonTraceHandler, "maxFileBytes");
  long files = intProp(kDaemonTraceHandler, "maxFiles");
  if (bytes != -1 && (bytes < kMinFileBytes || bytes > kMaxFileBytes)) abort();
  if (files != -1 && (files < kMinFiles || files > kMaxFiles)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = setUp();
  if (!ready) abort();
  // Up to four NUL-separated texts, each a setting's value.
  std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> texts;
  for (size_t start = 0; texts.size() < 4; start += texts.back().size() + 1) {
    texts.push_back(start < input.size() ? std::string(input.c_str() + start) : std::string());
    if (start >= input.size()) break;
  }
  texts.resize(4);
  confTraceLevel(texts[0].c_str());
  confTraceSize(texts[1].c_str());
  confTraceNumber(texts[2].c_str(), static_cast<int>(texts[3].size()));
  confMsgLogSize(texts[3].c_str());
  confMsgLogNumber(texts[2].c_str());
  loggerReload(texts[0].c_str(), texts[3].c_str(), texts[1].c_str());
  checkBounds();
  return 0;
}
