// Fixed sizes of the agent's toolkit loading, crypto context, digests and base64, with reasons.
#pragma once

#include <stddef.h>

namespace qor::security {

// The toolkit's library directory and the library paths built in it: 1023 characters and a NUL.
constexpr size_t kKpzPathSize = 1024;
// The version text that loadKpzkit's callers read (the toolkit set-up's record holds 256 bytes).
constexpr size_t kKpzVersionSize = 256;
// What the crypto library's version value is read into: 79 characters and a NUL.
constexpr int kVrcVersionSize = 80;
constexpr int kVrcVersionRead = 79;
// The fixed seed mixed into the generator.
constexpr int kSeedLength = 80;
// MD5 reads: the largest chunk a caller may ask for.
constexpr int kMaxMd5ChunkSize = 512;
// The signature check reads the file in pieces of this size.
constexpr size_t kSignatureReadPiece = 1024;
// An RSA key with a 512-bit modulus signs with 64 bytes.
constexpr int kSignatureSize = 64;
// The built-in key: two lines of base64, 102 characters with their line feeds.
constexpr size_t kPublicKeyTextLength = 102;
// Pointers are logged as text of at most this size.
constexpr size_t kPointerTextSize = 32;

}  // namespace qor::security
