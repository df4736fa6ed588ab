// The key-management library's database operations: create, open, close and remove a key
// database, stash its password, and list, read, add and delete its entries.
#include <errno.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <new>

#include "platform/kpzkit/src/unix/file_io.h"
#include "platform/kpzkit/src/common/stash.h"
#include "platform/kpzkit/src/km/km_internal.h"
#include "platform/kpzkit/src/kpzkit_limits.h"

namespace kpz::km {

// Implements the C entry points that work on a key database through a handle, turning internal
// statuses into KPZKM codes on the way out. Operations on entries work on the list held in memory,
// and a change to it is written out at once by saving the whole database. When that save fails,
// the change in memory is undone, so the list again matches what it was before the call. A handle
// comes from create or open and goes back through close; the lists and items handed out are
// separate heap copies that the caller frees and that outlive the handle.
int codeOf(DbStatus status) {
  switch (status) {
    case DbStatus::Ok:
      return KPZKM_OK;
    case DbStatus::NotFound:
      return KPZKM_ERR_FILE_NOT_FOUND;
    case DbStatus::Exists:
      return KPZKM_ERR_DB_EXISTS;
    case DbStatus::BadFormat:
    case DbStatus::TooLarge:
      return KPZKM_ERR_BAD_FORMAT;
    case DbStatus::WrongPassword:
      return KPZKM_ERR_WRONG_PASSWORD;
    case DbStatus::Io:
      return KPZKM_ERR_IO;
    case DbStatus::NoMemory:
      return KPZKM_ERR_NO_MEMORY;
  }
  // The switch has no default, so a compiler can warn when a new status is not mapped; this line
  // catches a value outside the enumeration.
  return KPZKM_ERR_INTERNAL;
}

// The scan stops one byte past the maximum, so a long or unterminated text is read no further, and
// a result of KPZKM_PASSWORD_MAX + 1 means too long. out is set only on success.
int checkPassword(const char *password, SecretBytes &out) {
  if (password == nullptr) return KPZKM_ERR_BAD_PASSWORD;
  size_t length = strnlen(password, KPZKM_PASSWORD_MAX + 1);
  if (length == 0 || length > KPZKM_PASSWORD_MAX) return KPZKM_ERR_BAD_PASSWORD;
  out.assign(password, length);
  return KPZKM_OK;
}

// Uses the same bounded scan as checkPassword: empty labels and those over KPZKM_LABEL_MAX bytes
// are refused.
bool validLabel(const char *label) {
  if (label == nullptr) return false;
  size_t length = strnlen(label, KPZKM_LABEL_MAX + 1);
  return length > 0 && length <= KPZKM_LABEL_MAX;
}

int codeOf(ReadResult result) {
  switch (result) {
    case ReadResult::Ok:
      return KPZKM_OK;
    case ReadResult::NotFound:
      return KPZKM_ERR_FILE_NOT_FOUND;
    case ReadResult::TooLarge:
      return KPZKM_ERR_BAD_FORMAT;
    case ReadResult::Error:
      return KPZKM_ERR_IO;
  }
  return KPZKM_ERR_INTERNAL;
}

char *copyText(const std::string &text) {
  char *copy = static_cast<char *>(malloc(text.size() + 1));
  if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace kpz::km

using namespace kpz;
using namespace kpz::km;

namespace {

bool validPath(const char *path) {
  // The null test must come first, as the other two read through the pointer.
  return path != nullptr && path[0] != '\0' && strnlen(path, kMaxPathLength + 1) <= kMaxPathLength;
}

// A handle on the database at path once step (create or load) succeeded on it.
template <typename Step>
int newHandle(const char *path, const char *password, KPZKM_DB_HANDLE *db, Step step) {
  SecretBytes pass;
  if (db == nullptr) return KPZKM_ERR_BAD_ARGUMENT;
  *db = nullptr;
  // From here on each failure leaves the caller with a NULL handle, which KPZKM_CloseKeyDb
  // accepts.
  if (!validPath(path)) return KPZKM_ERR_BAD_ARGUMENT;
  if (int rc = checkPassword(password, pass); rc != KPZKM_OK) return rc;
  // The handle keeps its own copy of the password, because keys inserted or imported later are
  // checked or encrypted with it.
  auto *handle = new (std::nothrow) kpzkm_db{KeyDb(path, pass)};
  if (handle == nullptr) return KPZKM_ERR_NO_MEMORY;
  int rc = codeOf(step(handle->db));
  if (rc != KPZKM_OK) {
    // Destroying the handle also wipes the password copy inside it.
    delete handle;
    return rc;
  }
  *db = handle;
  return KPZKM_OK;
}

// Adds an entry and writes the file; on failure the database is as before.
int appendAndSave(KPZKM_DB_HANDLE db, KeyEntry entry) {
  std::vector<KeyEntry> &entries = db->db.entries();
  // The entry must be in the list before saving, as save writes the list as it stands. It goes
  // last, so pop_back takes off exactly this one. Growing the vector can move the entries, so
  // pointers got from find or chainOf do not survive this call.
  entries.push_back(std::move(entry));
  DbStatus status = db->db.save();
  if (status != DbStatus::Ok) entries.pop_back();
  return codeOf(status);
}

}  // namespace

extern "C" {

int KPZKM_Init(void) {
  // OpenSSL ignores repeated initialisation, so calling this more than once does no harm.
  return OPENSSL_init_crypto(0, nullptr) == 1 ? KPZKM_OK : KPZKM_ERR_INTERNAL;
}

int KPZKM_CreateNewKeyDb(const char *path, const char *password, int reserved,
                         KPZKM_DB_HANDLE *db) {
  if (reserved != 0) {
    // newHandle is not reached on this path, so the handle is cleared here to give the same result
    // as its own failures.
    if (db != nullptr) *db = nullptr;
    return KPZKM_ERR_BAD_ARGUMENT;
  }
  return newHandle(path, password, db, [](KeyDb &d) { return d.create(); });
}

int KPZKM_RemoveKeyDb(const char *path) {
  if (!validPath(path)) return KPZKM_ERR_BAD_ARGUMENT;
  // removeFile returns 0 or an errno value. Just the given path is removed; a stash file beside it
  // stays.
  int error = removeFile(path);
  if (error == 0) return KPZKM_OK;
  return error == ENOENT ? KPZKM_ERR_FILE_NOT_FOUND : KPZKM_ERR_IO;
}

int KPZKM_OpenKeyDb(const char *path, const char *password, KPZKM_DB_HANDLE *db) {
  return newHandle(path, password, db, [](KeyDb &d) { return d.load(); });
}

int KPZKM_CloseKeyDb(KPZKM_DB_HANDLE *db) {
  if (db == nullptr) return KPZKM_ERR_BAD_ARGUMENT;
  // Deleting NULL does nothing, so closing the same variable twice is harmless. Other copies of
  // the handle dangle after this.
  delete *db;
  *db = nullptr;
  return KPZKM_OK;
}

// The database is not opened here, so the password is stashed without being tried against it. For
// the path "a/x.kdb" the stash goes to "a/x.sth".
int KPZKM_StashKeyDbPwd(const char *path, const char *password) {
  SecretBytes pass;
  if (!validPath(path)) return KPZKM_ERR_BAD_ARGUMENT;
  if (int rc = checkPassword(password, pass); rc != KPZKM_OK) return rc;
  switch (writeStash(stashPathFor(path), pass)) {
    case StashResult::Ok:
      return KPZKM_OK;
    // The stash needs room for the password's NUL too, so a password as long as the stash size is
    // already too long.
    case StashResult::TooLong:
      return KPZKM_ERR_BAD_PASSWORD;
    default:
      return KPZKM_ERR_IO;
  }
}

int KPZKM_GetKeyDbLabelList(KPZKM_DB_HANDLE db, KPZKM_LABEL_LIST **list) {
  if (db == nullptr || list == nullptr) return KPZKM_ERR_BAD_ARGUMENT;
  *list = nullptr;
  // tail points at the link to fill next: first the caller's pointer, then the next field of the
  // last node. This keeps the order of the entries without a special case for the first one. An
  // empty database gives KPZKM_OK and a NULL list.
  KPZKM_LABEL_LIST **tail = list;
  for (const KeyEntry &entry : db->db.entries()) {
    auto *node = static_cast<KPZKM_LABEL_LIST *>(calloc(1, sizeof(KPZKM_LABEL_LIST)));
    // calloc leaves next NULL, so the list is properly ended after each step. A node that fails
    // here is not linked yet and must be freed apart from the list.
    if (node == nullptr || (node->label = copyText(entry.label)) == nullptr) {
      free(node);
      KPZKM_FreeLabelList(*list);
      *list = nullptr;
      return KPZKM_ERR_NO_MEMORY;
    }
    *tail = node;
    tail = &node->next;
  }
  return KPZKM_OK;
}

void KPZKM_FreeLabelList(KPZKM_LABEL_LIST *list) {
  while (list != nullptr) {
    // next has to be read before the node that holds it is freed.
    KPZKM_LABEL_LIST *next = list->next;
    free(list->label);
    free(list);
    list = next;
  }
}

int KPZKM_DeleteKey(KPZKM_DB_HANDLE db, const char *label) {
  if (db == nullptr || label == nullptr) return KPZKM_ERR_BAD_ARGUMENT;
  std::vector<KeyEntry> &entries = db->db.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].label != label) continue;
    // The entry is moved out before erase destroys it, so that a failed save can put it back at
    // its old index. Deleting B from A, B, C (i = 1) leaves A, C; if the save fails, inserting at
    // 1 restores A, B, C.
    KeyEntry removed = std::move(entries[i]);
    entries.erase(entries.begin() + static_cast<long>(i));
    DbStatus status = db->db.save();
    if (status != DbStatus::Ok) entries.insert(entries.begin() + static_cast<long>(i), std::move(removed));
    return codeOf(status);
  }
  return KPZKM_ERR_LABEL_NOT_FOUND;
}

