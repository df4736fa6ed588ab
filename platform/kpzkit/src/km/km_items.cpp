// The items of the key-management library: certificate items, key items and their lists,
// private key items, Base64 certificate files, and the library's own allocations.
#include <openssl/err.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/kpzkit/src/unix/file_io.h"
#include "platform/kpzkit/src/km/km_internal.h"
#include "platform/kpzkit/src/kpzkit_limits.h"

namespace kpz::km {
namespace {

// Converts between OpenSSL objects and the plain C structs that callers receive, and holds the
// rules for freeing those structs. Structs start out zeroed and are then filled, so a half-built
// one can be released after a failure, its missing parts being NULL. Certificates come in as DER,
// are parsed by OpenSSL and go out as fresh malloc copies. Private keys pass between encrypted and
// plain form through two mirrored calls, where buffers with plain key bytes are wiped before
// release. The Base64 reader stands apart: it turns a text file into bytes without looking at what
// they mean.
char *nameEntryText(const X509_NAME *name, int nid, bool &failed) {
  // Starting at -1 finds the first attribute of this kind. A missing one gives NULL without
  // setting failed, so callers can tell absence from an error.
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return nullptr;
  unsigned char *utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (length < 0) {
    failed = true;
    return nullptr;
  }
  char *text = copyText(std::string(reinterpret_cast<char *>(utf8), static_cast<size_t>(length)));
  // This buffer came from OpenSSL and needs OPENSSL_free, while the returned text comes from
  // malloc.
  OPENSSL_free(utf8);
  // failed is only ever raised, so one flag can run through several calls and be tested once at
  // the end.
  failed = failed || text == nullptr;
  return text;
}

void freeName(KPZKM_NAME *name) {
  if (name == nullptr) return;
  free(name->commonName);
  free(name->organizationalUnit);
  free(name->organization);
  free(name->country);
  free(name);
}

// NULL for an empty name; sets failed when memory runs out.
KPZKM_NAME *newName(const X509_NAME *source, bool &failed) {
  if (source == nullptr || X509_NAME_entry_count(source) == 0) return nullptr;
  KPZKM_NAME *name = static_cast<KPZKM_NAME *>(calloc(1, sizeof(KPZKM_NAME)));
  if (name == nullptr) {
    failed = true;
    return nullptr;
  }
  // A failure in one of these still returns the name with the parts that worked; its owner then
  // releases it through freeName.
  name->commonName = nameEntryText(source, NID_commonName, failed);
  name->organizationalUnit = nameEntryText(source, NID_organizationalUnitName, failed);
  name->organization = nameEntryText(source, NID_organizationName, failed);
  name->country = nameEntryText(source, NID_countryName, failed);
  return name;
}

bool copyBytes(const std::vector<unsigned char> &bytes, unsigned char *&der, int &length) {
  // malloc(0) may return NULL, which would look like running out of memory, so an empty input asks
  // for one byte.
  der = static_cast<unsigned char *>(malloc(bytes.empty() ? 1 : bytes.size()));
  if (der == nullptr) return false;
  if (!bytes.empty()) memcpy(der, bytes.data(), bytes.size());
  length = static_cast<int>(bytes.size());
  return true;
}

// The Base64 text of a file: the lines between "-----BEGIN" and "-----END" when it is armoured,
// else the whole file; blanks and line ends dropped.
std::string base64Body(const std::vector<unsigned char> &file) {
  std::string text(file.begin(), file.end());
  size_t begin = text.find("-----BEGIN");
  if (begin != std::string::npos) {
    size_t bodyStart = text.find('\n', begin);
    size_t end = text.find("-----END", begin + 1);
    // A header line without an end, or an end marker before the first line break, gives an empty
    // text, which the caller refuses as bad Base64.
    if (bodyStart == std::string::npos || end == std::string::npos || end < bodyStart) return "";
    // For "-----BEGIN X-----\nQUJD\n-----END X-----" this keeps "QUJD\n", and the loop below drops
    // the line end. Just the first armoured block is used.
    text = text.substr(bodyStart + 1, end - bodyStart - 1);
  }
  std::string body;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
  return body;
}

}  // namespace

X509Ptr parseCertificate(const unsigned char *der, int length) {
  if (der == nullptr || length <= 0) return nullptr;
  const unsigned char *p = der;
  X509Ptr cert(d2i_X509(nullptr, &p, length));
  ERR_clear_error();
  // d2i_X509 moves p past what it consumed, so p short of der + length means that extra bytes
  // follow the certificate.
  if (!cert || p != der + length) return nullptr;
  return cert;
}

bool fillCertItem(const X509 *cert, KPZKM_CERT_ITEM *item) {
  // Zeroing first lets KPZKM_FreeCertItem run on a partly filled item. Earlier contents are
  // overwritten, not freed, so a used item must be freed before it is filled again.
  memset(item, 0, sizeof *item);
  // certificateDer returns nothing on failure, which shows here as a length of 0.
  bool failed = !copyBytes(certificateDer(cert), item->der, item->derLength) ||
                item->derLength == 0;
  item->subject = newName(X509_get_subject_name(cert), failed);
  item->issuer = newName(X509_get_issuer_name(cert), failed);
  failed = failed || !asn1TimeToEpoch(X509_get0_notBefore(cert), item->notBefore) ||
           !asn1TimeToEpoch(X509_get0_notAfter(cert), item->notAfter);
  if (failed) KPZKM_FreeCertItem(item);
  return !failed;
}

KPZKM_KEY_ITEM *newKeyItem(const KeyEntry &entry) {
  KPZKM_KEY_ITEM *item = static_cast<KPZKM_KEY_ITEM *>(calloc(1, sizeof(KPZKM_KEY_ITEM)));
  if (item == nullptr) return nullptr;
  item->label = copyText(entry.label);
  item->certificate = static_cast<KPZKM_CERT_ITEM *>(calloc(1, sizeof(KPZKM_CERT_ITEM)));
  // The two allocations above are tested together here, and the order matters: fillCertItem writes
  // through item->certificate.
  bool ok = item->label != nullptr && item->certificate != nullptr &&
            fillCertItem(entry.cert.get(), item->certificate);
  // For an entry without a key, privateKey stays NULL; KPZKM_InsertKeyItem reads that the same
  // way.
  if (ok && entry.hasKey()) {
    item->privateKey = static_cast<KPZKM_EPKI_ITEM *>(calloc(1, sizeof(KPZKM_EPKI_ITEM)));
    ok = item->privateKey != nullptr &&
         copyBytes(entry.epki, item->privateKey->der, item->privateKey->length);
  }
  if (!ok) {
    KPZKM_FreeKeyItem(item);
    return nullptr;
  }
  return item;
}

}  // namespace kpz::km

