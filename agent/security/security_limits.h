// Fixed sizes of the agent's toolkit loading, crypto context, digests and base64, keystore and
// secure connections, with reasons.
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

// Keystore file paths: 1023 characters and a NUL.
constexpr int kKeystorePathSize = 1024;
// A keystore password with its NUL: the longest one the toolkit stashes (KPZKM_PASSWORD_MAX),
// so that a stashed password is used whole.
constexpr int kKeystorePasswordSize = 129;
// The stash file's fixed size (KPZKM_STASH_SIZE).
constexpr int kStashFileSize = 129;
// Where labels are copied: 79 characters and a NUL.
constexpr int kLabelSize = 80;
// The time text of new labels: 13 characters, room to spare.
constexpr int kTimeTextSize = 15;
// A label already taken gets a suffix "_2" up to this one before the store gives up.
constexpr int kMaxLabelSuffix = 99;
// The common name, organizational unit, organization and country read from a certificate.
constexpr int kCertNameSize = 256;
// Each environment's session-id caches (V2 and V3).
constexpr int kSessionCacheSize = 8;
// Decimal text of an I/O timeout handed to the receive callback.
constexpr int kTimeoutTextSize = 16;
// Peer and session ids are traced by length and this many hexadecimal digits of their MD5.
constexpr int kIdDigestDigits = 8;
// Dates traced with "%c".
constexpr int kDateTextSize = 64;

}  // namespace qor::security
