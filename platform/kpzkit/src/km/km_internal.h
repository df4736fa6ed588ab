// What the key-management library's sources share: the handle, result-code mapping, argument
// checks and the conversion of entries into the items handed to callers.
#pragma once

#include <kpzkit/kpzkm.h>

#include <string>

#include "platform/kpzkit/src/unix/file_io.h"
#include "platform/kpzkit/src/common/keydb.h"

struct kpzkm_db {
  kpz::KeyDb db;
};

namespace kpz::km {

int codeOf(DbStatus status);
// A file too large counts as one of the wrong format.
int codeOf(ReadResult result);
// KPZKM_ERR_BAD_PASSWORD unless 1..KPZKM_PASSWORD_MAX bytes.
int checkPassword(const char *password, SecretBytes &out);
bool validLabel(const char *label);
// A NUL-terminated copy that free() releases, or NULL.
char *copyText(const std::string &text);

// Fills a caller's certificate item from a certificate; false when memory runs out (the item
// is then freed).
bool fillCertItem(const X509 *cert, KPZKM_CERT_ITEM *item);
// A new key item for the entry, or NULL when memory runs out.
KPZKM_KEY_ITEM *newKeyItem(const KeyEntry &entry);
// A certificate from DER that must be used whole; NULL when it is not one.
X509Ptr parseCertificate(const unsigned char *der, int length);

}  // namespace kpz::km
