// The crypto library: a context that is configured (FIPS flag), attached and then used for
// digests, RSA signature checks over a digest, base64 decoding and seeding of OpenSSL's generator.
//
// The FIPS mode is emulated: this library is no validated module. The mode is reported and the
// self test runs known-answer tests, but the same OpenSSL algorithms serve in both modes.
#include <kpzkit/kpzvrc.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "platform/kpzkit/src/kpzkit_limits.h"

// The magic marks a live context and is checked on entry by the calls that use one. The attached
// flag separates the configuring phase from the working phase, and there is no way back from
// attached.
struct VRC_Context {
  unsigned magic;
  bool fips;
  bool attached;
  std::string directory;
};

// A holder around the OpenSSL key, so that VRC_d2i_PublicKey can put another key into an object
// the caller already has.
struct VRC_EVP_PKEY {
  EVP_PKEY *key;
};

namespace {

constexpr unsigned kContextMagic = 0x56524331;  // "VRC1"

// Returns the major code, so that a caller can report and return in one statement. A null status
// is allowed, a long text is cut to the field, and the mode field is left untouched.
int setStatus(VRC_Status *status, int major, int minor, const char *text) {
  if (status != nullptr) {
    status->majRC = major;
    status->minRC = minor;
    snprintf(status->description, sizeof status->description, "%s", text);
  }
  return major;
}

bool valid(const VRC_Context *ctx) { return ctx != nullptr && ctx->magic == kContextMagic; }
// Configuration calls check valid(); calls that do cryptographic work check usable(), which also
// requires VRC_Attach.
bool usable(const VRC_Context *ctx) { return valid(ctx) && ctx->attached; }

// The public digest and encode types are just other names for OpenSSL's objects: the pointers are
// cast and there is no wrapper to allocate or free.
EVP_MD_CTX *md(VRC_EVP_MD_CTX *p) { return reinterpret_cast<EVP_MD_CTX *>(p); }
const EVP_MD_CTX *md(const VRC_EVP_MD_CTX *p) { return reinterpret_cast<const EVP_MD_CTX *>(p); }
const EVP_MD *digest(const VRC_EVP_MD *p) { return reinterpret_cast<const EVP_MD *>(p); }
EVP_ENCODE_CTX *enc(VRC_EVP_ENCODE_CTX *p) { return reinterpret_cast<EVP_ENCODE_CTX *>(p); }

std::string versionText() {
  return std::string("Kpzkit VRC ") + KPZKIT_VERSION + " over " + OpenSSL_version(OPENSSL_VERSION);
}

// Known answers for "abc" (FIPS 180 and RFC 1321 test vectors).
struct KnownAnswer {
  const char *digest;
  const char *hex;
};
// The hex must be lower case, because knownAnswersPass compares it by strcmp with "%02x" output.
constexpr KnownAnswer kKnownAnswers[] = {
    {"MD5", "900150983cd24fb0d6963f7d28e17f72"},
    {"SHA1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
};

bool knownAnswersPass() {
#ifdef KPZ_VRC_SELFTEST_FAILS
  return false;  // the test-only variant that stands for a damaged installation
#else
  for (const KnownAnswer &kat : kKnownAnswers) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A digest that OpenSSL does not provide is looked up as null, which makes this call fail and
    // with it the self test.
    if (EVP_Digest("abc", 3, out, &length, EVP_get_digestbyname(kat.digest), nullptr) != 1)
      return false;
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    // Two digits and a NUL are written per byte, and the next byte overwrites that NUL. The bytes
    // 0x90 0x01 end up as "9001".
    for (unsigned int i = 0; i < length; ++i) snprintf(hex + 2 * i, 3, "%02x", out[i]);
    if (strcmp(hex, kat.hex) != 0) return false;
  }
  return true;
#endif
}

}  // namespace

