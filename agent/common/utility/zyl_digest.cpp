// 64-bit keys and hexadecimal and base64 texts of MD5 digests.
#include "agent/common/utility/zyl_digest.h"

#include <string.h>

#include "agent/common/utility/zyl_int64.h"

namespace {

const DigestServices kBuiltIn = {zylPlainMd5, zylPlainBase64};
DigestServices g_services = kBuiltIn;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The previous table is returned by value, so a caller can keep it and pass its address later to
// restore it. The hash functions read g_services at each call, so a swap counts from the next one.
DigestServices setDigestServices(const DigestServices *services) {
  DigestServices previous = g_services;
  g_services = services != nullptr ? *services : kBuiltIn;
  return previous;
}

int zyl_hashMD5(const char *text, uint64_t *out) {
  if (text == nullptr || out == nullptr) return 1;
  unsigned char digest[kMd5Size];
  if (g_services.hashMd5FromBuffer(text, static_cast<int32_t>(strlen(text)), digest) != 0) return 1;
  uint64_t key = 0;
  // Going from byte 7 down leaves digest[0] in the lowest byte: 01 02 followed by six zero bytes
  // gives 0x0201.
  for (int i = 7; i >= 0; --i) key = key << 8 | digest[i];
  normalizeUInt64(&key);
  *out = key;
  return 0;
}

int hash16to32(const unsigned char *digest, char *out) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < kMd5Size; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[2 * kMd5Size] = '\0';
  return 0;
}

int hash32to16(const char *text, unsigned char *out) {
  if (text == nullptr) return 1;
  for (int i = 0; i < kMd5Size; ++i) {
    int high = hexValue(text[2 * i]);
    // Checked before the next character is read: the NUL of a short text gives -1 here, so nothing
    // behind it is touched.
    if (high < 0) return 1;
    int low = hexValue(text[2 * i + 1]);
    if (low < 0) return 1;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return text[2 * kMd5Size] == '\0' ? 0 : 1;
}

int calculateHash(const char *text, int32_t *length, char *out) {
  if (text == nullptr || out == nullptr) return 1;
  unsigned char digest[kMd5Size] = {};
  if (g_services.hashMd5FromBuffer(text, static_cast<int32_t>(strlen(text)), digest) != 0) return 1;
  int32_t encoded = 0;
  // 16 bytes encode to 4 * 6 = 24 characters, exactly the capacity given, so no NUL follows and
  // the caller must go by the length.
  if (g_services.encodeBase64(digest, kMd5Size, kMd5Base64Size, out, &encoded) != 0) return 1;
  if (length != nullptr) *length = encoded;
  return 0;
}
