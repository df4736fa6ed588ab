/* The toolkit's crypto library (libkpz7vrcs.so): a crypto context, digests, RSA signature checks,
   base64 decoding and seeding of the random generator. */
#ifndef KPZKIT_KPZVRC_H
#define KPZKIT_KPZVRC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VRC_STATUS_TEXT_SIZE 256

/* Filled by every context call: majRC is the call's outcome, minRC says which fault. */
typedef struct VRC_Status {
  int majRC;
  int minRC;
  char description[VRC_STATUS_TEXT_SIZE];
  unsigned int mode; /* VRC_MODE_FIPS once the context is attached in FIPS mode */
} VRC_Status;

enum { VRC_OK = 0, VRC_WARNING = 1, VRC_ERROR = 2 };
enum { VRC_MODE_FIPS = 1 };

/* Minor codes. */
enum {
  VRC_MIN_NONE = 0,
  VRC_MIN_BAD_ARGUMENT = 1,
  VRC_MIN_NO_MEMORY = 2,
  VRC_MIN_UNKNOWN_ID = 3,
  VRC_MIN_BAD_VALUE = 4,
  VRC_MIN_NOT_ATTACHED = 5,
  VRC_MIN_ATTACHED = 6,
  VRC_MIN_SELF_TEST = 7,
  VRC_MIN_BUFFER_TOO_SMALL = 8,
  VRC_MIN_CRYPTO = 9
};

/* Value ids of VRC_SetValue / VRC_GetValue. */
enum {
  VRC_ID_FIPS_MODE = 0, /* "on" or "off"; settable until the context is attached */
  VRC_ID_VERSION = 2    /* read only: the library's version text */
};

/* The key type of VRC_d2i_PublicKey: an RSA public key (PKCS #1 DER). */
#define VRC_EVP_PKEY_RSA 6

typedef struct VRC_Context VRC_Context;
typedef struct VRC_EVP_MD VRC_EVP_MD;
typedef struct VRC_EVP_MD_CTX VRC_EVP_MD_CTX;
typedef struct VRC_EVP_PKEY VRC_EVP_PKEY;
typedef struct VRC_EVP_ENCODE_CTX VRC_EVP_ENCODE_CTX;

/* Context calls: the result is status->majRC. */
VRC_Context *VRC_Init(VRC_Status *status, const char *directory);
int VRC_SetValue(VRC_Context *ctx, VRC_Status *status, int id, const char *value);
int VRC_GetValue(VRC_Context *ctx, VRC_Status *status, int id, char *buffer, int size);
int VRC_Attach(VRC_Context *ctx, VRC_Status *status);
int VRC_SelfTest(VRC_Context *ctx, VRC_Status *status);
/* Frees *ctx (when given) and sets it to NULL; resets *status (when given). */
int VRC_Cleanup(VRC_Context **ctx, VRC_Status *status);
/* Mixes the bytes into the generator; they add to its own entropy, never replace it. 0 or -1. */
int VRC_RAND_seed(VRC_Context *ctx, const void *data, int length);

/* EVP calls on an attached context: 1 = success, 0 = failure, unless told. */
const VRC_EVP_MD *VRC_EVP_get_digestbyname(VRC_Context *ctx, const char *name);
int VRC_EVP_MD_size(VRC_Context *ctx, const VRC_EVP_MD *md);
VRC_EVP_MD_CTX *VRC_EVP_MD_CTX_new(VRC_Context *ctx);
int VRC_EVP_MD_CTX_init(VRC_Context *ctx, VRC_EVP_MD_CTX *md);
int VRC_EVP_MD_CTX_copy(VRC_Context *ctx, VRC_EVP_MD_CTX *out, const VRC_EVP_MD_CTX *in);
const VRC_EVP_MD *VRC_EVP_MD_CTX_md(VRC_Context *ctx, const VRC_EVP_MD_CTX *md);
int VRC_EVP_MD_CTX_cleanup(VRC_Context *ctx, VRC_EVP_MD_CTX *md);
void VRC_EVP_MD_CTX_free(VRC_Context *ctx, VRC_EVP_MD_CTX *md);
int VRC_EVP_DigestInit(VRC_Context *ctx, VRC_EVP_MD_CTX *md, const VRC_EVP_MD *type);
int VRC_EVP_DigestUpdate(VRC_Context *ctx, VRC_EVP_MD_CTX *md, const void *data, size_t length);
int VRC_EVP_DigestFinal(VRC_Context *ctx, VRC_EVP_MD_CTX *md, unsigned char *out,
                        unsigned int *length);
/* Checks the signature over what was fed to md (started with VRC_EVP_DigestInit): 1 valid,
   0 not valid, -1 error. */
int VRC_EVP_VerifyFinal(VRC_Context *ctx, VRC_EVP_MD_CTX *md, const unsigned char *signature,
                        unsigned int length, VRC_EVP_PKEY *key);

VRC_EVP_PKEY *VRC_EVP_PKEY_new(VRC_Context *ctx);
/* The largest signature of the key in bytes; 0 for an empty key. */
int VRC_EVP_PKEY_size(VRC_Context *ctx, const VRC_EVP_PKEY *key);
void VRC_EVP_PKEY_free(VRC_Context *ctx, VRC_EVP_PKEY *key);
/* Reads a public key of the type from *der (advanced past it); into *key when key and *key are
   given, else into a new key. The key, or NULL. */
VRC_EVP_PKEY *VRC_d2i_PublicKey(VRC_Context *ctx, int type, VRC_EVP_PKEY **key,
                                const unsigned char **der, long length);

VRC_EVP_ENCODE_CTX *VRC_EVP_ENCODE_CTX_new(VRC_Context *ctx);
void VRC_EVP_ENCODE_CTX_free(VRC_Context *ctx, VRC_EVP_ENCODE_CTX *e);
void VRC_EVP_DecodeInit(VRC_Context *ctx, VRC_EVP_ENCODE_CTX *e);
/* -1 on bad input, 0 when the last group was seen, 1 when more may follow. */
int VRC_EVP_DecodeUpdate(VRC_Context *ctx, VRC_EVP_ENCODE_CTX *e, unsigned char *out,
                         int *outLength, const unsigned char *in, int inLength);
/* 1, or -1 when a group was left incomplete. */
int VRC_EVP_DecodeFinal(VRC_Context *ctx, VRC_EVP_ENCODE_CTX *e, unsigned char *out,
                        int *outLength);

#ifdef __cplusplus
}
#endif

#endif
