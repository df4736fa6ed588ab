// What the communication control asks of the SSL environment set-up: the toolkit's status,
// version and CA validity, and the agent's client certificate. The set-up (agent/security)
// publishes these records when it brings the toolkit up.
#pragma once

#include <stdint.h>

#include "agent/common/utility/zyl_int64.h"

// KpzkitStatus: 0 not installed or not working, 1 working, 2 needs a reboot, 3 working without a
// CA certificate in the keystore.
enum {
  KPZKIT_NOT_WORKING = 0,
  KPZKIT_WORKING = 1,
  KPZKIT_NEEDS_REBOOT = 2,
  KPZKIT_NO_CA_CERTIFICATE = 3
};

int getKpzkitStatus(void);
// Copies of the records; texts cut to size - 1 and terminated; dates in seconds since the epoch.
void getKpzkitInfo(int *status, char *version, int versionSize, int32_t *caStartDate,
                   int32_t *caExpirationDate);
void getClientCertInfo(int *present, zyl_int64 *agentId, char *organization,
                       int organizationSize, int32_t *startDate, int32_t *expirationDate);
