// The V3 cipher spec codes of this layer and the OpenSSL cipher names they stand for.
#include <string.h>

#include "platform/kpzkit/src/kpzkit_limits.h"
#include "platform/kpzkit/src/ssl/ssl_internal.h"

namespace kpz::ssl {
namespace {

struct CipherSpec {
  const char *code;
  const char *openssl;
  bool fips;  // offered by a FIPS module
};

// Only suites with authenticated encryption or AES are known here; the null-encryption codes
// "00", "01" and "02" and the export and DES codes of older layers are unknown and refused.
constexpr CipherSpec kSpecs[] = {
    {"G1", "ECDHE-ECDSA-AES256-GCM-SHA384", true},
    {"G2", "ECDHE-RSA-AES256-GCM-SHA384", true},
    {"G3", "ECDHE-ECDSA-AES128-GCM-SHA256", true},
    {"G4", "ECDHE-RSA-AES128-GCM-SHA256", true},
    {"C1", "ECDHE-ECDSA-CHACHA20-POLY1305", false},
    {"C2", "ECDHE-RSA-CHACHA20-POLY1305", false},
    {"9D", "AES256-GCM-SHA384", true},
    {"9C", "AES128-GCM-SHA256", true},
    {"35", "AES256-SHA", true},
    {"2F", "AES128-SHA", true},
};

}  // namespace

const char kDefaultV3Specs[] = "G1G2G3G4C1C29D9C";
const char kTls13Suites[] =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
const char kTls13FipsSuites[] = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256";

bool cipherListFor(const std::string &specs, bool fips, std::string &list) {
  list.clear();
  if (specs.empty() || specs.size() % kCipherCodeLength != 0) return false;
  for (size_t i = 0; i < specs.size(); i += kCipherCodeLength) {
    const CipherSpec *found = nullptr;
    for (const CipherSpec &spec : kSpecs)
      if (specs.compare(i, kCipherCodeLength, spec.code) == 0) found = &spec;
    if (found == nullptr) return false;
    if (fips && !found->fips) continue;
    if (!list.empty()) list += ':';
    list += found->openssl;
  }
  return !list.empty();
}

}  // namespace kpz::ssl
