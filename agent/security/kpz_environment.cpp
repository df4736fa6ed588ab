// The SSL toolkit's set-up at daemon start and its close at the end, the rebuild of the SSL
// environments after a certificate import, and the status and client certificate records.
#include "agent/security/kpz_environment.h"

#include <string.h>
#include <time.h>

#include <mutex>
#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/security/key_db_internal.h"
#include "agent/security/keystore.h"
#include "agent/security/kpz_loader.h"
#include "agent/security/ssl_environment.h"

using namespace qor::security;

// Brings up the SSL toolkit step by step and keeps two records, the toolkit's status and the
// client certificate, for other threads to read. initKpzkitEnvironment loads the libraries, makes
// the handles lock, sets up the keystore, reads the certificates and then builds the SSL
// environments; closeKpzkitEnvironment takes this down in reverse. reloadSslEnvironment rebuilds
// the environments and refreshes the client record. The functions here reach the records under
// recordsMutex, and the getters copy values out, so no caller holds a pointer into them.
KpzkitInfo kpzInfo = {KPZKIT_NOT_WORKING, "-1", 0, 0};
ClientCertInfo clientCertInfo = {0, "", 0, 0, 0};

// Entry 0 is for an unknown status; a known status s is found at s + 1, so the order must follow
// the status values.
const char *const kpzStatusMessages[5] = {
    "The KPZKIT status is unknown.",
    "The KPZKIT is not installed or is not correctly working.",
    "The KPZKIT is installed and is working correclty.",
    "The KPZKIT is installed,but a reboot is needed to be working.",
    "The KPZKIT is installed and is roking correctly, but the QOR CA certificate is not present."};

namespace {

// Guards both records: a reload refreshes the client certificate while other threads read it.
std::mutex recordsMutex;

// The text is for traces and its form depends on the locale; in the C locale 0 gives "Thu Jan  1
// 00:00:00 1970". It stays empty when gmtime_r cannot represent the time.
std::string utcText(int64_t seconds) {
  time_t when = static_cast<time_t>(seconds);
  struct tm fields;
  char text[kDateTextSize] = "";
  if (gmtime_r(&when, &fields) != nullptr) strftime(text, sizeof text, "%c", &fields);
  return text;
}

void resetRecords() {
  // One lock covers both resets, so no reader sees one record cleared and the other still old.
  std::lock_guard<std::mutex> lock(recordsMutex);
  kpzInfo = KpzkitInfo{KPZKIT_NOT_WORKING, "-1", 0, 0};
  clientCertInfo = ClientCertInfo{0, "", 0, 0, 0};
}

void fillClientCertInfo(zyl_int64 agentId, const char *organization, int32_t start,
                        int32_t end) {
  // recordsMutex is not recursive, so callers must not hold it here. Filling all fields under one
  // lock keeps a reader from mixing two certificates.
  std::lock_guard<std::mutex> lock(recordsMutex);
  clientCertInfo.present = 1;
  copyCut(clientCertInfo.organization, organization, sizeof clientCertInfo.organization);
  clientCertInfo.agentId = agentId;
  clientCertInfo.startDate = start;
  clientCertInfo.expirationDate = end;
}

// Undoes the set-up after its lock was made; the failure status.
int giveUp(const char *text) {
  ZYL_ERROR(TRACE_NETWORK, "%s", text);
  // The lock is closed before the libraries are unloaded, the reverse of how they were set up. A
  // failure before the lock exists must not come through here.
  closeSslHandlesLock();
  unloadKpzkit();
  return KPZKIT_NOT_WORKING;
}

// Whether the environments may offer the client certificate: only while it is valid now.
bool certificateUsable(int64_t now, int32_t start, int32_t end) {
  // Both ends of the range count as valid: with start 1000 and end 2000, the times 1000 and 2000
  // pass, while 999 and 2001 do not.
  if (now < start) {
    ZYL_ERROR(TRACE_CORE, "ERROR: the client certificate starts its validity in the future ...");
    return false;
  }
  if (now > end) {
    ZYL_ERROR(TRACE_CORE, "ERROR: the client certificate is expired !");
    return false;
  }
  ZYL_TRACE_MID(TRACE_NETWORK, "The client certificate validity range is ok !");
  return true;
}

}  // namespace

