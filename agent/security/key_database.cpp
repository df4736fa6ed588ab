// The key database object and its database operations: create, open, CA certificates (stored
// under time labels, the newest one found and exported), deletion, stash and certificate dates.
#include "agent/security/key_database.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <new>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/security/key_db_internal.h"
#include "agent/security/secret.h"

namespace qor::security {

// Creates, fills and reads a certificate database through the kpzkm library. newZenTabs builds an
// object that owns its file name and password and points its slots at the functions here;
// closeZenTabs takes it apart. The context's handle links the calls: zyl_ztbinit clears it,
// zyl_ztbCreateDb or zyl_ztbOpenDb sets it, and storing, exporting and deleting entries work on
// it. CA certificates get a prefix plus the text of labelTimeText, which for day 7 and second 9 is
// "m075/21/12M09" and is left empty when the time cannot be converted. The export picks its entry
// through zyl_ztbGetMostRecentLabel.
void labelTimeText(time_t when, char *out, int size) {
  struct tm fields;
  if (size <= 0) return;
  out[0] = '\0';
  if (gmtime_r(&when, &fields) != nullptr)
    strftime(out, static_cast<size_t>(size), "m%d5/21/12M%S", &fields);
}

}  // namespace qor::security

using namespace qor::security;

namespace {

// sizeof counts the closing NUL of the prefix; without the - 1 that NUL would be compared too, and
// a label with a time text behind the prefix would not match.
bool hasCaPrefix(const char *label) {
  return strncmp(label, ZYL_CA_LABEL_PREFIX, sizeof ZYL_CA_LABEL_PREFIX - 1) == 0;
}

// The validity start of the entry of label; false when it cannot be read.
bool validityStart(KPZKM_DB_HANDLE handle, const char *label, int64_t *start) {
  KPZKM_KEY_ITEM *item = nullptr;
  int rc = kpzkm_get_key_item_by_label(handle, label, &item);
  if (rc != KPZKM_OK || item == nullptr || item->certificate == nullptr) {
    ZYL_ERROR(TRACE_NETWORK,
              "ERROR - Couldn't read the certificate with label (%s) - return code is %d, pls "
              "see zentabs api docs",
              label, rc);
    // The lookup itself may have succeeded with only the certificate missing, and then the item
    // still has to be freed.
    if (item != nullptr) kpzkm_free_key_item(item);
    return false;
  }
  *start = item->certificate->notBefore;
  kpzkm_free_key_item(item);
  return true;
}

}  // namespace

KeyDatabase *newZenTabs(const char *keyDbFile, const char *password) {
  if (keyDbFile == nullptr || password == nullptr) return nullptr;
  // The braces set every member to zero, so closeZenTabs can be called on a half-built object:
  // with a null handle it closes nothing.
  KeyDatabase *database = new (std::nothrow) KeyDatabase{};
  if (database == nullptr) return nullptr;
  database->context.keyDbFile = strdup(keyDbFile);
  database->context.password = copySecret(password);
  if (database->context.keyDbFile == nullptr || database->context.password == nullptr) {
    closeZenTabs(database);
    return nullptr;
  }
  // A slot without a line here stays null, and a call through it would crash, so a new operation
  // in the struct needs its assignment in this block.
  database->zyl_ztbinit = zyl_ztbinit;
  database->zyl_ztbCreateDb = zyl_ztbCreateDb;
  database->zyl_ztbOpenDb = zyl_ztbOpenDb;
  database->zyl_ztbAddCACertificate = zyl_ztbAddCACertificate;
  database->zyl_ztbExtractCACertificate = zyl_ztbExtractCACertificate;
  database->zyl_ztbDeleteKey = zyl_ztbDeleteKey;
  database->zyl_ztbCreateStash = zyl_ztbCreateStash;
  database->zyl_ztbImportPrivateCertificate = zyl_ztbImportPrivateCertificate;
  database->zyl_ztbExtractPrivateCertificateInfo = zyl_ztbExtractPrivateCertificateInfo;
  return database;
}

void closeZenTabs(KeyDatabase *database) {
  if (database == nullptr) return;
  if (database->context.handle != nullptr) kpzkm_close_key_db(&database->context.handle);
  free(database->context.keyDbFile);
  freeSecret(database->context.password);
  delete database;
}

