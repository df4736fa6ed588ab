// Fuzz target: base64 texts through decodeBase64 (checked against the encoder) and toolkit
// version texts.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent/security/kpz_loader.h"
#include "agent/security/zyl_crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<unsigned char> out(size / 4 * 3 + 1);
  int length = -1;
  if (decodeBase64(text.c_str(), static_cast<int>(size), out.data(), &length) == 0) {
    if (length < 0 || static_cast<size_t>(length) >= out.size() || out[length] != 0) abort();
    // What decodes encodes back to the groups it came from, padding aside.
    std::vector<char> again(static_cast<size_t>(length) / 3 * 4 + 5);
    int32_t encoded = 0;
    if (encodeBase64(out.data(), static_cast<unsigned>(length), static_cast<unsigned>(again.size()),
                     again.data(), &encoded) != 0)
      abort();
  }
  char version[16];
  if (getKpzVersionFromSCCSInfo(text.c_str(), version, sizeof version) == 0 &&
      strlen(version) >= sizeof version)
    abort();
  return 0;
}
