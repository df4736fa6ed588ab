// Reads and writes a key database as PKCS #12: one certificate bag per entry (friendly name =
// label), and for a private certificate a shrouded key bag with the same label and a local key id
// that links it to its certificate bag; the whole file carries an HMAC-SHA256 integrity check.
#include "platform/kpzkit/src/common/keydb.h"

#include <errno.h>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <string.h>

#include <map>

#include "platform/kpzkit/src/unix/file_io.h"
#include "platform/kpzkit/src/kpzkit_limits.h"

namespace kpz {
namespace {

using KeyId = std::vector<unsigned char>;

// SHA-1 of the certificate's DER encoding, 20 bytes, or an empty id when the digest fails. It only
// links a key bag to its certificate bag: decode matches the ids found in the file and never
// recomputes them. Two entries with keys and the same certificate would share one id, which
// collectBag refuses on reading, so such a pair must not reach encode.
KeyId localKeyIdOf(const X509 *cert) {
  KeyId id(SHA_DIGEST_LENGTH);
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha1(), id.data(), &length) != 1) return {};
  id.resize(length);
  return id;
}

// An absent or oddly typed attribute gives an empty id, which decode takes as the sign of an entry
// without a private key.
KeyId localKeyIdOfBag(const PKCS12_SAFEBAG *bag) {
  const ASN1_TYPE *attr = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (attr == nullptr || attr->type != V_ASN1_OCTET_STRING) return {};
  const ASN1_OCTET_STRING *s = attr->value.octet_string;
  return KeyId(s->data, s->data + s->length);
}

// The library hands out an allocated copy of the name, hence the free. A missing and an empty name
// both count as failure, so no entry read from a file has an empty label.
bool labelOfBag(const PKCS12_SAFEBAG *bag, std::string &label) {
  char *name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG *>(bag));
  if (name == nullptr) return false;
  label = name;
  OPENSSL_free(name);
  return !label.empty();
}

bool tagBag(PKCS12_SAFEBAG *bag, const KeyEntry &entry, const KeyId &id) {
  if (PKCS12_add_friendlyname_utf8(bag, entry.label.c_str(), -1) != 1) return false;
  // An empty id is left out altogether; writing one for a CA entry would make decode look for a
  // key.
  return id.empty() ||
         PKCS12_add_localkeyid(bag, const_cast<unsigned char *>(id.data()),
                               static_cast<int>(id.size())) == 1;
}

// Appends the bags as one plain data safe: certificates are public and every private key in
// them is shrouded already, while the MAC guards all of it.
bool appendSafe(STACK_OF(PKCS7) *safes, STACK_OF(PKCS12_SAFEBAG) *bags) {
  PKCS7 *p7 = PKCS12_pack_p7data(bags);
  if (p7 == nullptr) return false;
  // The bags were serialised into p7, so they stay the caller's; p7 itself passes to the stack
  // only if the push succeeds.
  if (sk_PKCS7_push(safes, p7) <= 0) {
    PKCS7_free(p7);
    return false;
  }
  return true;
}

// Holding place for decode: certificates and keys may sit in different safes, so they can be
// paired only after every safe is read. The vector keeps the certificates in file order, which
// becomes the order of the entries.
struct RawBags {
  struct Cert {
    std::string label;
    X509Ptr cert;
    KeyId id;
  };
  struct Key {
    std::string label;
    std::vector<unsigned char> epki;
  };
  std::vector<Cert> certs;
  std::map<KeyId, Key> keys;
};

