/* The toolkit's SSL library (libkpz7ssl.so): SSL environments built from a key database, and
   client-side secure connections that run TLS over the caller's own I/O callbacks.

   An environment trusts exactly the CA certificates of its key database, always verifies the
   server's chain and its name against the connection's target host (KPZ_TARGET_HOST, also sent as
   SNI), speaks TLS 1.2 or newer, and keeps a small cache of sessions that a later connection
   resumes by offering the peer id of an earlier one. The "V3" cipher family of this layer is its
   TLS 1.2/1.3 protocol family; SSL 2, SSL 3, TLS 1.0 and 1.1 are never spoken. */
#ifndef KPZKIT_KPZSSL_H
#define KPZKIT_KPZSSL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kpz_object *kpz_handle; /* an environment or a secure connection */

/* Result codes: 0 success, else one of these (kpz_strerror gives the text). */
enum {
  KPZ_OK = 0,
  KPZ_INVALID_HANDLE = 1,
  KPZ_INVALID_STATE = 3,     /* e.g. an environment changed after init, or used before it */
  KPZ_NO_MEMORY = 4,
  KPZ_INVALID_ATTRIBUTE = 5, /* the id does not apply to this handle or call */
  KPZ_INVALID_VALUE = 6,
  KPZ_KEYRING_OPEN_ERROR = 101,
  KPZ_KEYRING_PASSWORD_ERROR = 102,
  KPZ_STASH_ERROR = 103,
  KPZ_NO_KEYRING = 104,
  KPZ_LABEL_NOT_FOUND = 105,
  KPZ_BAD_CLIENT_CERTIFICATE = 106,
  KPZ_INIT_ERROR = 107,
  KPZ_HANDSHAKE_FAILED = 402,   /* refused by the peer, or no common protocol or cipher */
  KPZ_IO_ERROR = 406,           /* an I/O callback failed, or the peer ended inside a handshake */
  KPZ_NO_CERTIFICATE = 407,     /* the environment has no client certificate */
  KPZ_NO_TARGET_HOST = 408,
  KPZ_PROTOCOL_ERROR = 409,
  KPZ_UNTRUSTED_CHAIN = 413,    /* the server's chain does not lead to a trusted CA */
  KPZ_CERT_VALIDITY = 414,      /* a certificate of the chain is expired or not yet valid */
  KPZ_HOST_MISMATCH = 417,      /* the certificate does not name the target host */
  KPZ_END_OF_DATA = 420         /* the peer ended the connection */
};

/* Buffer attributes. */
enum {
  KPZ_USER_DATA = 200,          /* connection: text handed to the receive callback */
  KPZ_KEYRING_FILE = 201,       /* environment */
  KPZ_KEYRING_LABEL = 203,      /* environment: the client certificate's label */
  KPZ_KEYRING_STASH_FILE = 204, /* environment */
  KPZ_V2_CIPHER_SPECS = 205,    /* environment, read only: always empty */
  KPZ_V3_CIPHER_SPECS = 206,    /* environment: two-character codes, see below */
  KPZ_SESSION_ID = 212,         /* connection, read only, after the handshake */
  KPZ_PEER_ID = 217,            /* connection: offer before the handshake, read after it */
  KPZ_TLS_CIPHER_SPECS = 218,   /* environment, read only: always empty (no TLS 1.0/1.1) */
  KPZ_TARGET_HOST = 220         /* connection: the server's host name or IP address */
};

/* Numeric attributes. */
enum {
  KPZ_FD = 300,                 /* connection: the descriptor handed to the I/O callbacks */
  KPZ_V2_SESSION_TIMEOUT = 301, /* environment, read only: 0 */
  KPZ_V3_SESSION_TIMEOUT = 302, /* environment: seconds a cached session is offered */
  KPZ_V2_SESSION_CACHE_SIZE = 304,
  KPZ_V3_SESSION_CACHE_SIZE = 305 /* environment: cached sessions (the larger of the two) */
};