int initKpzkitEnvironment(const char *toolkitDir, const char *baseDataDir, int fips) {
  ZYL_TRACE_MIN(TRACE_NETWORK,
                fips ? "Initializing KpzKit environment with basedir='%s' in fips mode ..."
                     : "Initializing KpzKit environment with basedir='%s' NOT in fips mode ...",
                baseDataDir);
  // Clearing first means that a set-up which fails early leaves the status as not working, not a
  // result from an earlier run.
  resetRecords();
  char version[kKpzVersionSize];
  if (loadKpzkit(toolkitDir, version, sizeof version) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error during loading of kpzkit libraries...");
    return KPZKIT_NOT_WORKING;
  }
  {
    // The block ends the lock at once, as later steps take the same mutex again.
    std::lock_guard<std::mutex> lock(recordsMutex);
    copyCut(kpzInfo.version, version, sizeof kpzInfo.version);
  }
  if (initSslHandlesLock() != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot initialize SSL handles lock...");
    // Only the libraries are undone here, because giveUp would also close a lock that was never
    // made.
    unloadKpzkit();
    return KPZKIT_NOT_WORKING;
  }
  // This must come before the certificates are read: it sets the file names and password and makes
  // sure that the database exists.
  if (setupKeystore(baseDataDir) != 0) return giveUp("Error during the setup of kesytore");
  int caPresent = 0;
  int32_t caStart = 0, caEnd = 0;
  if (extractServerCertificateInfo(&caPresent, &caStart, &caEnd) != 0)
    return giveUp("Error during extracting of info from keystore...");
  // A missing CA certificate does not stop the set-up; it only changes the final status.
  if (caPresent)
    ZYL_TRACE_MIN(TRACE_NETWORK, "ZOMV Server Certificate start date is %s ,expiration date is %s ...",
                  utcText(caStart).c_str(), utcText(caEnd).c_str());
  else
    ZYL_TRACE_MIN(TRACE_NETWORK, "No ZOMV CA certificate file in the keyring db");
  {
    std::lock_guard<std::mutex> lock(recordsMutex);
    kpzInfo.caStartDate = caStart;
    kpzInfo.caExpirationDate = caEnd;
  }

  int present = 0;
  zyl_int64 agentId = 0;
  char organization[kCertNameSize] = "";
  int32_t start = 0, end = 0;
  int rc = extractClientCertificateInfo(&present, &agentId, organization, sizeof organization,
                                        &start, &end);
  // Only -2 ends the set-up. Other failures, such as -4 for an expired chain, go on as if there
  // were no client certificate.
  if (rc == -2) return giveUp("Error during extracting of info from keystore...");
  if (rc != 0) present = 0;
  bool useCertificate = false;
  if (present) {
    time_t now = qor::timing::hostNow();
    // hostNow gives -1 when the time cannot be read, and the validity could not be judged then.
    if (now == static_cast<time_t>(-1)) return giveUp("Cannot get current time (very strange)");
    char id[kZylInt64TextSize];
    zylInt64toA(id, agentId);
    ZYL_TRACE_MIN(TRACE_NETWORK, "Current date is=%s", utcText(now).c_str());
    ZYL_TRACE_MIN(TRACE_NETWORK,
                  "ZOMV Client Certificate info: agent id =%s, org name=%s, start date=%s, "
                  "expiration date=%s ...",
                  id, organization, utcText(start).c_str(), utcText(end).c_str());
    // The record is filled before the validity check, so an expired certificate still shows up in
    // getClientCertInfo although the environments are built without it.
    fillClientCertInfo(agentId, organization, start, end);
    useCertificate = certificateUsable(now, start, end);
  } else {
    ZYL_TRACE_MIN(TRACE_NETWORK, "No ZOMV private certificate file in the keyring db");
  }
  if (setupSsl(getKeyRingFileName(), getStashFileName(), fips, useCertificate ? 1 : 0,
               ZYL_CLIENT_CERT_LABEL) != 0)
    return giveUp("Error during setup of SSL handles...");
  std::lock_guard<std::mutex> lock(recordsMutex);
  // The status is set only after everything has succeeded, so until then readers see not working.
  // Both values set here mean that the SSL environments are up.
  kpzInfo.status = caPresent ? KPZKIT_WORKING : KPZKIT_NO_CA_CERTIFICATE;
  return kpzInfo.status;
}