bool collectBag(const PKCS12_SAFEBAG *bag, RawBags &raw) {
  switch (PKCS12_SAFEBAG_get_nid(bag)) {
    case NID_certBag: {
      RawBags::Cert c;
      if (!labelOfBag(bag, c.label)) return false;
      c.cert.reset(PKCS12_SAFEBAG_get1_cert(bag));
      if (!c.cert) return false;
      c.id = localKeyIdOfBag(bag);
      raw.certs.push_back(std::move(c));
      return true;
    }
    case NID_pkcs8ShroudedKeyBag: {
      RawBags::Key k;
      KeyId id = localKeyIdOfBag(bag);
      const X509_SIG *sig = PKCS12_SAFEBAG_get0_pkcs8(bag);
      // Without an id the key could not be matched to a certificate, so it is refused here.
      if (!labelOfBag(bag, k.label) || id.empty() || sig == nullptr) return false;
      unsigned char *der = nullptr;
      int length = i2d_X509_SIG(sig, &der);
      if (length <= 0) return false;
      k.epki.assign(der, der + length);
      OPENSSL_free(der);
      // emplace does not overwrite: a second key with the same id gives false and the whole file
      // is rejected.
      return raw.keys.emplace(std::move(id), std::move(k)).second;
    }
    default:
      return false;  // no other bag kind is ever written
  }
}

}  // namespace

// The null check matters because ASN1_TIME_to_tm takes null as a request for the current time.
// timegm reads the fields as UTC, where mktime would apply the local zone. On failure out is left
// as it was.
bool asn1TimeToEpoch(const ASN1_TIME *time, int64_t &out) {
  struct tm tm;
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return false;
  out = static_cast<int64_t>(timegm(&tm));
  return true;
}

std::vector<unsigned char> certificateDer(const X509 *cert) {
  unsigned char *der = nullptr;
  int length = i2d_X509(cert, &der);
  if (length <= 0) return {};
  std::vector<unsigned char> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

// Null stands for malformed DER, a wrong password and an unsupported key alike; the caller can't
// tell them apart.
EvpPkeyPtr decryptPrivateKey(const std::vector<unsigned char> &epki, const SecretBytes &password) {
  const unsigned char *p = epki.data();
  X509SigPtr sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(epki.size())));
  if (!sig) return nullptr;
  SecretText pass(password);
  P8InfPtr info(PKCS8_decrypt(sig.get(), pass.c_str(), pass.length()));
  if (!info) return nullptr;
  return EvpPkeyPtr(EVP_PKCS82PKEY(info.get()));
}