using namespace kpz;
using namespace kpz::km;

extern "C" {

// A size of 0 still asks for one byte, so NULL means that memory ran out.
void *KPZKM_Malloc(size_t size) { return malloc(size == 0 ? 1 : size); }

void KPZKM_Free(void *buffer) { free(buffer); }

void KPZKM_InitCertItem(KPZKM_CERT_ITEM *item) {
  if (item != nullptr) memset(item, 0, sizeof *item);
}

int KPZKM_ExtractCertItem(const unsigned char *der, int length, KPZKM_CERT_ITEM *item) {
  if (item == nullptr) return KPZKM_ERR_BAD_ARGUMENT;
  X509Ptr cert = parseCertificate(der, length);
  if (!cert) return KPZKM_ERR_BAD_CERTIFICATE;
  return fillCertItem(cert.get(), item) ? KPZKM_OK : KPZKM_ERR_NO_MEMORY;
}

void KPZKM_FreeCertItem(KPZKM_CERT_ITEM *item) {
  if (item == nullptr) return;
  free(item->der);
  freeName(item->subject);
  freeName(item->issuer);
  // The struct itself belongs to the caller and is not freed. Zeroing it makes a second call
  // harmless.
  memset(item, 0, sizeof *item);
}

void KPZKM_FreeKeyItem(KPZKM_KEY_ITEM *item) {
  if (item == nullptr) return;
  free(item->label);
  if (item->certificate != nullptr) KPZKM_FreeCertItem(item->certificate);
  // KPZKM_FreeCertItem releases what the certificate item holds; the struct was allocated by
  // newKeyItem and goes separately.
  free(item->certificate);
  KPZKM_FreeEPKIItem(item->privateKey);
  free(item);
}

void KPZKM_FreeKeyItemList(KPZKM_KEY_ITEM_LIST *list) {
  while (list != nullptr) {
    KPZKM_KEY_ITEM_LIST *next = list->next;
    KPZKM_FreeKeyItem(list->item);
    free(list);
    list = next;
  }
}

void KPZKM_FreeEPKIItem(KPZKM_EPKI_ITEM *item) {
  if (item == nullptr) return;
  free(item->der);
  free(item);
}

void KPZKM_FreePrivKeyInfoItem(KPZKM_PRIVKEY_INFO_ITEM *key) {
  if (key == nullptr) return;
  // The wipe covers key->length bytes, so length must still match the allocation when this is
  // called.
  if (key->der != nullptr) OPENSSL_cleanse(key->der, static_cast<size_t>(key->length));
  free(key->der);
  free(key);
}

int KPZKM_GetPrivKeyInfoItemFromEPKIItem(const KPZKM_EPKI_ITEM *encrypted, const char *password,
                                         KPZKM_PRIVKEY_INFO_ITEM **key) {
  SecretBytes pass;
  if (encrypted == nullptr || encrypted->der == nullptr || key == nullptr)
    return KPZKM_ERR_BAD_ARGUMENT;
  *key = nullptr;
  if (int rc = checkPassword(password, pass); rc != KPZKM_OK) return rc;
  std::vector<unsigned char> epki(encrypted->der, encrypted->der + encrypted->length);
  EvpPkeyPtr pkey = decryptPrivateKey(epki, pass);
  // A key that did not decrypt gives a NULL info too, so the one test below covers a wrong
  // password and a failed conversion.
  P8InfPtr info(pkey ? EVP_PKEY2PKCS8(pkey.get()) : nullptr);
  ERR_clear_error();
  if (!info) return KPZKM_ERR_BAD_PRIVATE_KEY;
  unsigned char *der = nullptr;
  int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
  if (length <= 0) return KPZKM_ERR_NO_MEMORY;
  // The plain key moves into a buffer that wipes itself, and OpenSSL's copy is cleared at once, so
  // the early returns below leave no readable key behind.
  SecretBytes plain(der, static_cast<size_t>(length));
  OPENSSL_clear_free(der, static_cast<size_t>(length));
  auto *item = static_cast<KPZKM_PRIVKEY_INFO_ITEM *>(calloc(1, sizeof(KPZKM_PRIVKEY_INFO_ITEM)));
  if (item == nullptr) return KPZKM_ERR_NO_MEMORY;
  item->der = static_cast<unsigned char *>(malloc(plain.size()));
  if (item->der == nullptr) {
    free(item);
    return KPZKM_ERR_NO_MEMORY;
  }
  memcpy(item->der, plain.data(), plain.size());
  item->length = static_cast<int>(plain.size());
  *key = item;
  return KPZKM_OK;
}

int KPZKM_GetEPKIItemFromPrivateKey(const KPZKM_PRIVKEY_INFO_ITEM *key, const char *password,
                                    KPZKM_EPKI_ITEM **encrypted) {
  SecretBytes pass;
  if (key == nullptr || key->der == nullptr || encrypted == nullptr) return KPZKM_ERR_BAD_ARGUMENT;
  *encrypted = nullptr;
  if (int rc = checkPassword(password, pass); rc != KPZKM_OK) return rc;
  const unsigned char *p = key->der;
  P8InfPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, key->length));
  EvpPkeyPtr pkey(info ? EVP_PKCS82PKEY(info.get()) : nullptr);
  std::vector<unsigned char> epki = pkey ? encryptPrivateKey(pkey.get(), pass) : std::vector<unsigned char>();
  ERR_clear_error();
  // pkey is tested before epki because epki is empty in both cases: an unreadable key is the
  // caller's error, while a failed encryption is reported as lack of memory.
  if (!pkey) return KPZKM_ERR_BAD_PRIVATE_KEY;
  if (epki.empty()) return KPZKM_ERR_NO_MEMORY;
  auto *item = static_cast<KPZKM_EPKI_ITEM *>(calloc(1, sizeof(KPZKM_EPKI_ITEM)));
  if (item == nullptr || !copyBytes(epki, item->der, item->length)) {
    // When copyBytes fails, der is NULL, so freeing the struct is enough.
    free(item);
    return KPZKM_ERR_NO_MEMORY;
  }
  *encrypted = item;
  return KPZKM_OK;
}

