// Fuzzes the scanner registry reader: any bytes read without harm, and a home directory found is
// one line's non-empty trimmed value without '#', with "/bin" after it, within OXAcfgDir.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "agent/common/system_info/oxa_registry.h"
#include "agent/common/utility/agent_globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (file == nullptr) return 0;
  OXAcfgDir[0] = '\0';
  int rc = qor::system_info::readOxaRegistry(file);
  fclose(file);
  size_t length = strnlen(OXAcfgDir, sizeof OXAcfgDir);
  if (rc == 0) {
    if (length < 5 || length >= sizeof OXAcfgDir || strcmp(OXAcfgDir + length - 4, "/bin") != 0)
      abort();
    if (strchr(OXAcfgDir, '#') != nullptr || memchr(data, '=', size) == nullptr) abort();
  } else if (rc != 1 || length != 0) {
    abort();
  }
  return 0;
}
