// Import of a PKCS #12 file into a key database: its private certificate under the caller's label
// (the key re-encrypted under the database password) and the further certificates as CA entries.
#include <openssl/err.h>

#include "platform/kpzkit/src/unix/file_io.h"
#include "platform/kpzkit/src/km/km_internal.h"
#include "platform/kpzkit/src/kpzkit_limits.h"

using namespace kpz;
using namespace kpz::km;

namespace {

// Reads a PKCS #12 file into owned objects, then adds its contents to an open database with a
// single save. parsePkcs12 fills Parsed and confirms that key and certificate belong together
// before the database is touched. The key is then encrypted anew under the database password, so
// the import password is not needed afterwards. The further certificates are checked and labelled
// against the list as it grows, and a failure on the way cuts that list back to its length before
// the import.
struct Parsed {
  EvpPkeyPtr key;
  X509Ptr cert;
  X509sPtr others;
};

int parsePkcs12(const char *file, const SecretBytes &password, Parsed &out) {
  std::vector<unsigned char> bytes;
  if (int rc = codeOf(readWholeFile(file, kMaxPkcs12FileBytes, bytes)); rc != KPZKM_OK) return rc;
  const unsigned char *p = bytes.data();
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p12) return KPZKM_ERR_BAD_FORMAT;
  SecretText pass(password);
  // The MAC is checked apart from parsing so that a wrong password gets its own code. A file
  // without a MAC skips this, and a wrong password then shows up as KPZKM_ERR_BAD_FORMAT from the
  // parse.
  if (PKCS12_mac_present(p12.get()) && PKCS12_verify_mac(p12.get(), pass.c_str(), pass.length()) != 1)
    return KPZKM_ERR_WRONG_PASSWORD;
  EVP_PKEY *key = nullptr;
  X509 *cert = nullptr;
  STACK_OF(X509) *others = nullptr;
  if (PKCS12_parse(p12.get(), pass.c_str(), &key, &cert, &others) != 1)
    return KPZKM_ERR_BAD_FORMAT;
  out.key.reset(key);
  out.cert.reset(cert);
  out.others.reset(others);
  // Parsing can succeed on a file that holds no key or no matching certificate, which leaves these
  // pointers NULL.
  if (!out.key || !out.cert) return KPZKM_ERR_BAD_PRIVATE_KEY;
  return X509_check_private_key(out.cert.get(), out.key.get()) == 1 ? KPZKM_OK
                                                                      : KPZKM_ERR_BAD_PRIVATE_KEY;
}

std::string commonNameOf(X509 *cert) {
  // Without a common name the buffer stays empty; a longer name is cut to KPZKM_LABEL_MAX bytes.
  char text[KPZKM_LABEL_MAX + 1] = "";
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, text, sizeof text);
  return text;
}

// The certificate's friendly name, else its common name, made unique in the database.
std::string caLabelFor(X509 *cert, const std::vector<KeyEntry> &entries) {
  int length = 0;
  const unsigned char *alias = X509_alias_get0(cert, &length);
  std::string base = alias != nullptr ? std::string(reinterpret_cast<const char *>(alias),
                                                    static_cast<size_t>(length))
                                      : commonNameOf(cert);
  if (base.empty()) base = "imported CA";
  // Four bytes are kept free for the suffix, enough for "_2" up to "_999".
  base = base.substr(0, KPZKM_LABEL_MAX - 4);
  auto taken = [&](const std::string &label) {
    for (const KeyEntry &e : entries)
      if (e.label == label) return true;
    return false;
  };
  std::string label = base;
  // If "Root" and "Root_2" are taken, n goes from 2 to 3 and the label becomes "Root_3".
  for (int n = 2; taken(label); ++n) label = base + "_" + std::to_string(n);
  return label;
}

bool present(const std::vector<KeyEntry> &entries, const X509 *cert) {
  for (const KeyEntry &e : entries)
    if (X509_cmp(e.cert.get(), cert) == 0) return true;
  return false;
}

}  // namespace

extern "C" int KPZKM_ImportKeys(KPZKM_DB_HANDLE db, const char *pkcs12File, const char *password,
                                const char *label) {
  SecretBytes pass;
  if (db == nullptr || pkcs12File == nullptr || !validLabel(label)) return KPZKM_ERR_BAD_ARGUMENT;
  if (int rc = checkPassword(password, pass); rc != KPZKM_OK) return rc;
  Parsed parsed;
  int rc = parsePkcs12(pkcs12File, pass, parsed);
  ERR_clear_error();
  if (rc != KPZKM_OK) return rc;
  std::vector<KeyEntry> &entries = db->db.entries();
  if (present(entries, parsed.cert.get())) return KPZKM_ERR_ALREADY_PRESENT;
  if (db->db.find(label) != nullptr) return KPZKM_ERR_LABEL_EXISTS;
  KeyEntry personal;
  personal.label = label;
  personal.epki = encryptPrivateKey(parsed.key.get(), db->db.password());
  personal.cert = std::move(parsed.cert);
  if (personal.epki.empty()) return KPZKM_ERR_NO_MEMORY;
  const size_t before = entries.size();
  entries.push_back(std::move(personal));
  for (int i = 0; i < sk_X509_num(parsed.others.get()); ++i) {
    X509 *cert = sk_X509_value(parsed.others.get(), i);
    // The personal entry is already in the list, so a second copy of its certificate is skipped
    // here, as are repeats among the others.
    if (present(entries, cert)) continue;
    KeyEntry ca;
    ca.label = caLabelFor(cert, entries);
    // parsed.others frees its own certificates at return, so the entry needs a duplicate.
    ca.cert.reset(X509_dup(cert));
    if (!ca.cert) {
      // Drops the personal entry as well, so nothing of a failed import remains in memory.
      entries.resize(before);
      return KPZKM_ERR_NO_MEMORY;
    }
    entries.push_back(std::move(ca));
  }
  DbStatus status = db->db.save();
  if (status != DbStatus::Ok) entries.resize(before);
  return codeOf(status);
}
