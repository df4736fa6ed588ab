// Fixed sizes, counts and cryptographic settings of the toolkit's libraries, with their reasons.
#pragma once

#include <kpzkit/kpzkm.h>
#include <stddef.h>

namespace kpz {

// A key database holds a few certificates; anything far larger is not one of ours.
constexpr size_t kMaxKeyDbBytes = 16 * 1024 * 1024;
// A Base64 certificate file (one certificate, perhaps a short chain).
constexpr size_t kMaxBase64FileBytes = 1024 * 1024;
// A PKCS #12 file given for import.
constexpr size_t kMaxPkcs12FileBytes = 16 * 1024 * 1024;

// Whole-file reads go in pieces of this size (a key database is a few kilobytes).
constexpr size_t kReadChunkBytes = 8192;

// The stash file: the password and its NUL, masked byte by byte; its readers need all of it.
constexpr size_t kStashSize = KPZKM_STASH_SIZE;
constexpr unsigned char kStashMask = KPZKM_STASH_MASK;
// Readers take only the first kStashSize bytes; a file much larger is refused unread.
constexpr size_t kMaxStashFileBytes = 64 * 1024;
constexpr const char kStashSuffix[] = ".sth";
constexpr const char kKeyDbSuffix[] = ".kdb";

// Password-based protection of the database: PBKDF2 rounds for the shrouded keys and the
// integrity check (the PKCS #12 default; each open pays them once per key and once for the MAC).
constexpr int kPbeIterations = 2048;

// A chain longer than this in one key database is a loop, not a chain.
constexpr int kMaxChainLength = 16;

// The crypto library's version text fits the 79 characters its callers read.
constexpr int kVersionTextMax = 79;

// Environments: the default number of cached sessions and how long one is offered (seconds).
constexpr int kDefaultSessionCacheSize = 8;
constexpr int kMaxSessionCacheSize = 1024;
constexpr int kDefaultSessionTimeout = 7200;
// OpenSSL's security level 2: keys of at least 112 bits of strength (RSA and DH of 2048 bits,
// elliptic curves of 224), so a server with a weak key is refused like one with a bad chain.
constexpr int kSslSecurityLevel = 2;
// A certificate date as the client certificate information gives it: "YYYYMMDDhhmmssZ" and room.
constexpr size_t kCertDateTextSize = 32;
// A peer id: 16 random bytes written as 32 hexadecimal digits.
constexpr size_t kPeerIdBytes = 16;
// The longest peer id or user data a connection takes.
constexpr size_t kMaxPeerIdLength = 256;
constexpr size_t kMaxUserDataLength = 256;
// Host names (RFC 1035: 253 characters).
constexpr size_t kMaxHostLength = 253;
// Key database and stash paths.
constexpr size_t kMaxPathLength = 4095;
// The cipher spec texts: two characters a code.
constexpr size_t kCipherCodeLength = 2;

}  // namespace kpz
