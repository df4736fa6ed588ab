// One key database of the toolkit as a small object with operation slots, and the agent's rules
// over it: how CA certificates are labelled, which one is the newest, how a private certificate
// and its chain move from one database into another.
//
// Every operation logs its failures; no toolkit item or buffer stays allocated after it.
#pragma once

#include <stdint.h>
#include <time.h>

#include "agent/security/kpz_api.h"

// Label prefixes: a CA certificate is "ZOMV_Certificate_" + time text, the further certificates
// of an imported chain "ZOMV_Intermediate_" + time text + "_" + position.
#define ZYL_CA_LABEL_PREFIX "ZOMV_Certificate_"
#define ZYL_INTERMEDIATE_LABEL_PREFIX "ZOMV_Intermediate_"

typedef struct KeyDbContext {
  KPZKM_DB_HANDLE handle;  // NULL until the database is created or opened
  char *keyDbFile;         // owned copy
  char *password;          // owned copy, wiped when freed
} KeyDbContext;

// Each operation takes the context first.
typedef struct KeyDatabase {
  KeyDbContext context;
  int (*zyl_ztbinit)(KeyDbContext *context);
  int (*zyl_ztbCreateDb)(KeyDbContext *context);
  int (*zyl_ztbOpenDb)(KeyDbContext *context);
  int (*zyl_ztbAddCACertificate)(KeyDbContext *context, const char *certificateFile);
  int (*zyl_ztbExtractCACertificate)(KeyDbContext *context, const char *outputFile);
  int (*zyl_ztbDeleteKey)(KeyDbContext *context, const char *label);
  int (*zyl_ztbCreateStash)(KeyDbContext *context, const char *password);
  int (*zyl_ztbImportPrivateCertificate)(KeyDbContext *source, const char *label,
                                         KeyDbContext *destination);
  int (*zyl_ztbExtractPrivateCertificateInfo)(KeyDbContext *context, const char *label,
                                              char *commonName, char *organizationalUnit,
                                              char *organization, char *country, int size,
                                              int32_t *start, int32_t *end);
} KeyDatabase;

// A database object with copies of both texts and no handle; NULL when memory runs out.
KeyDatabase *newZenTabs(const char *keyDbFile, const char *password);
// Closes the toolkit database when one is held and frees everything (NULL allowed).
void closeZenTabs(KeyDatabase *database);

// Clears the handle and initialises the key-management library; 0 or -1.
[[nodiscard]] int zyl_ztbinit(KeyDbContext *context);
// A new, empty database (an existing file is removed first); 0 or -1.
[[nodiscard]] int zyl_ztbCreateDb(KeyDbContext *context);
// 0, -4 for a wrong password, -1 otherwise.
[[nodiscard]] int zyl_ztbOpenDb(KeyDbContext *context);
// Stores the Base64 certificate of the file under a new CA label; a certificate the database
// holds already counts as stored. 0 or -1.
[[nodiscard]] int zyl_ztbAddCACertificate(KeyDbContext *context, const char *certificateFile);
// Writes the newest CA certificate to the file (PEM); 0, -2 when there is none, -1 on error.
[[nodiscard]] int zyl_ztbExtractCACertificate(KeyDbContext *context, const char *outputFile);
// 0 or -1.
[[nodiscard]] int zyl_ztbDeleteKey(KeyDbContext *context, const char *label);
// Writes the stash file of the context's database; 0 or -1, not logged.
[[nodiscard]] int zyl_ztbCreateStash(KeyDbContext *context, const char *password);
// Copies the private certificate of label and its chain from source into destination, the
// private key re-encrypted when the passwords differ; 0 or -1.
[[nodiscard]] int zyl_ztbImportPrivateCertificate(KeyDbContext *source, const char *label,
                                                  KeyDbContext *destination);
// The subject parts (each cut to size - 1) and validity of the private certificate of label:
// 0; -3 when the label is absent or holds no usable certificate; -5 when a certificate of its
// chain has expired (the outputs are filled); -1 on error.
[[nodiscard]] int zyl_ztbExtractPrivateCertificateInfo(KeyDbContext *context, const char *label,
                                                       char *commonName,
                                                       char *organizationalUnit,
                                                       char *organization, char *country,
                                                       int size, int32_t *start, int32_t *end);

// The label of the newest CA certificate (latest validity start; among equal starts the
// greatest label) into label (kLabelSize bytes): 0, -2 when no label has the CA prefix, -1.
[[nodiscard]] int zyl_ztbGetMostRecentLabel(KPZKM_DB_HANDLE handle, char *label);
// The validity of the Base64 certificate file in seconds since the epoch; 0 or -1.
[[nodiscard]] int extractCertTime(const char *certificateFile, int32_t *start, int32_t *end);

namespace qor::security {
// The time text of new labels for the UTC time: "m", day of month, "5/21/12M", seconds.
void labelTimeText(time_t when, char *out, int size);
}  // namespace qor::security