/* Enum attributes and their values. */
enum {
  KPZ_CIPHER_V2 = 403,      /* read only: KPZ_CIPHER_V2_OFF */
  KPZ_CIPHER_V3 = 404,      /* read only: KPZ_CIPHER_V3_ON */
  KPZ_HANDSHAKE_TYPE = 406, /* connection, after the handshake */
  KPZ_PROTOCOL_TLSV1 = 407, /* read only: KPZ_PROTOCOL_TLSV1_OFF */
  KPZ_CLOSE_OPTION = 411,   /* environment: only KPZ_CLOSE_DELAYED */
  KPZ_FIPS_MODE = 415,      /* environment */
  KPZ_CRYPTO_LIBRARY = 416, /* environment */
  KPZ_NO_DES = 432          /* environment: 1 (DES is never offered anyway) */
};
enum {
  KPZ_CIPHER_V2_OFF = 509,
  KPZ_CIPHER_V2_ON = 510,
  KPZ_CIPHER_V3_OFF = 511,
  KPZ_CIPHER_V3_ON = 512,
  KPZ_SESSION_FIRST = 516, /* a full handshake made a new session */
  KPZ_SESSION_RESUMED = 517,
  KPZ_PROTOCOL_TLSV1_ON = 518,
  KPZ_PROTOCOL_TLSV1_OFF = 519,
  KPZ_CLOSE_DELAYED = 536, /* closing an environment waits for its connections to close */
  KPZ_FIPS_MODE_ON = 544,
  KPZ_FIPS_MODE_OFF = 545,
  KPZ_CRYPTO_DEFAULT = 546,
  KPZ_CRYPTO_VRC = 547
};

/* V3 cipher spec codes (TLS 1.2 suites; TLS 1.3 suites are always offered):
   "G1" ECDHE-ECDSA-AES256-GCM-SHA384   "G2" ECDHE-RSA-AES256-GCM-SHA384
   "G3" ECDHE-ECDSA-AES128-GCM-SHA256   "G4" ECDHE-RSA-AES128-GCM-SHA256
   "C1" ECDHE-ECDSA-CHACHA20-POLY1305   "C2" ECDHE-RSA-CHACHA20-POLY1305
   "9D" AES256-GCM-SHA384               "9C" AES128-GCM-SHA256
   "35" AES256-SHA                      "2F" AES128-SHA
   The default is "G1G2G3G4C1C29D9C"; in FIPS mode the CHACHA20 codes are left out. */

/* The I/O callbacks (KPZ_IO_CALLBACK). Each gives a byte count, 0 for the peer's end (receive),
   or a negative value for an error. */
enum { KPZ_IO_CALLBACK = 800 };
typedef struct kpz_iocallback {
  int (*io_read)(int fd, void *buffer, int size, char *userData);
  int (*io_write)(int fd, const void *buffer, int length);
  void *reserved1; /* must be NULL */
  void *reserved2; /* must be NULL */
} kpz_iocallback;

/* Certificate information (kpz_attribute_get_cert_info). */
enum { KPZ_CLIENT_CERT_INFO = 701 };
enum {
  KPZ_CERT_COMMON_NAME = 610,
  KPZ_CERT_COUNTRY = 613,
  KPZ_CERT_ORGANIZATION = 614,
  KPZ_CERT_ORG_UNIT = 615,
  KPZ_CERT_START_DATE = 662, /* "YYYYMMDDhhmmssZ" */
  KPZ_CERT_END_DATE = 663
};
typedef struct kpz_cert_data_elem {
  int cert_data_id;
  const char *cert_data_p;
  int cert_data_l;
} kpz_cert_data_elem;

int kpz_environment_open(kpz_handle *env);
int kpz_environment_init(kpz_handle env);
/* Sets *env to NULL; the environment itself lives on until its last connection is closed. */
int kpz_environment_close(kpz_handle *env);

int kpz_secure_soc_open(kpz_handle env, kpz_handle *conn);
/* The client handshake. */
int kpz_secure_soc_init(kpz_handle conn);
int kpz_secure_soc_read(kpz_handle conn, char *buffer, int size, int *count);
int kpz_secure_soc_write(kpz_handle conn, const char *buffer, int size, int *count);
/* Sends the closing alert (when the connection is still sound) and frees the connection. */
int kpz_secure_soc_close(kpz_handle *conn);

/* length 0: a NUL-terminated text. */
int kpz_attribute_set_buffer(kpz_handle handle, int id, const char *buffer, int length);
/* The buffer stays valid until the attribute changes or the handle is freed. */
int kpz_attribute_get_buffer(kpz_handle handle, int id, const char **buffer, int *length);
int kpz_attribute_set_numeric_value(kpz_handle handle, int id, int value);
int kpz_attribute_get_numeric_value(kpz_handle handle, int id, int *value);
int kpz_attribute_set_enum(kpz_handle handle, int id, int value);
int kpz_attribute_get_enum(kpz_handle handle, int id, int *value);
int kpz_attribute_set_callback(kpz_handle handle, int id, void *callback);
/* The elements stay valid until the environment is freed. */
int kpz_attribute_get_cert_info(kpz_handle handle, int id, const kpz_cert_data_elem **elements,
                                int *count);

const char *kpz_strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
