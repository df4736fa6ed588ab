// Writes and reads the stash file: the password, its NUL and zero padding to the full size, each
// byte combined with the mask by exclusive-or.
#include "platform/kpzkit/src/common/stash.h"

#include <string.h>

#include "platform/kpzkit/src/unix/file_io.h"
#include "platform/kpzkit/src/kpzkit_limits.h"

namespace kpz {

std::string stashPathFor(const std::string &keyDbPath) {
  const size_t suffix = sizeof kKeyDbSuffix - 1;
  if (keyDbPath.size() > suffix &&
      keyDbPath.compare(keyDbPath.size() - suffix, suffix, kKeyDbSuffix) == 0)
    return keyDbPath.substr(0, keyDbPath.size() - suffix) + kStashSuffix;
  return keyDbPath + kStashSuffix;
}

StashResult writeStash(const std::string &stashPath, const SecretBytes &password) {
  if (password.size() >= kStashSize) return StashResult::TooLong;
  unsigned char masked[kStashSize] = {};
  memcpy(masked, password.data(), password.size());
  for (unsigned char &b : masked) b ^= kStashMask;
  int rc = replaceFile(stashPath, masked, sizeof masked);
  OPENSSL_cleanse(masked, sizeof masked);
  return rc == 0 ? StashResult::Ok : StashResult::Error;
}

StashResult readStash(const std::string &stashPath, SecretBytes &password) {
  std::vector<unsigned char> bytes;
  // Only the first kStashSize bytes count; a file far larger than that is no stash file.
  switch (readWholeFile(stashPath, kMaxStashFileBytes, bytes)) {
    case ReadResult::Ok:
      break;
    case ReadResult::NotFound:
      return StashResult::NotFound;
    case ReadResult::TooLarge:
      return StashResult::Malformed;
    case ReadResult::Error:
      return StashResult::Error;
  }
  StashResult result = StashResult::Malformed;
  if (bytes.size() >= kStashSize) {
    for (size_t i = 0; i < kStashSize; ++i) bytes[i] ^= kStashMask;
    const void *nul = memchr(bytes.data(), 0, kStashSize);
    if (nul != nullptr) {
      size_t length = static_cast<const unsigned char *>(nul) - bytes.data();
      password.assign(bytes.data(), length);
      result = length > 0 ? StashResult::Ok : StashResult::Malformed;
    }
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return result;
}

}  // namespace kpz
