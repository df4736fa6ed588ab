// The SSL reload (-sslreload, and the certificate polling command after an import): the running
// daemon switches to security level 2 with the client certificate of its keystore.
#include <stdlib.h>
#include <string.h>

#include "agent/common/configuration/configuration.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/zyl_int64.h"
#include "agent/main/cert_import.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/comm_facade.h"
#include "agent/security/keystore.h"
#include "agent/security/kpz_environment.h"

namespace {

constexpr int kOrganizationSize = 512;
constexpr int kConfTextSize = 32;
constexpr char kClientAuthLevel[] = "2";

// Yields 0 both for a value that cannot be read and for text that does not start with a number, so
// callers cannot tell a missing setting from a zero one. A missing security level therefore counts
// as plain communication, and a missing agent id as not yet assigned.
long confNumber(int key) {
  char text[kConfTextSize] = "";
  if (getConfigurationValue(key, text, sizeof text) != CONF_OK) return 0;
  return atol(text);
}

}  // namespace

// Works in a fixed order: check the level, read the certificate, write the configuration, change
// the running settings, rebuild the SSL environment. A failing step returns at once and leaves the
// earlier ones in effect, so configuration values already written stay written.
int reloadConfiguration(void) {
  ZYL_TRACE_MIN(TRACE_CORE, "entry of reloadConfiguration");
  if (confNumber(CONF_SECURITY_LEVEL) == 0) {
    ZYL_ERROR(TRACE_CORE, "Error: sslreload option is not valid when plain communication is used.");
    return SSL_RELOAD_PLAIN;
  }
  long configuredId = confNumber(CONF_AGENTID);
  int present = 0;
  zyl_int64 certId = 0;
  char organization[kOrganizationSize];
  int32_t start = 0, end = 0;
  if (extractClientCertificateInfo(&present, &certId, organization, sizeof organization, &start,
                                   &end) != 0) {
    ZYL_ERROR(TRACE_CORE, "extractClientCertificateInfo failed");
    return SSL_RELOAD_CERT_UNREADABLE;
  }
  // Reading can succeed and still find no certificate, so this is tested apart from the return
  // value above and has its own result.
  if (present != 1) {
    ZYL_ERROR(TRACE_CORE, "Certificate not present, return");
    return SSL_RELOAD_NO_CERTIFICATE;
  }
  char idText[kZylInt64TextSize];
  zylInt64ToString(idText, certId);
  ZYL_TRACE_MIN(TRACE_CORE, "certificate present with agent id= %s", idText);
  if (setConfigurationValue(CONF_SECURITY_LEVEL, kClientAuthLevel) != CONF_OK) {
    ZYL_ERROR(TRACE_CORE, "Cannot write security level to configuration file");
    return SSL_RELOAD_NOT_UPDATED;
  }
  CommSettings settings;
  // The zeroing supplies the terminator that strncpy may leave out below, and keeps agentId empty
  // when the configuration already has an id.
  memset(&settings, 0, sizeof settings);
  settings.securityLevel = 2;
  // The certificate's id is adopted only when none is configured. With 0 configured and 1234 in
  // the certificate, "1234" goes to the configuration and the settings; with 77 configured, the 77
  // stays and just the level changes.
  if (configuredId == 0) {
    strncpy(settings.agentId, idText, sizeof settings.agentId - 1);
    if (setConfigurationValue(CONF_AGENTID, idText) != CONF_OK) {
      ZYL_ERROR(TRACE_CORE, "Cannot write agent id to configuration file");
      return SSL_RELOAD_NOT_UPDATED;
    }
    if (changeCommSettings(&settings) != 0) {
      ZYL_ERROR(TRACE_CORE, "Security level and agent id not updated");
      return SSL_RELOAD_NOT_UPDATED;
    }
  } else if (changeCommSettings(&settings) != 0) {
    ZYL_TRACE_MAX(TRACE_CORE, "Security level not updated");
    return SSL_RELOAD_NOT_UPDATED;
  }
  if (reloadSslEnvironment() != 0) {
    ZYL_ERROR(TRACE_CORE, "Error during reload of SSL handles...");
    return SSL_RELOAD_ENVIRONMENT_FAILED;
  }
  return SSL_RELOAD_OK;
}

// Folds the reload results into exit codes: SSL_RELOAD_PLAIN (21) becomes 59, while a failed
// environment (5) and a failed update (-1) both end as AGENT_FAILED. The parameters are unnamed
// because the daemon passes this handler a null array.
int SSLReload(char[][kCliParmSize], int) {
  ZYL_TRACE_MIN(TRACE_CORE, "entry of SSLReload");
  int rc;
  switch (reloadConfiguration()) {
    case SSL_RELOAD_OK:
      rc = AGENT_OK;
      break;
    case SSL_RELOAD_CERT_UNREADABLE:
    case SSL_RELOAD_NO_CERTIFICATE:
      rc = AGENT_CERT_EXTRACTION_FAILED;
      break;
    case SSL_RELOAD_PLAIN:
      rc = AGENT_PLAIN_COMMUNICATION;
      break;
    default:
      rc = AGENT_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_CORE, "SSLReload exiting with rc= %d", rc);
  return rc;
}
