// Digest helpers: 64-bit keys, hexadecimal and base64 texts of MD5 digests of a text, and the
// hook through which the communication layer supplies MD5 and base64.
#pragma once

#include <stdint.h>

constexpr int kMd5Size = 16;
constexpr int kMd5HexSize = 33;     // 32 digits and the NUL
constexpr int kMd5Base64Size = 24;  // without NUL

// 0: out holds the first 8 digest bytes read little-endian, bit 63 cleared; 1 the digest failed.
int zyl_hashMD5(const char *text, uint64_t *out);
// 0; out (33 bytes) holds 32 lower-case hexadecimal digits and a NUL.
int hash16to32(const unsigned char *digest, char *out);
// 0 for exactly 32 hexadecimal digits; 1 otherwise (the bytes converted so far are in out).
int hash32to16(const char *text, unsigned char *out);
// 0: out holds the 24 base64 characters of the text's MD5 digest (no NUL) and *length 24; 1 failure.
int calculateHash(const char *text, int32_t *length, char *out);

// The digest services. The communication layer installs its own once its toolkit is set up; until
// then the built-in ones serve.
struct DigestServices {
  // 0 and the 16 digest bytes in out, or -1 (out untouched).
  int (*hashMd5FromBuffer)(const void *data, int32_t length, unsigned char *out);
  // 0, or 2 when capacity is below the encoded length (nothing written); *encodedLength (when
  // given) receives 4 * ceil(length / 3); a NUL follows only when capacity is larger.
  int (*encodeBase64)(const void *data, unsigned length, unsigned capacity, char *out,
                      int32_t *encodedLength);
};

// Installs services (NULL: the built-in ones) and returns those in place.
DigestServices setDigestServices(const DigestServices *services);

// The built-in services.
int zylPlainMd5(const void *data, int32_t length, unsigned char *out);
int zylPlainBase64(const void *data, unsigned length, unsigned capacity, char *out,
                   int32_t *encodedLength);