extern "C" {

// The status is mandatory here, unlike in the calls that go through setStatus alone. The new
// context has FIPS off and is not attached.
VRC_Context *VRC_Init(VRC_Status *status, const char *directory) {
  if (status == nullptr) return nullptr;
  // Clears the mode field too, which setStatus does not write.
  memset(status, 0, sizeof *status);
  if (OPENSSL_init_crypto(0, nullptr) != 1) {
    setStatus(status, VRC_ERROR, VRC_MIN_CRYPTO, "The crypto provider could not be started");
    return nullptr;
  }
  auto *ctx = new (std::nothrow) VRC_Context{kContextMagic, false, false, ""};
  if (ctx == nullptr) {
    setStatus(status, VRC_ERROR, VRC_MIN_NO_MEMORY, "Out of memory");
    return nullptr;
  }
  if (directory != nullptr) ctx->directory = directory;
  setStatus(status, VRC_OK, VRC_MIN_NONE, "The context was created");
  return ctx;
}

// The order of the checks decides which minor code is reported: an unknown id on an attached
// context gives VRC_MIN_UNKNOWN_ID, not VRC_MIN_ATTACHED.
int VRC_SetValue(VRC_Context *ctx, VRC_Status *status, int id, const char *value) {
  if (!valid(ctx) || value == nullptr)
    return setStatus(status, VRC_ERROR, VRC_MIN_BAD_ARGUMENT, "No context or no value");
  if (id != VRC_ID_FIPS_MODE)
    return setStatus(status, VRC_ERROR, VRC_MIN_UNKNOWN_ID, "The value id cannot be set");
  // The mode is fixed by attaching, since VRC_Attach has by then reported it to the caller.
  if (ctx->attached)
    return setStatus(status, VRC_ERROR, VRC_MIN_ATTACHED, "The context is attached already");
  // The comparison is exact, so "ON" is refused.
  if (strcmp(value, "on") != 0 && strcmp(value, "off") != 0)
    return setStatus(status, VRC_ERROR, VRC_MIN_BAD_VALUE, "The FIPS mode is \"on\" or \"off\"");
  ctx->fips = strcmp(value, "on") == 0;
  return setStatus(status, VRC_OK, VRC_MIN_NONE, "The value was set");
}

int VRC_GetValue(VRC_Context *ctx, VRC_Status *status, int id, char *buffer, int size) {
  if (!valid(ctx) || buffer == nullptr || size <= 0)
    return setStatus(status, VRC_ERROR, VRC_MIN_BAD_ARGUMENT, "No context or no buffer");
  std::string text;
  if (id == VRC_ID_FIPS_MODE) {
    text = ctx->fips ? "on" : "off";
  } else if (id == VRC_ID_VERSION) {
    text = versionText().substr(0, kpz::kVersionTextMax);
  } else {
    return setStatus(status, VRC_ERROR, VRC_MIN_UNKNOWN_ID, "Unknown value id");
  }
  // An equal size is too small as well, because the NUL needs a place: "off" takes a buffer of 4.
  // Nothing is written to the buffer in that case.
  if (text.size() >= static_cast<size_t>(size))
    return setStatus(status, VRC_ERROR, VRC_MIN_BUFFER_TOO_SMALL, "The buffer is too small");
  memcpy(buffer, text.c_str(), text.size() + 1);
  return setStatus(status, VRC_OK, VRC_MIN_NONE, "The value was read");
}

int VRC_Attach(VRC_Context *ctx, VRC_Status *status) {
  if (!valid(ctx)) return setStatus(status, VRC_ERROR, VRC_MIN_BAD_ARGUMENT, "No context");
  if (ctx->attached)
    return setStatus(status, VRC_ERROR, VRC_MIN_ATTACHED, "The context is attached already");
  ctx->attached = true;
  // Set apart from setStatus, which fills in the codes and the text but not the mode.
  if (status != nullptr) status->mode = ctx->fips ? VRC_MODE_FIPS : 0;
  return setStatus(status, VRC_OK, VRC_MIN_NONE, "The context is attached");
}

// A failed test is only reported: the context stays attached, and it is up to the caller to stop
// using it.
int VRC_SelfTest(VRC_Context *ctx, VRC_Status *status) {
  if (!usable(ctx))
    return setStatus(status, VRC_ERROR, VRC_MIN_NOT_ATTACHED, "The context is not attached");
  bool passed = knownAnswersPass();
  ERR_clear_error();
  if (!passed) return setStatus(status, VRC_ERROR, VRC_MIN_SELF_TEST, "A known-answer test failed");
  return setStatus(status, VRC_OK, VRC_MIN_NONE, "The self test passed");
}

// Reports VRC_OK even for a null or unrecognised context. The caller's pointer is cleared, so a
// second call with the same variable finds nothing to delete.
int VRC_Cleanup(VRC_Context **ctx, VRC_Status *status) {
  if (ctx != nullptr && valid(*ctx)) {
    (*ctx)->magic = 0;
    delete *ctx;
  }
  if (ctx != nullptr) *ctx = nullptr;
  if (status != nullptr) memset(status, 0, sizeof *status);
  return VRC_OK;
}

// Works before attaching, as it asks for a valid context and not a usable one. Success is 0 and
// failure -1, unlike the digest calls, where success is 1.
int VRC_RAND_seed(VRC_Context *ctx, const void *data, int length) {
  if (!valid(ctx) || data == nullptr || length <= 0) return -1;
  // Counted as no entropy: the bytes are mixed in, OpenSSL's own seeding stays what it is.
  RAND_add(data, length, 0.0);
  return 0;
}

const VRC_EVP_MD *VRC_EVP_get_digestbyname(VRC_Context *ctx, const char *name) {
  if (!usable(ctx) || name == nullptr) return nullptr;
  // The result belongs to OpenSSL and must not be freed by the caller.
  return reinterpret_cast<const VRC_EVP_MD *>(EVP_get_digestbyname(name));
}

int VRC_EVP_MD_size(VRC_Context *ctx, const VRC_EVP_MD *type) {
  if (!usable(ctx) || type == nullptr) return 0;
  return EVP_MD_get_size(digest(type));
}

VRC_EVP_MD_CTX *VRC_EVP_MD_CTX_new(VRC_Context *ctx) {
  if (!usable(ctx)) return nullptr;
  return reinterpret_cast<VRC_EVP_MD_CTX *>(EVP_MD_CTX_new());
}

// Resets an existing object, so it must come from VRC_EVP_MD_CTX_new: the reset reads the old
// contents to release them and cannot work on raw memory.
int VRC_EVP_MD_CTX_init(VRC_Context *ctx, VRC_EVP_MD_CTX *m) {
  return usable(ctx) && m != nullptr && EVP_MD_CTX_reset(md(m)) == 1 ? 1 : 0;
}

// Copies the running state, so a common prefix can be hashed once and continued in two ways.
int VRC_EVP_MD_CTX_copy(VRC_Context *ctx, VRC_EVP_MD_CTX *out, const VRC_EVP_MD_CTX *in) {
  return usable(ctx) && out != nullptr && in != nullptr && EVP_MD_CTX_copy_ex(md(out), md(in)) == 1
             ? 1
             : 0;
}

const VRC_EVP_MD *VRC_EVP_MD_CTX_md(VRC_Context *ctx, const VRC_EVP_MD_CTX *m) {
  if (!usable(ctx) || m == nullptr) return nullptr;
  return reinterpret_cast<const VRC_EVP_MD *>(EVP_MD_CTX_get0_md(md(m)));
}

// Empties the object but keeps it allocated; VRC_EVP_MD_CTX_free releases it.
int VRC_EVP_MD_CTX_cleanup(VRC_Context *ctx, VRC_EVP_MD_CTX *m) {
  return valid(ctx) && m != nullptr && EVP_MD_CTX_reset(md(m)) == 1 ? 1 : 0;
}

// The context is ignored, so an object can still be freed after VRC_Cleanup. A null object is
// accepted.
void VRC_EVP_MD_CTX_free(VRC_Context *, VRC_EVP_MD_CTX *m) { EVP_MD_CTX_free(md(m)); }

int VRC_EVP_DigestInit(VRC_Context *ctx, VRC_EVP_MD_CTX *m, const VRC_EVP_MD *type) {
  return usable(ctx) && m != nullptr && type != nullptr &&
                 EVP_DigestInit_ex(md(m), digest(type), nullptr) == 1
             ? 1
             : 0;
}

int VRC_EVP_DigestUpdate(VRC_Context *ctx, VRC_EVP_MD_CTX *m, const void *data, size_t length) {
  // Null data is fine with length 0 and adds nothing to the digest.
  if (!usable(ctx) || m == nullptr || (data == nullptr && length > 0)) return 0;
  return EVP_DigestUpdate(md(m), data, length) == 1 ? 1 : 0;
}

// The output needs room for the digest size that VRC_EVP_MD_size gives. Afterwards the object has
// to go through VRC_EVP_DigestInit before it can take new data.
int VRC_EVP_DigestFinal(VRC_Context *ctx, VRC_EVP_MD_CTX *m, unsigned char *out,
                        unsigned int *length) {
  return usable(ctx) && m != nullptr && out != nullptr && EVP_DigestFinal_ex(md(m), out, length) == 1
             ? 1
             : 0;
}

// Checks the signature against the data fed in through VRC_EVP_DigestInit and
// VRC_EVP_DigestUpdate. The result has three values: 1 for a match, 0 for a mismatch and -1 for
// bad arguments or another error. Callers must compare with 1, because -1 also counts as true.
int VRC_EVP_VerifyFinal(VRC_Context *ctx, VRC_EVP_MD_CTX *m, const unsigned char *signature,
                        unsigned int length, VRC_EVP_PKEY *key) {
  if (!usable(ctx) || m == nullptr || signature == nullptr || key == nullptr || key->key == nullptr)
    return -1;
  int rc = EVP_VerifyFinal(md(m), signature, length, key->key);
  ERR_clear_error();
  return rc == 1 ? 1 : (rc == 0 ? 0 : -1);
}

// The holder starts without a key, and VRC_EVP_PKEY_size and VRC_EVP_VerifyFinal refuse it until
// VRC_d2i_PublicKey has filled it.
VRC_EVP_PKEY *VRC_EVP_PKEY_new(VRC_Context *ctx) {
  if (!usable(ctx)) return nullptr;
  return new (std::nothrow) VRC_EVP_PKEY{nullptr};
}

int VRC_EVP_PKEY_size(VRC_Context *ctx, const VRC_EVP_PKEY *key) {
  if (!usable(ctx) || key == nullptr || key->key == nullptr) return 0;
  // For RSA this is the modulus length in bytes, which is also the signature length: 256 for a
  // 2048-bit key.
  return EVP_PKEY_get_size(key->key);
}

void VRC_EVP_PKEY_free(VRC_Context *, VRC_EVP_PKEY *key) {
  if (key == nullptr) return;
  EVP_PKEY_free(key->key);
  delete key;
}

VRC_EVP_PKEY *VRC_d2i_PublicKey(VRC_Context *ctx, int type, VRC_EVP_PKEY **key,
                                const unsigned char **der, long length) {
  if (!usable(ctx) || type != VRC_EVP_PKEY_RSA || der == nullptr || *der == nullptr || length <= 0)
    return nullptr;
  // Decoding moves this local pointer. The caller's pointer advances past the key only on success.
  const unsigned char *p = *der;
  EVP_PKEY *decoded = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length);
  ERR_clear_error();
  if (decoded == nullptr) return nullptr;
  // Reuses the caller's holder when there is one; otherwise the new holder is the caller's to
  // free.
  VRC_EVP_PKEY *holder = key != nullptr && *key != nullptr ? *key : new (std::nothrow) VRC_EVP_PKEY{nullptr};
  if (holder == nullptr) {
    EVP_PKEY_free(decoded);
    return nullptr;
  }
  // The old key is released only after the new one has decoded, so a failed call leaves the
  // caller's key in place. For a new holder this frees null, which is allowed.
  EVP_PKEY_free(holder->key);
  holder->key = decoded;
  *der = p;
  if (key != nullptr) *key = holder;
  return holder;
}

