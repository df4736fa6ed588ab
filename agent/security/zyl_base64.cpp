// Base64: the encoder the foundation's digest helpers use, a checking decoder, and decoding
// through the toolkit for the built-in key.
#include <stdlib.h>
#include <string.h>

#include "agent/common/utility/zyl_digest.h"
#include "agent/security/zyl_crypto.h"

namespace {

// The value of a base64 character, -1 outside the alphabet.
int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Padding lands here as well, so decodeBase64 has to recognise '=' by itself.
  return -1;
}

}  // namespace

int encodeBase64(const void *data, unsigned length, unsigned outSize, char *out,
                 int32_t *outLength) {
  return zylPlainBase64(data, length, outSize, out, outLength);
}

int decodeBase64(const char *text, int length, unsigned char *out, int *outLength) {
  if (text == nullptr || out == nullptr || outLength == nullptr) return 1;
  *outLength = 0;
  out[0] = '\0';
  if (length >= 2 && text[0] == '+' && text[1] == ' ') {
    text += 2;
    length -= 2;
  }
  // Up to three characters beyond the last whole group are ignored: a length of 7 gives one group.
  const int groups = length > 0 ? length / 4 : 0;
  if (groups == 0) return 1;
  int n = 0;
  for (int g = 0; g < groups; ++g) {
    const char *c = text + 4 * g;
    const bool last = g == groups - 1;
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = valueOf(c[i]);
    // Padding only at the end: "xx==" or "xxx=".
    const bool pad3 = last && c[2] == '=' && c[3] == '=';
    // Also true when pad3 is, so "xx==" yields one byte and "xxx=" two. An '=' anywhere else stays
    // -1 and is rejected below.
    const bool pad4 = last && c[3] == '=';
    if (v[0] < 0 || v[1] < 0 || (v[2] < 0 && !pad3) || (v[3] < 0 && !pad4)) {
      *outLength = 0;
      out[0] = '\0';
      return 1;
    }
    // "QUI=" gives 16, 20, 8, -1: the first byte is 64 | 1 = 65, the second 64 | 2 = 66, and the
    // third is skipped, leaving "AB".
    out[n++] = static_cast<unsigned char>(v[0] << 2 | v[1] >> 4);
    if (!pad3) out[n++] = static_cast<unsigned char>((v[1] & 15) << 4 | v[2] >> 2);
    if (!pad4) out[n++] = static_cast<unsigned char>((v[2] & 3) << 6 | v[3]);
  }
  out[n] = '\0';
  *outLength = n;
  return 0;
}

int zomv_do_b64decode_string(VRC_Context *context, const char *text, int length,
                             unsigned char **out) {
  if (context == nullptr || kpzvrc_evp_encode_ctx_new == nullptr) return -1;
  if (out == nullptr || text == nullptr || length <= 0) return 0;
  VRC_EVP_ENCODE_CTX *encode = kpzvrc_evp_encode_ctx_new(context);
  if (encode == nullptr) return 0;
  // Remembers who owns the buffer: on failure only one allocated here is freed, while the caller's
  // stays. length bytes are enough, since four characters give at most three.
  const bool allocated = *out == nullptr;
  if (allocated) *out = static_cast<unsigned char *>(malloc(static_cast<size_t>(length)));
  int decoded = -1;
  int n = 0, tail = 0;
  if (*out != nullptr) {
    kpzvrc_evp_decodeinit(context, encode);
    // The final step writes behind the n bytes of the update, so the result is n + tail. No NUL is
    // added here, so the caller must go by the returned count.
    if (kpzvrc_evp_decodeupdate(context, encode, *out, &n,
                                reinterpret_cast<const unsigned char *>(text), length) >= 0 &&
        kpzvrc_evp_decodefinal(context, encode, *out + n, &tail) == 1)
      decoded = n + tail;
  }
  kpzvrc_evp_encode_ctx_free(context, encode);
  if (decoded < 0 && allocated) {
    free(*out);
    *out = nullptr;
  }
  return decoded;
}
