// Stand-ins for the certificate import (not in this build yet): no import and no reload can be
// done, so the certificate polling leaves every dropped file for a later run. A library of its
// own, so that a program or test with the real functions never pulls these in; they go when the
// certificate import lands.
#include "agent/common/trace/trace.h"
#include "agent/main/comm_certs.h"

int impCert(const char *file, const char *) {
  ZYL_TRACE_MIN(TRACE_CORE, "impCert - the certificate import is not in this build: %s",
                file != nullptr ? file : "");
  return 4;
}

int reloadConfiguration(void) { return 5; }
