// Fuzzes the reading of scanner file names, which carry versions the server chose: any name is
// read without harm, and a name read as prefix + version + extension is exactly those three.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/main/scanner_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string name(reinterpret_cast<const char *>(data), size);
  name = name.substr(0, name.find('\0'));
  char prefix[kScannerBaseNameSize], extension[kScannerExtensionSize];
  ZylVersion version{0, 0};
  if (tokenizeScannerFilename(name.c_str(), prefix, &version, extension) != 1) return 0;
  size_t p = strlen(prefix), e = strlen(extension);
  if (strpbrk(prefix, "0123456789") != nullptr || extension[0] != '.' ||
      name.compare(0, p, prefix) != 0 || name.compare(name.size() - e, e, extension) != 0 ||
      strchr(extension + 1, '.') != nullptr)
    abort();
  // The version text between them begins with a digit.
  if (p + e >= name.size() || name[p] < '0' || name[p] > '9') abort();
  return 0;
}
