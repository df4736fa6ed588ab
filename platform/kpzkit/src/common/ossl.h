// Owning pointers for the OpenSSL objects the toolkit uses, and a byte buffer wiped when freed.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

namespace kpz {

// Ties OpenSSL objects to their free functions at compile time, so that a unique_ptr releases them
// on whichever path a function returns, and keeps passwords and plain keys in buffers that are
// wiped before release. The free function is a template argument of OsslPtr, and the stack types
// go through small wrappers because a stack must release its elements along with itself.
// SecretBytes owns the secret with its length; SecretText makes a NUL-terminated copy for OpenSSL
// calls that take text. Each wipes its own copy, so they may end in either order.
template <typename T, void (*Free)(T *)>
struct OsslDeleter {
  void operator()(T *p) const { Free(p); }
};
template <typename T, void (*Free)(T *)>
using OsslPtr = std::unique_ptr<T, OsslDeleter<T, Free>>;

using X509Ptr = OsslPtr<X509, X509_free>;
using EvpPkeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using Pkcs12Ptr = OsslPtr<PKCS12, PKCS12_free>;
using X509SigPtr = OsslPtr<X509_SIG, X509_SIG_free>;
using P8InfPtr = OsslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using BioPtr = OsslPtr<BIO, BIO_free_all>;
using X509StorePtr = OsslPtr<X509_STORE, X509_STORE_free>;
using SslCtxPtr = OsslPtr<SSL_CTX, SSL_CTX_free>;
using SslPtr = OsslPtr<SSL, SSL_free>;
using SslSessionPtr = OsslPtr<SSL_SESSION, SSL_SESSION_free>;

inline void freeSafebags(STACK_OF(PKCS12_SAFEBAG) *bags) {
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
inline void freePkcs7s(STACK_OF(PKCS7) *safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }
// The stack owns its certificates: one read with sk_X509_value must be duplicated to outlive it.
inline void freeX509s(STACK_OF(X509) *certs) { sk_X509_pop_free(certs, X509_free); }
using SafebagsPtr = OsslPtr<STACK_OF(PKCS12_SAFEBAG), freeSafebags>;
using Pkcs7sPtr = OsslPtr<STACK_OF(PKCS7), freePkcs7s>;
using X509sPtr = OsslPtr<STACK_OF(X509), freeX509s>;

// Bytes that may hold a secret (a password, a plain private key): wiped before they are freed.
class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const void *data, size_t length) { assign(data, length); }
  // With no move operations declared, std::move on a SecretBytes copies as well, and the source
  // keeps its bytes until it is cleared or destroyed.
  SecretBytes(const SecretBytes &other) { assign(other.data(), other.size()); }
  SecretBytes &operator=(const SecretBytes &other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }
  ~SecretBytes() { clear(); }
  void assign(const void *data, size_t length) {
    // Wiping comes first because assigning may reallocate and release the old block with the
    // secret still in it. So data must not point into this buffer.
    clear();
    const unsigned char *p = static_cast<const unsigned char *>(data);
    bytes_.assign(p, p + length);
  }
  void clear() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  const unsigned char *data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // As a NUL-terminated text (the bytes hold no NUL of their own).
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
  bool operator==(const SecretBytes &other) const {
    // Sizes are compared first since CRYPTO_memcmp reads the same count from both sides; its time
    // does not depend on where the bytes differ.
    return size() == other.size() && CRYPTO_memcmp(data(), other.data(), size()) == 0;
  }

 private:
  std::vector<unsigned char> bytes_;
};

// A password as the text OpenSSL's password-based calls take, wiped when it goes.
class SecretText {
 public:
  // The extra zero byte is the terminator: a password of 3 bytes takes 4, and length() gives 3.
  explicit SecretText(const SecretBytes &bytes) : text_(bytes.size() + 1, '\0') {
    if (!bytes.empty()) std::copy(bytes.data(), bytes.data() + bytes.size(), text_.begin());
  }
  SecretText(const SecretText &) = delete;
  SecretText &operator=(const SecretText &) = delete;
  ~SecretText() { OPENSSL_cleanse(text_.data(), text_.size()); }
  const char *c_str() const { return text_.data(); }
  int length() const { return static_cast<int>(text_.size() - 1); }

 private:
  std::vector<char> text_;
};

}  // namespace kpz
