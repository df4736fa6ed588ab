// Bringing the SSL toolkit up at daemon start (toolkit, lock, keystore, CA and client
// certificate, SSL environments), rebuilding the environments after a certificate import, and
// the records that the communication control reads: the toolkit's status and the client
// certificate's identity.
#pragma once

#include <stdint.h>

#include "agent/common/utility/zyl_int64.h"
#include "agent/security/security_limits.h"

// KpzkitStatus: 0 not installed or not working, 1 working, 2 needs a reboot (never set here), 3
// working without a CA certificate in the keystore.
typedef enum KpzkitStatus {
  KPZKIT_NOT_WORKING = 0,
  KPZKIT_WORKING = 1,
  KPZKIT_NEEDS_REBOOT = 2,
  KPZKIT_NO_CA_CERTIFICATE = 3
} KpzkitStatus;

typedef struct KpzkitInfo {
  int status;                                  // KpzkitStatus
  char version[qor::security::kKpzVersionSize];  // "-1" until the libraries are loaded
  int32_t caStartDate;                         // the newest CA certificate; 0 without one
  int32_t caExpirationDate;
} KpzkitInfo;

typedef struct ClientCertInfo {
  int present;  // 1: the keystore holds a client certificate that passed the checks
  char organization[qor::security::kCertNameSize];
  zyl_int64 agentId;  // its common name
  int32_t startDate;
  int32_t expirationDate;
} ClientCertInfo;

// Read through the calls below by other threads.
extern KpzkitInfo kpzInfo;
extern ClientCertInfo clientCertInfo;
extern const char *const kpzStatusMessages[5];

// The new status; KPZKIT_NOT_WORKING means failure with nothing left loaded or locked.
int initKpzkitEnvironment(const char *toolkitDir, const char *baseDataDir, int fips);
// Closes the environments and their lock, unloads the SSL group; the status becomes 0.
void closeKpzkitEnvironment(void);
// Rebuilds the environments with the client certificate and refreshes clientCertInfo; 0 or -1.
[[nodiscard]] int reloadSslEnvironment(void);

// Copies of the records; texts cut to size - 1 and terminated; dates in seconds since the epoch.
void getClientCertInfo(int *present, zyl_int64 *agentId, char *organization,
                       int organizationSize, int32_t *startDate, int32_t *expirationDate);
void getKpzkitInfo(int *status, char *version, int versionSize, int32_t *caStartDate,
                   int32_t *caExpirationDate);
int getKpzkitStatus(void);
// The status's text; the unknown-status text for a value outside 0-3.
const char *getKpzStatusMessage(int status);