std::vector<unsigned char> encryptPrivateKey(EVP_PKEY *key, const SecretBytes &password) {
  P8InfPtr info(EVP_PKEY2PKCS8(key));
  if (!info) return {};
  SecretText pass(password);
  // With -1 the scheme is PBES2 with the given cipher; the null salt makes the library draw a
  // random one, so the same key encrypts to different bytes each time.
  X509SigPtr sig(PKCS8_encrypt(-1, EVP_aes_256_cbc(), pass.c_str(), pass.length(), nullptr, 0,
                               kPbeIterations, info.get()));
  if (!sig) return {};
  unsigned char *der = nullptr;
  int length = i2d_X509_SIG(sig.get(), &der);
  if (length <= 0) return {};
  std::vector<unsigned char> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

DbStatus KeyDb::encode(std::vector<unsigned char> &out) const {
  Pkcs7sPtr safes(sk_PKCS7_new_null());
  SafebagsPtr certBags(sk_PKCS12_SAFEBAG_new_null());
  SafebagsPtr keyBags(sk_PKCS12_SAFEBAG_new_null());
  if (!safes || !certBags || !keyBags) return DbStatus::NoMemory;
  for (const KeyEntry &entry : entries_) {
    KeyId id = entry.hasKey() ? localKeyIdOf(entry.cert.get()) : KeyId();
    if (entry.hasKey() && id.empty()) return DbStatus::NoMemory;
    PKCS12_SAFEBAG *bag = PKCS12_SAFEBAG_create_cert(entry.cert.get());
    // Once pushed, the bag belongs to the stack, which is why the later returns don't free it.
    if (bag == nullptr || sk_PKCS12_SAFEBAG_push(certBags.get(), bag) <= 0) {
      PKCS12_SAFEBAG_free(bag);
      return DbStatus::NoMemory;
    }
    if (!tagBag(bag, entry, id)) return DbStatus::NoMemory;
    if (!entry.hasKey()) continue;
    const unsigned char *p = entry.epki.data();
    X509_SIG *sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(entry.epki.size()));
    // On success the new bag takes over sig. Below, freeing the bag therefore frees sig too, and
    // sig is freed by itself only when no bag was made.
    PKCS12_SAFEBAG *keyBag = sig != nullptr ? PKCS12_SAFEBAG_create0_pkcs8(sig) : nullptr;
    if (keyBag == nullptr || sk_PKCS12_SAFEBAG_push(keyBags.get(), keyBag) <= 0) {
      if (keyBag != nullptr) PKCS12_SAFEBAG_free(keyBag);
      else X509_SIG_free(sig);
      return DbStatus::NoMemory;
    }
    if (!tagBag(keyBag, entry, id)) return DbStatus::NoMemory;
  }
  // Packed even when there are no entries, so an empty database is still a file with one safe. The
  // key safe is added only when there is a key.
  if (!appendSafe(safes.get(), certBags.get())) return DbStatus::NoMemory;
  if (sk_PKCS12_SAFEBAG_num(keyBags.get()) > 0 && !appendSafe(safes.get(), keyBags.get()))
    return DbStatus::NoMemory;
  Pkcs12Ptr p12(PKCS12_add_safes(safes.get(), 0));
  SecretText pass(password_);
  if (!p12 || PKCS12_set_mac(p12.get(), pass.c_str(), pass.length(), nullptr, 0, kPbeIterations,
                             EVP_sha256()) != 1)
    return DbStatus::NoMemory;
  unsigned char *der = nullptr;
  int length = i2d_PKCS12(p12.get(), &der);
  if (length <= 0) return DbStatus::NoMemory;
  out.assign(der, der + length);
  OPENSSL_free(der);
  return DbStatus::Ok;
}

DbStatus KeyDb::decode(const std::vector<unsigned char> &bytes) {
  const unsigned char *p = bytes.data();
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  // The structure must fill the file exactly: trailing bytes are refused, as is a file without a
  // MAC.
  if (!p12 || p != bytes.data() + bytes.size() || !PKCS12_mac_present(p12.get()))
    return DbStatus::BadFormat;
  {
    SecretText pass(password_);
    // A damaged file that still parses also ends here, since a failed MAC doesn't show whether the
    // password or the content is wrong.
    if (PKCS12_verify_mac(p12.get(), pass.c_str(), pass.length()) != 1)
      return DbStatus::WrongPassword;
  }
  Pkcs7sPtr safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) return DbStatus::BadFormat;
  RawBags raw;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7 *p7 = sk_PKCS7_value(safes.get(), i);
    if (OBJ_obj2nid(p7->type) != NID_pkcs7_data) return DbStatus::BadFormat;
    SafebagsPtr bags(PKCS12_unpack_p7data(p7));
    if (!bags) return DbStatus::BadFormat;
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j)
      if (!collectBag(sk_PKCS12_SAFEBAG_value(bags.get(), j), raw)) return DbStatus::BadFormat;
  }
  std::vector<KeyEntry> entries;
  for (RawBags::Cert &c : raw.certs) {
    KeyEntry entry;
    entry.label = std::move(c.label);
    entry.cert = std::move(c.cert);
    if (!c.id.empty()) {
      auto key = raw.keys.find(c.id);
      if (key == raw.keys.end() || key->second.label != entry.label) return DbStatus::BadFormat;
      entry.epki = std::move(key->second.epki);
      // Each key serves one certificate: a second certificate with the same id no longer finds it
      // and fails, and whatever remains after the loop has no certificate.
      raw.keys.erase(key);
    }
    for (const KeyEntry &other : entries)
      if (other.label == entry.label) return DbStatus::BadFormat;
    entries.push_back(std::move(entry));
  }
  if (!raw.keys.empty()) return DbStatus::BadFormat;  // a key without its certificate
  // Replaced only after every check, so a failed decode leaves the old entries in place. Success
  // invalidates pointers got from find, findCertificate or chainOf.
  entries_ = std::move(entries);
  return DbStatus::Ok;
}