int zyl_ztbinit(KeyDbContext *context) {
  // The old handle is overwritten, not closed, so this call belongs before the create or open, not
  // after it.
  context->handle = nullptr;
  int rc = kpzkm_init();
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't init zentabs - kpzkm_init return code is %d, pls see zentabs api docs", rc);
    return -1;
  }
  return 0;
}

int zyl_ztbCreateDb(KeyDbContext *context) {
  int rc = kpzkm_create_new_key_db(context->keyDbFile, context->password, 0, &context->handle);
  // An existing database is replaced, and its entries go with the file. The result of the removal
  // is not looked at: if the file is still there, the second create fails and the check below
  // reports it.
  if (rc == KPZKM_ERR_DB_EXISTS) {
    ZYL_TRACE_MID(TRACE_NETWORK,
                  "Couldn't create keystore because already exists, remove it and create again");
    kpzkm_remove_key_db(context->keyDbFile);
    rc = kpzkm_create_new_key_db(context->keyDbFile, context->password, 0, &context->handle);
  }
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't create keystore - kpzkm_create_new_key_db return code is %d, pls see "
              "zentabs api docs",
              rc);
    return -1;
  }
  // The database is open from here on. A failure returns with the handle still in the context, and
  // closeZenTabs closes it later.
  KPZKM_LABEL_LIST *list = nullptr;
  rc = kpzkm_get_key_db_label_list(context->handle, &list);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "%s: Error while cleaning keystore. kpzkm_get_key_db_label_list returned with rc == "
              "%d",
              context->keyDbFile, rc);
    return -1;
  }
  for (KPZKM_LABEL_LIST *l = list; l != nullptr; l = l->next)
    if (kpzkm_delete_key(context->handle, l->label) != KPZKM_OK) break;
  kpzkm_free_label_list(list);
  return 0;
}

int zyl_ztbOpenDb(KeyDbContext *context) {
  int rc = kpzkm_open_key_db(context->keyDbFile, context->password, &context->handle);
  if (rc == KPZKM_OK) return 0;
  ZYL_ERROR(TRACE_NETWORK,
            "Couldn't open keystore (%s) - return code is %d, pls see zentabs api docs",
            context->keyDbFile, rc);
  // Both password codes of the library become -4, so a caller can tell a wrong password from a
  // file that does not open for another reason.
  if (rc == KPZKM_ERR_WRONG_PASSWORD || rc == KPZKM_ERR_BAD_PASSWORD) {
    ZYL_ERROR(TRACE_NETWORK, "A wrong password was supplied");
    return -4;
  }
  return -1;
}

int zyl_ztbAddCACertificate(KeyDbContext *context, const char *certificateFile) {
  unsigned char *der = nullptr;
  int length = 0;
  int rc = kpzkm_base64_decode_file_to_buf(certificateFile, &der, &length);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't decode certificate - kpzkm_base64_decode_file_to_buf returned code is %d, "
              "pls see zentabs api docs",
              rc);
    return -1;
  }
  char timeText[kTimeTextSize];
  labelTimeText(qor::timing::hostNow(), timeText, sizeof timeText);
  char base[kLabelSize], label[kLabelSize];
  snprintf(base, sizeof base, "%s%s", ZYL_CA_LABEL_PREFIX, timeText);
  // Equal time texts are possible, since certificates stored on the 7th of two different months at
  // second 9 get the same base. The library then answers that the label exists, and the next
  // attempt uses the base with "_2" behind it.
  rc = storeUnderFreeLabel(base, label, [&](const char *l) {
    return kpzkm_store_ca_cert(context->handle, der, length, l);
  });
  // Each attempt above reads der, so it is freed only after the last one, and before rc is
  // examined, which covers all the returns below.
  kpzkm_free(der);
  // This code does not lead to another attempt with a new suffix, because it is the certificate
  // that is there already, not just the label.
  if (rc == KPZKM_ERR_ALREADY_PRESENT) {
    ZYL_TRACE_MID(TRACE_NETWORK, "The certificate is already present, do nothing");
    return 0;
  }
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't store certificate - kpzkm_store_ca_cert return code is %d, pls see "
              "zentabs api docs",
              rc);
    return -1;
  }
  ZYL_TRACE_MID(TRACE_NETWORK, "The CA certificate is stored with label (%s)", label);
  return 0;
}

