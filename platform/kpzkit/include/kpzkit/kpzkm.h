/* The toolkit's key-management library (libkpz7km.so): password-protected key databases holding
   CA certificates and private certificates under labels, and the stash file of their password.

   A key database is one PKCS #12 file: every entry is a bag whose friendly name is the entry's
   label; a CA certificate is a certificate bag, a private certificate a shrouded key bag and its
   certificate bag linked by a local key id. Every change rewrites the whole file through a
   temporary file (mode 0600) that is synced and renamed over it. */
#ifndef KPZKIT_KPZKM_H
#define KPZKIT_KPZKM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: 0 success, else one of these. */
enum {
  KPZKM_OK = 0,
  KPZKM_ERR_INTERNAL = 1,
  KPZKM_ERR_NO_MEMORY = 2,
  KPZKM_ERR_BAD_ARGUMENT = 3,
  KPZKM_ERR_IO = 4,
  KPZKM_ERR_FILE_NOT_FOUND = 5,
  KPZKM_ERR_BAD_FORMAT = 6,      /* the file is not a key database, or is damaged */
  KPZKM_ERR_BAD_CERTIFICATE = 7, /* not a DER or Base64 X.509 certificate */
  KPZKM_ERR_BAD_BASE64 = 8,
  KPZKM_ERR_DB_EXISTS = 9,
  KPZKM_ERR_BAD_PRIVATE_KEY = 11, /* cannot be decrypted, or does not fit the certificate */
  KPZKM_ERR_BAD_STASH = 12,
  KPZKM_ERR_WRONG_PASSWORD = 16, /* the database's integrity check fails with this password */
  KPZKM_ERR_BAD_PASSWORD = 19,   /* empty, or longer than KPZKM_PASSWORD_MAX */
  KPZKM_ERR_ALREADY_PRESENT = 24, /* the certificate is in the database already */
  KPZKM_ERR_LABEL_EXISTS = 25,    /* another entry has this label */
  KPZKM_ERR_CHAIN_EXPIRED = 48,   /* a certificate of the chain is past its end date */
  KPZKM_ERR_LABEL_NOT_FOUND = 117
};

#define KPZKM_PASSWORD_MAX 128 /* bytes; the stash file holds it with its NUL */
/* The stash file: KPZKM_STASH_SIZE bytes, the password, its NUL and zero bytes up to that size,
   each combined by exclusive-or with KPZKM_STASH_MASK. */
#define KPZKM_STASH_SIZE 129
#define KPZKM_STASH_MASK 0xF5
#define KPZKM_LABEL_MAX 127    /* bytes of a label */

/* Formats of KPZKM_ExportCert. */
enum { KPZKM_FORMAT_DER = 0, KPZKM_FORMAT_BASE64 = 1 };

typedef struct kpzkm_db *KPZKM_DB_HANDLE;

typedef struct KPZKM_LABEL_LIST {
  char *label;
  struct KPZKM_LABEL_LIST *next;
} KPZKM_LABEL_LIST;

/* Parts of a distinguished name; NULL where the name has none. */
typedef struct KPZKM_NAME {
  char *commonName;
  char *organizationalUnit;
  char *organization;
  char *country;
} KPZKM_NAME;

typedef struct KPZKM_CERT_ITEM {
  unsigned char *der;
  int derLength;
  KPZKM_NAME *subject; /* NULL for an empty subject */
  KPZKM_NAME *issuer;
  int64_t notBefore; /* seconds since the epoch */
  int64_t notAfter;
} KPZKM_CERT_ITEM;

/* An encrypted PKCS #8 private key (EncryptedPrivateKeyInfo, DER). */
typedef struct KPZKM_EPKI_ITEM {
  unsigned char *der;
  int length;
} KPZKM_EPKI_ITEM;

/* A plain PKCS #8 private key (PrivateKeyInfo, DER); wiped when freed. */
typedef struct KPZKM_PRIVKEY_INFO_ITEM {
  unsigned char *der;
  int length;
} KPZKM_PRIVKEY_INFO_ITEM;

/* One entry. The caller may point label and privateKey elsewhere for an insert and put them back
   before the item is freed. */
typedef struct KPZKM_KEY_ITEM {
  char *label;
  KPZKM_CERT_ITEM *certificate;
  KPZKM_EPKI_ITEM *privateKey; /* encrypted under the database password; NULL for a CA entry */
} KPZKM_KEY_ITEM;