VRC_EVP_ENCODE_CTX *VRC_EVP_ENCODE_CTX_new(VRC_Context *ctx) {
  if (!usable(ctx)) return nullptr;
  return reinterpret_cast<VRC_EVP_ENCODE_CTX *>(EVP_ENCODE_CTX_new());
}

void VRC_EVP_ENCODE_CTX_free(VRC_Context *, VRC_EVP_ENCODE_CTX *e) { EVP_ENCODE_CTX_free(enc(e)); }

void VRC_EVP_DecodeInit(VRC_Context *ctx, VRC_EVP_ENCODE_CTX *e) {
  // There is no result to return, so an unusable context or a null object is passed over silently.
  if (usable(ctx) && e != nullptr) EVP_DecodeInit(enc(e));
}

// Input may arrive in pieces, as the state between calls is kept in the encode object. The result
// is OpenSSL's own: -1 for an error, 0 once the end of the data was seen, 1 when more may follow.
// Four characters give up to three bytes, so "YWJj" decodes to "abc".
int VRC_EVP_DecodeUpdate(VRC_Context *ctx, VRC_EVP_ENCODE_CTX *e, unsigned char *out,
                         int *outLength, const unsigned char *in, int inLength) {
  if (!usable(ctx) || e == nullptr || out == nullptr || outLength == nullptr ||
      (in == nullptr && inLength > 0) || inLength < 0)
    return -1;
  return EVP_DecodeUpdate(enc(e), out, outLength, in, inLength);
}

// Has to follow the last update, because a group left incomplete at the end of the input shows up
// here as -1.
int VRC_EVP_DecodeFinal(VRC_Context *ctx, VRC_EVP_ENCODE_CTX *e, unsigned char *out,
                        int *outLength) {
  if (!usable(ctx) || e == nullptr || out == nullptr || outLength == nullptr) return -1;
  return EVP_DecodeFinal(enc(e), out, outLength);
}

}  // extern "C"