// The label text holds only the day of month and the seconds, so the dates decide; the label
// only breaks a tie.
int zyl_ztbGetMostRecentLabel(KPZKM_DB_HANDLE handle, char *label) {
  KPZKM_LABEL_LIST *list = nullptr;
  if (kpzkm_get_key_db_label_list(handle, &list) != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - Error retrieving labels list");
    return -1;
  }
  if (list == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - labels list is empty");
    return -1;
  }
  // Points into the label list, so the text has to be copied out before the list is freed.
  const char *kept = nullptr;
  int64_t keptStart = 0;
  int rc = 0;
  // With validity starts of 100, 300 and 300, the first 300 replaces 100, and the second takes
  // over only if its label sorts higher. Labels without the CA prefix, such as those of
  // intermediate certificates, are passed over.
  for (KPZKM_LABEL_LIST *l = list; l != nullptr && rc == 0; l = l->next) {
    int64_t start = 0;
    if (!hasCaPrefix(l->label)) continue;
    // A CA certificate that cannot be read might be the newest, so it fails the whole search
    // instead of being skipped; the nonzero rc ends the loop.
    if (!validityStart(handle, l->label, &start)) {
      rc = -1;
    } else if (kept == nullptr || start > keptStart ||
               (start == keptStart && strcmp(l->label, kept) > 0)) {
      kept = l->label;
      keptStart = start;
    }
  }
  if (rc == 0 && kept == nullptr) {
    ZYL_TRACE_MID(TRACE_NETWORK, "There are no labels with ZOMV prefix");
    rc = -2;
  }
  if (rc == 0) copyCut(label, kept, kLabelSize);
  kpzkm_free_label_list(list);
  return rc;
}

int zyl_ztbExtractCACertificate(KeyDbContext *context, const char *outputFile) {
  char label[kLabelSize];
  int rc = zyl_ztbGetMostRecentLabel(context->handle, label);
  // The result goes on unchanged, so -2 still tells the caller that there is no CA certificate, as
  // opposed to an error.
  if (rc != 0) {
    ZYL_TRACE_MID(TRACE_NETWORK, "zyl_ztbGetMostRecentLabel returned %d", rc);
    return rc;
  }
  rc = kpzkm_export_cert(context->handle, label, outputFile, KPZKM_FORMAT_BASE64);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK, "kpzkm_export_cert returned %d - see zentabs doc", rc);
    return -1;
  }
  return 0;
}

int zyl_ztbDeleteKey(KeyDbContext *context, const char *label) {
  int rc = kpzkm_delete_key(context->handle, label);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK, "kpzkm_delete_key returned %d - see zentabs doc", rc);
    return -1;
  }
  return 0;
}

// Uses the password argument, not the context's own copy, and passes the file name instead of the
// handle.
int zyl_ztbCreateStash(KeyDbContext *context, const char *password) {
  return kpzkm_stash_key_db_pwd(context->keyDbFile, password) == KPZKM_OK ? 0 : -1;
}

// Decodes the file to DER and reads the dates from that. Both outputs are written only on success,
// and a date beyond 32 bits is clamped, so an end after January 2038 is reported as INT32_MAX.
int extractCertTime(const char *certificateFile, int32_t *start, int32_t *end) {
  KPZKM_CERT_ITEM item;
  // Has to come before the extraction, because the item is freed even when that fails.
  kpzkm_init_cert_item(&item);
  unsigned char *der = nullptr;
  int length = 0;
  int rc = kpzkm_base64_decode_file_to_buf(certificateFile, &der, &length);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "ERROR - Base64 decoding file to buffer - kpzkm_base64_decode_file_to_buf returns "
              "%d, please see zentabs docs",
              rc);
    return -1;
  }
  rc = kpzkm_extract_cert_item(der, length, &item);
  kpzkm_free(der);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "ERROR - Extracting certificate item - kpzkm_extract_cert_item returns %d, please "
              "see zentabs docs",
              rc);
    kpzkm_free_cert_item(&item);
    return -1;
  }
  *start = clampTime(item.notBefore);
  *end = clampTime(item.notAfter);
  // This text belongs to the item, which is therefore freed only after the trace. The subject and
  // its common name may each be absent, and the trace then shows an empty text.
  const char *commonName = item.subject != nullptr ? item.subject->commonName : nullptr;
  ZYL_TRACE_MID(TRACE_NETWORK,
                "Certificate with common name (%s) has validity range from (%d) to (%d)...",
                commonName != nullptr ? commonName : "", static_cast<int>(*start),
                static_cast<int>(*end));
  kpzkm_free_cert_item(&item);
  return 0;
}
