// A key database in memory: its entries in file order, read from and written to one PKCS #12
// file under the database password.
#pragma once

#include <string>
#include <vector>

#include "platform/kpzkit/src/common/ossl.h"

namespace kpz {

struct KeyEntry {
  std::string label;
  X509Ptr cert;
  std::vector<unsigned char> epki;  // encrypted PKCS #8 (DER) under the database password
  bool hasKey() const { return !epki.empty(); }
};

enum class DbStatus { Ok, NotFound, Exists, BadFormat, WrongPassword, TooLarge, Io, NoMemory };

class KeyDb {
 public:
  KeyDb(std::string path, SecretBytes password)
      : path_(std::move(path)), password_(std::move(password)) {}

  // Reads the file; WrongPassword when its integrity check fails under the password.
  [[nodiscard]] DbStatus load();
  // Writes every entry over the file (create: only when there is no file yet).
  [[nodiscard]] DbStatus save() const;
  [[nodiscard]] DbStatus create() const;

  const std::string &path() const { return path_; }
  const SecretBytes &password() const { return password_; }
  std::vector<KeyEntry> &entries() { return entries_; }
  const std::vector<KeyEntry> &entries() const { return entries_; }

  const KeyEntry *find(const std::string &label) const;
  // The entry whose certificate equals cert, or NULL.
  const KeyEntry *findCertificate(const X509 *cert) const;
  // The entry's certificate and its issuers in the database, leaf first.
  std::vector<const KeyEntry *> chainOf(const KeyEntry &leaf) const;

 private:
  [[nodiscard]] DbStatus encode(std::vector<unsigned char> &out) const;
  [[nodiscard]] DbStatus decode(const std::vector<unsigned char> &bytes);

  std::string path_;
  SecretBytes password_;
  std::vector<KeyEntry> entries_;
};

// The private key of an encrypted PKCS #8 item, or NULL when the password does not open it.
EvpPkeyPtr decryptPrivateKey(const std::vector<unsigned char> &epki, const SecretBytes &password);
// The key encrypted under the password (PBES2, AES-256-CBC); empty on failure.
std::vector<unsigned char> encryptPrivateKey(EVP_PKEY *key, const SecretBytes &password);
// DER of a certificate; empty on failure.
std::vector<unsigned char> certificateDer(const X509 *cert);
// Seconds since the epoch of an ASN.1 time, false when it cannot be read.
bool asn1TimeToEpoch(const ASN1_TIME *time, int64_t &out);

}  // namespace kpz