int KPZKM_StoreCACert(KPZKM_DB_HANDLE db, const unsigned char *der, int length,
                      const char *label) {
  if (db == nullptr || !validLabel(label)) return KPZKM_ERR_BAD_ARGUMENT;
  X509Ptr cert = parseCertificate(der, length);
  if (!cert) return KPZKM_ERR_BAD_CERTIFICATE;
  // The certificate is compared before the label, so when both are taken the caller gets
  // KPZKM_ERR_ALREADY_PRESENT. Both tests come before any change to the list.
  if (db->db.findCertificate(cert.get()) != nullptr) return KPZKM_ERR_ALREADY_PRESENT;
  if (db->db.find(label) != nullptr) return KPZKM_ERR_LABEL_EXISTS;
  // epki stays empty, which is what marks an entry without a private key.
  KeyEntry entry;
  entry.label = label;
  entry.cert = std::move(cert);
  return appendAndSave(db, std::move(entry));
}

int KPZKM_ExportCert(KPZKM_DB_HANDLE db, const char *label, const char *file, int format) {
  if (db == nullptr || label == nullptr || !validPath(file)) return KPZKM_ERR_BAD_ARGUMENT;
  if (format != KPZKM_FORMAT_DER && format != KPZKM_FORMAT_BASE64) return KPZKM_ERR_BAD_ARGUMENT;
  const KeyEntry *entry = db->db.find(label);
  if (entry == nullptr) return KPZKM_ERR_LABEL_NOT_FOUND;
  std::vector<unsigned char> bytes = certificateDer(entry->cert.get());
  if (format == KPZKM_FORMAT_BASE64) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    char *text = nullptr;
    if (!bio || PEM_write_bio_X509(bio.get(), entry->cert.get()) != 1) return KPZKM_ERR_NO_MEMORY;
    // text points into the BIO's own memory, so the bytes are copied while the BIO still exists.
    long length = BIO_get_mem_data(bio.get(), &text);
    bytes.assign(text, text + length);
  }
  // certificateDer reports failure as an empty result, so this keeps an empty file from being
  // written.
  if (bytes.empty()) return KPZKM_ERR_NO_MEMORY;
  return replaceFile(file, bytes.data(), bytes.size()) == 0 ? KPZKM_OK : KPZKM_ERR_IO;
}

