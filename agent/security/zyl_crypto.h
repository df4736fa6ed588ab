// The process-wide crypto context of the toolkit's crypto library, the built-in RSA public key,
// the RSA-SHA1 check of downloaded files, MD5 digests and base64.
//
// initZylRSAContext runs once at start, before the threads that use the other calls; then the
// MD5 and base64 services of the foundation's digest helpers are the ones here.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "agent/security/kpz_api.h"

namespace qor::security {
// NULL until initZylRSAContext succeeds.
extern VRC_Context *ctx;
extern VRC_EVP_PKEY *pubKey;
}  // namespace qor::security

// Loads the crypto library, makes the context and the key; 0, or -1 with nothing kept. A context
// or key already there stays.
[[nodiscard]] int initZylRSAContext(const char *toolkitDir, int fips);
// Frees the key and the context and unloads the library; the unload's result.
int disposeZylRSAContext(void);
// 0 when the kSignatureSize bytes are the built-in key's RSA-SHA1 signature of the whole file.
[[nodiscard]] int verifySignature(FILE *file, const unsigned char *signature);

// MD5 into out (16 bytes, untouched on failure); 0 or -1.
[[nodiscard]] int hashMd5FromBuffer(const void *data, int32_t length, unsigned char *out);
// Of a stdio file, read in chunks of chunkSize bytes (1 to 512) to its end.
[[nodiscard]] int hashMd5(int chunkSize, FILE *file, unsigned char *out);
// Of a descriptor, read to its end however short each read comes back.
[[nodiscard]] int hashMd5LL(int chunkSize, int descriptor, unsigned char *out);

// Standard base64 without line breaks; 2 (nothing written) when outSize is below the encoded
// length 4 * ceil(length / 3), else 0; a NUL follows only when outSize is larger.
[[nodiscard]] int encodeBase64(const void *data, unsigned length, unsigned outSize, char *out,
                               int32_t *outLength);
// Decodes length / 4 groups; out takes at least length / 4 * 3 + 1 bytes and ends with a NUL;
// 0, or 1 for an empty text or a character outside the alphabet. A leading "+ " is skipped.
[[nodiscard]] int decodeBase64(const char *text, int length, unsigned char *out, int *outLength);
// Base64 through the toolkit into *out (allocated with length bytes when NULL; free() it); the
// decoded length, 0 without an encode context or output pointer, -1 without a context or on bad
// input.
int zomv_do_b64decode_string(VRC_Context *context, const char *text, int length,
                             unsigned char **out);