int KPZKM_Base64DecodeFileToBuf(const char *file, unsigned char **buffer, int *length) {
  if (file == nullptr || buffer == nullptr || length == nullptr) return KPZKM_ERR_BAD_ARGUMENT;
  *buffer = nullptr;
  *length = 0;
  std::vector<unsigned char> bytes;
  ReadResult read = readWholeFile(file, kMaxBase64FileBytes, bytes);
  // Caught before codeOf, which would report an oversized file as KPZKM_ERR_BAD_FORMAT.
  if (read == ReadResult::TooLarge) return KPZKM_ERR_BAD_BASE64;
  if (int rc = codeOf(read); rc != KPZKM_OK) return rc;
  std::string body = base64Body(bytes);
  if (body.empty() || body.size() % 4 != 0) return KPZKM_ERR_BAD_BASE64;
  // Four characters decode to at most three bytes: "QUJD" has 4, so the buffer gets 4 / 4 * 3 + 1
  // = 4 bytes and 3 are used.
  std::vector<unsigned char> out(body.size() / 4 * 3 + 1);
  EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
  if (ctx == nullptr) return KPZKM_ERR_NO_MEMORY;
  int n = 0, tail = 0;
  EVP_DecodeInit(ctx);
  // The final step writes behind the n bytes already decoded, hence the offset. Padding is not
  // counted as output: "QUI=" gives 2 bytes.
  bool ok = EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char *>(body.data()),
                             static_cast<int>(body.size())) >= 0 &&
            EVP_DecodeFinal(ctx, out.data() + n, &tail) == 1;
  EVP_ENCODE_CTX_free(ctx);
  ERR_clear_error();
  // Text that decodes to nothing is refused as well, so success means at least one byte.
  if (!ok || n + tail == 0) return KPZKM_ERR_BAD_BASE64;
  out.resize(static_cast<size_t>(n + tail));
  // The caller gets a malloc copy to release with KPZKM_Free.
  if (!copyBytes(out, *buffer, *length)) return KPZKM_ERR_NO_MEMORY;
  return KPZKM_OK;
}

}  // extern "C"
