// The crypto context, the built-in public key and the signature check of downloaded files.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/zyl_digest.h"
#include "agent/security/kpz_loader.h"
#include "agent/security/security_limits.h"
#include "agent/security/signing_public_key.h"
#include "agent/security/zyl_crypto.h"

namespace qor::security {

// Builds, shares and tears down the process-wide crypto state, and checks file signatures with it.
// initZylRSAContext loads the libraries, makes ctx, decodes pubKey and last registers the digest
// functions; disposeZylRSAContext withdraws the digests first and unloads the libraries last. The
// MD5 code works through the same ctx, and verifySignature returns -1 while ctx or pubKey is null.
VRC_Context *ctx = nullptr;
// Owned here and tied to ctx: it is made and freed through that context, so it has to go before
// ctx does.
VRC_EVP_PKEY *pubKey = nullptr;

namespace {

// Mixed into the generator as bytes without entropy: it adds to OpenSSL's own seeding.
constexpr unsigned char kFixedSeed[kSeedLength + 1] =
    "qoragent:vrc-seed:7f3a9c1e5b2d8046:e1c7a5930b6f2d84:5c0e9b7a3f1d6284:a8e4c2b0";
static_assert(sizeof kFixedSeed - 1 == kSeedLength, "the seed is 80 bytes");

// The format must take majRC, minRC and the description in that order, as %d, %d and %s.
void statusError(const char *format, const VRC_Status &status) {
  ZYL_ERROR(TRACE_NETWORK, format, status.majRC, status.minRC, status.description);
}

constexpr char kStatusFailure[] = "Error - VRC Status=majRC:(%d)-minRC:(%d) description=(%s)";

// Steps 2 to 8 of the context set-up; the context, or NULL (cleaned up).
VRC_Context *initVrcCrypto(const char *toolkitDir, int fips) {
  ZYL_TRACE_MID(TRACE_NETWORK, fips ? "Initializing VRC in fips mode ..."
                                    : "Initializing VRC NOT in fips mode ...");
  ZYL_TRACE_MID(TRACE_NETWORK, "VRC installation directory is %s ...", toolkitDir);
  VRC_Status status{};
  VRC_Context *context = kpzvrc_init(&status, toolkitDir);
  // A context can come back together with an error status, so both are tested. The status is
  // logged before the clean-up, which is handed the same structure.
  if (context == nullptr || status.majRC == VRC_ERROR) {
    statusError(kStatusFailure, status);
    kpzvrc_cleanup(&context, &status);
    return nullptr;
  }
  const char *mode = fips ? "on" : "off";
  ZYL_TRACE_MID(TRACE_NETWORK, "Setting vrc fips mode to (%s) ...", mode);
  // From here ok carries the result: a step runs only when the ones before it succeeded, so the
  // status logged at the end is that of the first failure.
  bool ok = kpzvrc_setvalue(context, &status, VRC_ID_FIPS_MODE, mode) != VRC_ERROR;
  if (ok) {
    ZYL_TRACE_MID(TRACE_NETWORK, "Attaching to vrc context...");
    ok = kpzvrc_attach(context, &status) != VRC_ERROR;
  }
  if (ok) {
    ZYL_TRACE_MID(TRACE_NETWORK, (status.mode & VRC_MODE_FIPS) != 0
                                     ? "Vrc is operating in fips mode..."
                                     : "Vrc is NOT operating in fips mode...");
  }
  // The self test runs in fips mode only. It has to return exactly VRC_OK, while the other steps
  // fail only on VRC_ERROR, and it logs a message of its own.
  if (ok && fips) {
    ZYL_TRACE_MID(TRACE_NETWORK, "Performing FIPS 140-2 self test...");
    if (kpzvrc_selftest(context, &status) != VRC_OK) {
      statusError("Self Test Function Failed  - VRC Status=majRC:(%d)-minRC:(%d) description=(%s)",
                  status);
      kpzvrc_cleanup(&context, &status);
      return nullptr;
    }
    ZYL_TRACE_MID(TRACE_NETWORK, "Self test passed!");
  }
  char version[kVrcVersionSize] = "";
  if (ok) {
    ZYL_TRACE_MID(TRACE_NETWORK, "Getting vrc version...");
    ok = kpzvrc_getvalue(context, &status, VRC_ID_VERSION, version, kVrcVersionRead) != VRC_ERROR;
  }
  if (!ok) {
    statusError(kStatusFailure, status);
    kpzvrc_cleanup(&context, &status);
    return nullptr;
  }
  ZYL_TRACE_MID(TRACE_NETWORK, "Vrc version is %s", version);
  ZYL_TRACE_MID(TRACE_NETWORK, "Inizialinzing random seed...");
  kpzvrc_rand_seed(context, kFixedSeed, kSeedLength);
  // On success the context lives on, so the status is released by itself; the failure paths hand
  // it to kpzvrc_cleanup with the context.
  kpzvrc_status_cleanup(nullptr, &status);
  return context;
}

// The built-in key as a toolkit key object, or NULL.
VRC_EVP_PKEY *read_public_key() {
  // Needs ctx to be set already. The caller owns the returned key.
  VRC_EVP_PKEY *key = kpzvrc_evp_pkey_new(ctx);
  if (key == nullptr) return nullptr;
  unsigned char *der = nullptr;
  int length = zomv_do_b64decode_string(ctx, kBuiltInPublicKey,
                                        static_cast<int>(strlen(kBuiltInPublicKey)), &der);
  // The d2i convention moves the pointer it is given past the bytes it parsed, so it gets a copy
  // and der still points at the start of the buffer for free().
  const unsigned char *p = der;
  bool ok = length > 0 && kpzvrc_d2i_publickey(ctx, VRC_EVP_PKEY_RSA, &key, &p, length) != nullptr;
  free(der);
  if (!ok) {
    kpzvrc_evp_pkey_free(ctx, key);
    return nullptr;
  }
  return key;
}

// The whole file from its start, its size taken by seeking to the end; false when it cannot be
// read whole or is empty.
bool readWholeFile(FILE *file, std::vector<unsigned char> &content) {
  if (file == nullptr || fseek(file, 0, SEEK_END) != 0) return false;
  // ftell gives -1 on failure and 0 for an empty file; the test for size <= 0 refuses both.
  long size = ftell(file);
  if (size <= 0 || fseek(file, 0, SEEK_SET) != 0) return false;
  content.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < content.size()) {
    // The last piece is cut to what is left: with pieces of 4096, a file of 10000 bytes is asked
    // for as 4096, 4096 and 1808. A short read just moves done by less.
    size_t piece = std::min(kSignatureReadPiece, content.size() - done);
    size_t n = fread(content.data() + done, 1, piece, file);
    if (n == 0) break;  // the end of the file or a read error
    done += n;
  }
  // A file that shrank after its size was taken ends early and fails here; bytes appended since
  // then are not read.
  return done == content.size();
}

const DigestServices kToolkitDigests = {hashMd5FromBuffer, encodeBase64};

}  // namespace
}  // namespace qor::security

