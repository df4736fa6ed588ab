// Import of a client certificate into the agent keystore (-impcert, and the certificate polling
// command), and the switch of the running daemon to it (-sslreload, and the polling command):
// the results of impCert and reloadConfiguration (declared in comm_certs.h). impCert needs the
// toolkit and the keystore manager set up; it removes the source file after a good import.
#pragma once

#include "agent/main/comm_certs.h"

// Results of impCert.
enum {
  IMPCERT_OK = 0,
  IMPCERT_INTERNAL_ERROR = -1,
  IMPCERT_UNREADABLE = 1,
  IMPCERT_OTHER_ORGANIZATION = 2,
  IMPCERT_OTHER_AGENT = 3,
  IMPCERT_IMPORT_FAILED = 4,
  IMPCERT_NO_CERTIFICATE = 6,
  IMPCERT_WRONG_PASSWORD = 7,
  IMPCERT_OUTSIDE_VALIDITY = 8,
  IMPCERT_SOURCE_KEPT = 9,
  IMPCERT_NOT_NEWER = 10,
  IMPCERT_CHAIN_EXPIRED = 12
};

// Results of reloadConfiguration.
enum {
  SSL_RELOAD_OK = 0,
  SSL_RELOAD_CERT_UNREADABLE = 1,
  SSL_RELOAD_ENVIRONMENT_FAILED = 5,
  SSL_RELOAD_NO_CERTIFICATE = 6,
  SSL_RELOAD_PLAIN = 21,
  SSL_RELOAD_NOT_UPDATED = -1
};