int KPZKM_GetKeyItemByLabel(KPZKM_DB_HANDLE db, const char *label, KPZKM_KEY_ITEM **item) {
  if (db == nullptr || label == nullptr || item == nullptr) return KPZKM_ERR_BAD_ARGUMENT;
  *item = nullptr;
  const KeyEntry *entry = db->db.find(label);
  if (entry == nullptr) return KPZKM_ERR_LABEL_NOT_FOUND;
  *item = newKeyItem(*entry);
  return *item != nullptr ? KPZKM_OK : KPZKM_ERR_NO_MEMORY;
}

int KPZKM_GetKeyItemListByLabel(KPZKM_DB_HANDLE db, const char *label,
                                KPZKM_KEY_ITEM_LIST **chain) {
  if (db == nullptr || label == nullptr || chain == nullptr) return KPZKM_ERR_BAD_ARGUMENT;
  *chain = nullptr;
  const KeyEntry *leaf = db->db.find(label);
  if (leaf == nullptr) return KPZKM_ERR_LABEL_NOT_FOUND;
  std::vector<const KeyEntry *> entries = db->db.chainOf(*leaf);
  // The clock is read once, so the whole chain is judged against the same moment. The check runs
  // before any node is built: one expired issuer refuses the request, even when the leaf is still
  // valid.
  time_t current = time(nullptr);
  for (const KeyEntry *entry : entries)
    if (X509_cmp_time(X509_get0_notAfter(entry->cert.get()), &current) < 0)
      return KPZKM_ERR_CHAIN_EXPIRED;
  KPZKM_KEY_ITEM_LIST **tail = chain;
  for (const KeyEntry *entry : entries) {
    auto *node = static_cast<KPZKM_KEY_ITEM_LIST *>(calloc(1, sizeof(KPZKM_KEY_ITEM_LIST)));
    // As in the label list, a node whose item could not be made is freed by itself, then the part
    // already linked.
    if (node == nullptr || (node->item = newKeyItem(*entry)) == nullptr) {
      free(node);
      KPZKM_FreeKeyItemList(*chain);
      *chain = nullptr;
      return KPZKM_ERR_NO_MEMORY;
    }
    *tail = node;
    tail = &node->next;
  }
  return KPZKM_OK;
}