using namespace qor::security;

// May be called again: whatever already exists is kept, so a different fips value does not change
// an existing context. Returns 0, or -1 after undoing what this call itself made.
int initZylRSAContext(const char *toolkitDir, int fips) {
  ZYL_TRACE_MID(TRACE_NETWORK, fips ? "Initializing VRC environment in fips mode ..."
                                    : "Initializing VRC environment NOT in fips mode ...");
  ZYL_TRACE_MID(TRACE_NETWORK, "Loading VRC libraries ...");
  // loadedHere and madeHere record what this call created, so that a later failure does not pull
  // the libraries or the context from under earlier users.
  const bool loadedHere = hVrcsLibInst == nullptr;
  if (loadedHere && loadVRC(toolkitDir) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error during loading of VRC libraries...");
    return -1;
  }
  const bool madeHere = ctx == nullptr;
  if (madeHere && (ctx = initVrcCrypto(toolkitDir, fips)) == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Couldn't set context ...");
    if (loadedHere) unloadVRC();
    return -1;
  }
  if (pubKey == nullptr && (pubKey = read_public_key()) == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Couldn't set public key ...");
    if (madeHere) kpzvrc_cleanup(&ctx, nullptr);
    if (loadedHere) unloadVRC();
    return -1;
  }
  // Registered last, because hashMd5FromBuffer needs a working ctx.
  setDigestServices(&kToolkitDigests);
  return 0;
}

// The order matters: the digests use ctx, freeing the key needs ctx, and the toolkit calls need
// the loaded libraries. The null tests let it run after a failed or absent set-up.
int disposeZylRSAContext(void) {
  setDigestServices(nullptr);
  if (pubKey != nullptr) kpzvrc_evp_pkey_free(ctx, pubKey);
  pubKey = nullptr;
  if (ctx != nullptr) kpzvrc_cleanup(&ctx, nullptr);
  ctx = nullptr;
  return unloadVRC();
}

// Returns 0 for a matching signature and -1 for a mismatch as well as for any error. The signature
// comes without a length, so it must point to at least kSignatureSize bytes.
int verifySignature(FILE *file, const unsigned char *signature) {
  if (ctx == nullptr || pubKey == nullptr || signature == nullptr) return -1;
  const int signatureLength = kpzvrc_evp_pkey_size(ctx, pubKey);
  const VRC_EVP_MD *sha1 = kpzvrc_evp_get_digestbyname(ctx, "SHA1");
  VRC_EVP_MD_CTX *digest = kpzvrc_evp_md_ctx_new(ctx);
  bool valid = false;
  if (sha1 != nullptr && digest != nullptr && kpzvrc_evp_md_ctx_init(ctx, digest) == 1 &&
      signatureLength == kSignatureSize) {
    std::vector<unsigned char> content;
    // The file is read from its start, wherever its position was, and held in memory whole. The
    // final call is compared with 1 because OpenSSL's verify convention reports errors as negative
    // values, which would count as true.
    valid = kpzvrc_evp_verifyinit(ctx, digest, sha1) == 1 && readWholeFile(file, content) &&
            kpzvrc_evp_verifyupdate(ctx, digest, content.data(), content.size()) == 1 &&
            kpzvrc_evp_verifyfinal(ctx, digest, signature,
                                   static_cast<unsigned>(signatureLength), pubKey) == 1;
  }
  if (digest != nullptr) {
    kpzvrc_evp_md_ctx_cleanup(ctx, digest);
    kpzvrc_evp_md_ctx_free(ctx, digest);
  }
  return valid ? 0 : -1;
}
