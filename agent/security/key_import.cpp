// Private certificates of a key database: what one holds (subject and validity, chain expiry),
// and its copy with its chain into another database.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/security/key_database.h"
#include "agent/security/key_db_internal.h"

using namespace qor::security;

namespace {

// Inserts the chain's further elements (the first is the certificate itself): the immediate
// issuer under caLabel, each one after it under the intermediate label of its position. A
// certificate already present is skipped. false on failure (logged).
bool insertChain(KeyDbContext *source, KeyDbContext *destination, KPZKM_KEY_ITEM_LIST *chain,
                 const char *timeText) {
  // Position behind the certificate itself. For a chain of the certificate, A, B and C, A gets the
  // CA label at 0, B the intermediate label ending in "_1" and C the one ending in "_2". Skipped
  // elements count too.
  int n = 0;
  for (KPZKM_KEY_ITEM_LIST *l = chain->next; l != nullptr; l = l->next, ++n) {
    const char *elementLabel = l->item->label;
    KPZKM_KEY_ITEM *item = nullptr;
    // Fetching the element by label gives this function an item of its own to relabel and free;
    // the list stays with the caller.
    int rc = kpzkm_get_key_item_by_label(source->handle, elementLabel, &item);
    if (rc != KPZKM_OK) {
      ZYL_ERROR(TRACE_NETWORK,
                "Error getting the certificate with label (%s)- return code is %d, pls see "
                "zentabs api docs",
                elementLabel, rc);
      return false;
    }
    char base[kLabelSize], label[kLabelSize];
    if (n == 0)
      snprintf(base, sizeof base, "%s%s", ZYL_CA_LABEL_PREFIX, timeText);
    else
      snprintf(base, sizeof base, "%s%s_%d", ZYL_INTERMEDIATE_LABEL_PREFIX, timeText, n);
    // The item's own label pointer is kept because the insertion needs item->label to point at the
    // local buffer. It is put back before the item is freed, so the library does not get a stack
    // address to release.
    char *own = item->label;
    // The insertion takes the label from the item, not from an argument, so the lambda sets it
    // before each attempt. The buffer is the same each time, with a new suffix written into it.
    rc = storeUnderFreeLabel(base, label, [&](char *l) {
      item->label = l;
      return kpzkm_insert_key_item(destination->handle, item);
    });
    item->label = own;
    kpzkm_free_key_item(item);
    // Certificates from one issuer share chain elements, so finding one in the destination is
    // expected and the loop goes on with the next.
    if (rc == KPZKM_ERR_ALREADY_PRESENT) {
      ZYL_TRACE_MID(TRACE_NETWORK, "The certificate is already present, skipping");
    } else if (rc != KPZKM_OK) {
      ZYL_ERROR(TRACE_NETWORK,
                "Error inserting the certificate with label (%s)- return code is %d, pls see "
                "zentabs api docs",
                label, rc);
      return false;
    }
  }
  return true;
}

// The item's private key encrypted under the destination's password, into *encrypted; false on
// failure (logged).
bool reencrypt(const KPZKM_KEY_ITEM *item, const char *from, const char *to,
               KPZKM_EPKI_ITEM **encrypted) {
  KPZKM_PRIVKEY_INFO_ITEM *key = nullptr;
  int rc = kpzkm_get_priv_key_info_item_from_epki_item(item->privateKey, from, &key);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't decrypt private certificate - return code is %d, pls see zentabs api docs",
              rc);
    return false;
  }
  rc = kpzkm_get_epki_item_from_private_key(key, to, encrypted);
  // Freed before rc is checked, so the decrypted key is released whether or not the encryption
  // worked.
  kpzkm_free_priv_key_info_item(key);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't encrypt private key - return code is %d, pls see zentabs api docs", rc);
    return false;
  }
  return true;
}

// Inserts the private certificate under its own label, its key re-encrypted when the
// passwords differ; false on failure (logged).
bool insertPrivate(KeyDbContext *source, KeyDbContext *destination, KPZKM_KEY_ITEM *item) {
  // Kept so that the item can carry the re-encrypted key during the insertion and get its own key
  // back afterwards.
  KPZKM_EPKI_ITEM *own = item->privateKey;
  KPZKM_EPKI_ITEM *encrypted = nullptr;
  // With equal passwords the encrypted key fits the destination as it is and is never decrypted. A
  // failed re-encryption returns before the item is changed.
  if (strcmp(source->password, destination->password) != 0) {
    if (!reencrypt(item, source->password, destination->password, &encrypted)) return false;
    item->privateKey = encrypted;
  }
  // Unlike the chain elements, the private certificate gets no second label and no exception for
  // an entry already present: any code but KPZKM_OK is a failure.
  int rc = kpzkm_insert_key_item(destination->handle, item);
  // The caller frees the item, and with it the original key; the re-encrypted key belongs to this
  // function and is freed here. Without the swap back, the item would be left holding a freed key.
  item->privateKey = own;
  kpzkm_free_epki_item(encrypted);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't import private certificate - return code is %d, pls see zentabs api docs",
              rc);
    return false;
  }
  return true;
}

// The chain of label in source: the list, or NULL (logged) when it is missing or too short.
KPZKM_KEY_ITEM_LIST *chainOf(KeyDbContext *source, const char *label) {
  KPZKM_KEY_ITEM_LIST *chain = nullptr;
  int rc = kpzkm_get_key_item_list_by_label(source->handle, label, &chain);
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't extract certificate chain with label (%s) from keystore (%s)- return code "
              "is %d, pls see zentabs api docs",
              label, source->keyDbFile, rc);
    return nullptr;
  }
  if (chain == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "The certificate chain is null!");
  } else if (chain->next == nullptr) {
    // The first element is the certificate itself, so a list of one holds no issuer to copy. The
    // import treats the null result as a failure.
    ZYL_ERROR(TRACE_NETWORK, "The certificate chain has only one element!");
    kpzkm_free_key_item_list(chain);
    chain = nullptr;
  }
  return chain;
}

}  // namespace