DbStatus KeyDb::load() {
  std::vector<unsigned char> bytes;
  switch (readWholeFile(path_, kMaxKeyDbBytes, bytes)) {
    case ReadResult::Ok:
      break;
    case ReadResult::NotFound:
      return DbStatus::NotFound;
    case ReadResult::TooLarge:
      return DbStatus::TooLarge;
    case ReadResult::Error:
      return DbStatus::Io;
  }
  DbStatus status = decode(bytes);
  // Errors left in the thread's OpenSSL queue could be mistaken for those of a later, unrelated
  // call.
  ERR_clear_error();
  return status;
}

// Encodes everything in memory first, so a failure there leaves the existing file untouched.
DbStatus KeyDb::save() const {
  std::vector<unsigned char> bytes;
  DbStatus status = encode(bytes);
  ERR_clear_error();
  if (status != DbStatus::Ok) return status;
  return replaceFile(path_, bytes.data(), bytes.size()) == 0 ? DbStatus::Ok : DbStatus::Io;
}

DbStatus KeyDb::create() const {
  std::vector<unsigned char> bytes;
  DbStatus status = encode(bytes);
  ERR_clear_error();
  if (status != DbStatus::Ok) return status;
  int rc = createFile(path_, bytes.data(), bytes.size());
  // Existence is learned from createFile's own result, not from a separate check beforehand.
  if (rc == EEXIST) return DbStatus::Exists;
  return rc == 0 ? DbStatus::Ok : DbStatus::Io;
}

const KeyEntry *KeyDb::find(const std::string &label) const {
  for (const KeyEntry &entry : entries_)
    if (entry.label == label) return &entry;
  return nullptr;
}

// Compares whole certificates: a renewed one with the same subject and key does not match.
const KeyEntry *KeyDb::findCertificate(const X509 *cert) const {
  for (const KeyEntry &entry : entries_)
    if (X509_cmp(entry.cert.get(), cert) == 0) return &entry;
  return nullptr;
}

// Leaf first, then issuers; the result holds at least the leaf and at most kMaxChainLength
// entries. leaf must be an element of entries_, because repeats are recognised by address.
// Validity dates are not examined here.
std::vector<const KeyEntry *> KeyDb::chainOf(const KeyEntry &leaf) const {
  std::vector<const KeyEntry *> chain{&leaf};
  while (static_cast<int>(chain.size()) < kMaxChainLength) {
    X509 *current = chain.back()->cert.get();
    if (X509_check_issued(current, current) == X509_V_OK) break;  // self-signed: the root
    const KeyEntry *issuer = nullptr;
    for (const KeyEntry &candidate : entries_) {
      bool seen = false;
      for (const KeyEntry *c : chain) seen = seen || c == &candidate;
      // Stops loops of cross-signed certificates: if A and B issued each other, starting at A
      // gives A, B and then ends, as A is already in the chain.
      if (seen || X509_check_issued(candidate.cert.get(), current) != X509_V_OK) continue;
      EVP_PKEY *key = X509_get0_pubkey(candidate.cert.get());
      // X509_check_issued does not verify the signature, and two CAs may share a name. With an old
      // and a new CA of one name, the old one can pass the check above yet fail here, and the
      // search goes on to the new one.
      if (key != nullptr && X509_verify(current, key) == 1) {
        issuer = &candidate;
        break;
      }
    }
    if (issuer == nullptr) break;
    chain.push_back(issuer);
  }
  ERR_clear_error();
  return chain;
}

}  // namespace kpz