int KPZKM_InsertKeyItem(KPZKM_DB_HANDLE db, const KPZKM_KEY_ITEM *item) {
  if (db == nullptr || item == nullptr || !validLabel(item->label) || item->certificate == nullptr)
    return KPZKM_ERR_BAD_ARGUMENT;
  X509Ptr cert = parseCertificate(item->certificate->der, item->certificate->derLength);
  if (!cert) return KPZKM_ERR_BAD_CERTIFICATE;
  KeyEntry entry;
  // An item without a private key is accepted and stored as a certificate alone.
  if (item->privateKey != nullptr) {
    if (item->privateKey->der == nullptr || item->privateKey->length <= 0)
      return KPZKM_ERR_BAD_PRIVATE_KEY;
    // The bytes are stored as they came, still encrypted, so they must already be under this
    // database's password. The decryption below is just a test, and its result is dropped.
    entry.epki.assign(item->privateKey->der, item->privateKey->der + item->privateKey->length);
    // A key this database cannot open, or one that is not the certificate's, would only fail
    // later at a handshake; refuse it here.
    EvpPkeyPtr key = decryptPrivateKey(entry.epki, db->db.password());
    bool fits = key && X509_check_private_key(cert.get(), key.get()) == 1;
    // Clears what a failed decryption or comparison left in this thread's OpenSSL error queue,
    // where a later SSL_get_error could mistake it for its own.
    ERR_clear_error();
    if (!fits) return KPZKM_ERR_BAD_PRIVATE_KEY;
  }
  if (db->db.findCertificate(cert.get()) != nullptr) return KPZKM_ERR_ALREADY_PRESENT;
  if (db->db.find(item->label) != nullptr) return KPZKM_ERR_LABEL_EXISTS;
  entry.label = item->label;
  entry.cert = std::move(cert);
  return appendAndSave(db, std::move(entry));
}

}  // extern "C"