void closeKpzkitEnvironment(void) {
  // The SSL handles go first, while their lock and the toolkit's code are still there; unloading
  // the libraries has to come last.
  closeSsl();
  closeSslHandlesLock();
  unloadKpzkit();
  std::lock_guard<std::mutex> lock(recordsMutex);
  // Only the status changes. The version, the dates and the client record keep their values until
  // the next set-up clears them.
  kpzInfo.status = KPZKIT_NOT_WORKING;
}

int reloadSslEnvironment(void) {
  // The environments are rebuilt before the record is refreshed, so when the rebuild fails the
  // record still describes the earlier certificate.
  if (reloadSsl(getKeyRingFileName(), getStashFileName(), 1, ZYL_CLIENT_CERT_LABEL) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error during reload of SSL handles...");
    return -1;
  }
  int present = 0;
  zyl_int64 agentId = 0;
  char organization[kCertNameSize] = "";
  int32_t start = 0, end = 0;
  // A failure here also gives -1, though the environments have been rebuilt by then.
  if (extractClientCertificateInfo(&present, &agentId, organization, sizeof organization, &start,
                                   &end) == -2) {
    ZYL_ERROR(TRACE_NETWORK, "Error during extracting of info from keystore...");
    return -1;
  }
  if (present) {
    ZYL_TRACE_MID(TRACE_NETWORK, "Updating clientCertInfo struct..");
    fillClientCertInfo(agentId, organization, start, end);
  } else {
    ZYL_TRACE_MIN(TRACE_NETWORK, "No ZOMV private certificate file in the keyring db -strange!");
  }
  return 0;
}

void getClientCertInfo(int *present, zyl_int64 *agentId, char *organization,
                       int organizationSize, int32_t *startDate, int32_t *expirationDate) {
  // All values are copied under one lock, so they belong to the same certificate even during a
  // reload. When *present is 0 the others carry no meaning.
  std::lock_guard<std::mutex> lock(recordsMutex);
  *present = clientCertInfo.present;
  *agentId = clientCertInfo.agentId;
  copyCut(organization, clientCertInfo.organization, organizationSize);
  *startDate = clientCertInfo.startDate;
  *expirationDate = clientCertInfo.expirationDate;
}

void getKpzkitInfo(int *status, char *version, int versionSize, int32_t *caStartDate,
                   int32_t *caExpirationDate) {
  std::lock_guard<std::mutex> lock(recordsMutex);
  *status = kpzInfo.status;
  // A version longer than the caller's buffer is cut to versionSize.
  copyCut(version, kpzInfo.version, versionSize);
  *caStartDate = kpzInfo.caStartDate;
  *caExpirationDate = kpzInfo.caExpirationDate;
}

int getKpzkitStatus(void) {
  std::lock_guard<std::mutex> lock(recordsMutex);
  return kpzInfo.status;
}

const char *getKpzStatusMessage(int status) {
  // The range test comes before the index is formed, so a status outside the known ones gets entry
  // 0 and never reads past the array.
  return status >= KPZKIT_NOT_WORKING && status <= KPZKIT_NO_CA_CERTIFICATE
             ? kpzStatusMessages[status + 1]
             : kpzStatusMessages[0];
}