typedef struct KPZKM_KEY_ITEM_LIST {
  KPZKM_KEY_ITEM *item;
  struct KPZKM_KEY_ITEM_LIST *next;
} KPZKM_KEY_ITEM_LIST;

/* Prepares the library; calling it more than once is harmless. */
int KPZKM_Init(void);

/* reserved must be 0. KPZKM_ERR_DB_EXISTS when the file exists. */
int KPZKM_CreateNewKeyDb(const char *path, const char *password, int reserved,
                         KPZKM_DB_HANDLE *db);
int KPZKM_RemoveKeyDb(const char *path);
int KPZKM_OpenKeyDb(const char *path, const char *password, KPZKM_DB_HANDLE *db);
/* Frees the handle (NULL allowed) and sets *db to NULL. */
int KPZKM_CloseKeyDb(KPZKM_DB_HANDLE *db);

/* Writes the stash file of the database at path: the path with its ".kdb" ending (or, without
   one, the whole path) followed by ".sth". */
int KPZKM_StashKeyDbPwd(const char *path, const char *password);

/* The labels in the database's order; an empty database gives a NULL list. */
int KPZKM_GetKeyDbLabelList(KPZKM_DB_HANDLE db, KPZKM_LABEL_LIST **list);
void KPZKM_FreeLabelList(KPZKM_LABEL_LIST *list);
int KPZKM_DeleteKey(KPZKM_DB_HANDLE db, const char *label);

/* Reads a Base64 file (with or without "-----BEGIN ...-----" lines) into a new buffer that
   KPZKM_Free releases. */
int KPZKM_Base64DecodeFileToBuf(const char *file, unsigned char **buffer, int *length);
void *KPZKM_Malloc(size_t size);
void KPZKM_Free(void *buffer);

/* Stores a DER certificate as a CA entry. */
int KPZKM_StoreCACert(KPZKM_DB_HANDLE db, const unsigned char *der, int length,
                      const char *label);
/* Writes the entry's certificate to file (KPZKM_FORMAT_*), replacing it. */
int KPZKM_ExportCert(KPZKM_DB_HANDLE db, const char *label, const char *file, int format);

void KPZKM_InitCertItem(KPZKM_CERT_ITEM *item);
int KPZKM_ExtractCertItem(const unsigned char *der, int length, KPZKM_CERT_ITEM *item);
void KPZKM_FreeCertItem(KPZKM_CERT_ITEM *item);

int KPZKM_GetKeyItemByLabel(KPZKM_DB_HANDLE db, const char *label, KPZKM_KEY_ITEM **item);
/* The entry's certificate, then its issuers found in the database, up to a self-signed one or
   the first whose issuer is not there. KPZKM_ERR_CHAIN_EXPIRED (and no list) when one of them is
   past its end date. */
int KPZKM_GetKeyItemListByLabel(KPZKM_DB_HANDLE db, const char *label,
                                KPZKM_KEY_ITEM_LIST **chain);
/* Adds a copy of the item; its private key must decrypt under the database password and fit the
   certificate. */
int KPZKM_InsertKeyItem(KPZKM_DB_HANDLE db, const KPZKM_KEY_ITEM *item);
void KPZKM_FreeKeyItem(KPZKM_KEY_ITEM *item);
void KPZKM_FreeKeyItemList(KPZKM_KEY_ITEM_LIST *list);

int KPZKM_GetPrivKeyInfoItemFromEPKIItem(const KPZKM_EPKI_ITEM *encrypted, const char *password,
                                         KPZKM_PRIVKEY_INFO_ITEM **key);
int KPZKM_GetEPKIItemFromPrivateKey(const KPZKM_PRIVKEY_INFO_ITEM *key, const char *password,
                                    KPZKM_EPKI_ITEM **encrypted);
void KPZKM_FreePrivKeyInfoItem(KPZKM_PRIVKEY_INFO_ITEM *key);
void KPZKM_FreeEPKIItem(KPZKM_EPKI_ITEM *item);

/* Imports a PKCS #12 file: its private key and certificate under label, and every further
   certificate it holds as a CA entry (labelled by its friendly name, else its common name, made
   unique with "_2", "_3" ...; certificates already present are skipped). */
int KPZKM_ImportKeys(KPZKM_DB_HANDLE db, const char *pkcs12File, const char *password,
                     const char *label);

#ifdef __cplusplus
}
#endif

#endif