// Needs both databases open, and both passwords, since they decide whether the key is
// re-encrypted. The issuers go in first and the private certificate last, so a failure in the
// chain leaves the destination without the private certificate; elements inserted up to then stay
// there.
int zyl_ztbImportPrivateCertificate(KeyDbContext *source, const char *label,
                                    KeyDbContext *destination) {
  time_t now = qor::timing::hostNow();
  if (now == static_cast<time_t>(-1)) {
    ZYL_ERROR(TRACE_NETWORK, "Couldn't get time");
    return -1;
  }
  // Only the success of the conversion matters here, not the fields. labelTimeText does not report
  // a failure but leaves the text empty, and the new labels would then lack their time part.
  struct tm fields;
  if (gmtime_r(&now, &fields) == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "gmtime() execution failed");
    return -1;
  }
  char timeText[kTimeTextSize];
  // Made once, so that all elements of this chain carry the same time text even if the second
  // changes during the import.
  labelTimeText(now, timeText, sizeof timeText);

  KPZKM_KEY_ITEM *item = nullptr;
  int rc = kpzkm_get_key_item_by_label(source->handle, label, &item);
  if (rc != KPZKM_OK || item->privateKey == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "The certificate with label (%s) has no private key associated!",
              label);
    kpzkm_free_key_item(item);
    return -1;
  }
  KPZKM_KEY_ITEM_LIST *chain = chainOf(source, label);
  // The && keeps insertChain from getting a null list, and the one below keeps the private
  // certificate out after a failed chain, while the list and the item are still released on each
  // of these paths.
  bool done = chain != nullptr && insertChain(source, destination, chain, timeText);
  kpzkm_free_key_item_list(chain);
  done = done && insertPrivate(source, destination, item);
  kpzkm_free_key_item(item);
  return done ? 0 : -1;
}

// The outputs are filled before the chain is checked. They are therefore valid with 0, with -5 and
// with the -1 of a failed chain lookup, but untouched with -3 and with the -1 of a failed item
// lookup.
int zyl_ztbExtractPrivateCertificateInfo(KeyDbContext *context, const char *label,
                                         char *commonName, char *organizationalUnit,
                                         char *organization, char *country, int size,
                                         int32_t *start, int32_t *end) {
  KPZKM_KEY_ITEM *item = nullptr;
  int rc = kpzkm_get_key_item_by_label(context->handle, label, &item);
  if (rc == KPZKM_ERR_LABEL_NOT_FOUND) {
    ZYL_TRACE_MID(TRACE_NETWORK, "The label is not present");
    return -3;
  }
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't extract certificate with label (%s) from keystore (%s) - return code is "
              "%d, pls see zentabs api docs",
              label, context->keyDbFile, rc);
    return -1;
  }
  // The tests build on each other: the subject is only reached through a certificate known to be
  // there. The chosen text is both the flag and the log format, so each one needs exactly one %s
  // for the label.
  const char *missing = item->privateKey == nullptr
                            ? "The certificate with label (%s) has no private key associated!"
                        : item->certificate == nullptr
                            ? "The certificate with label (%s) has no certificate associated!"
                        : item->certificate->subject == nullptr
                            ? "The certificate with label (%s) has no subject info!"
                            : nullptr;
  if (missing != nullptr) {
    ZYL_ERROR(TRACE_NETWORK, missing, label);
    kpzkm_free_key_item(item);
    return -3;
  }
  // Points into the item, so everything wanted from it is copied before the item is freed.
  const KPZKM_NAME *subject = item->certificate->subject;
  *start = clampTime(item->certificate->notBefore);
  *end = clampTime(item->certificate->notAfter);
  // size has to be at least 1 and no larger than any of the four buffers, which the trace below
  // reads. With size 4, "Example" becomes "Exa"; a missing part becomes an empty text.
  copyCut(commonName, subject->commonName, size);
  copyCut(organizationalUnit, subject->organizationalUnit, size);
  copyCut(organization, subject->organization, size);
  copyCut(country, subject->country, size);
  ZYL_TRACE_MID(TRACE_NETWORK,
                "The certificate with label (%s) has cn=(%s), ou=(%s), o=(%s), c=(%s), validity "
                "from (%d) to (%d)",
                label, commonName, organizationalUnit, organization, country,
                static_cast<int>(*start), static_cast<int>(*end));
  // The chain is fetched only for the return code, which tells whether one of its certificates has
  // expired; the list itself is released unread.
  KPZKM_KEY_ITEM_LIST *chain = nullptr;
  rc = kpzkm_get_key_item_list_by_label(context->handle, label, &chain);
  kpzkm_free_key_item_list(chain);
  kpzkm_free_key_item(item);
  if (rc == KPZKM_ERR_CHAIN_EXPIRED) {
    ZYL_ERROR(TRACE_NETWORK, "At least one certificate of certificate chain has expired!");
    return -5;
  }
  if (rc != KPZKM_OK) {
    ZYL_ERROR(TRACE_NETWORK,
              "Couldn't extract chain of certificate from keystore (%s) - return code is %d, pls "
              "see zentabs api docs",
              context->keyDbFile, rc);
    return -1;
  }
  return 0;
}
