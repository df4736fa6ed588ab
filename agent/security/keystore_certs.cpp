// What the keystore's certificates say (the newest CA's validity, the client certificate's
// identity), and the client certificate's import, removal, backup and restore.
#include <errno.h>
#include <string.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/security/key_db_internal.h"
#include "agent/security/keystore.h"
#include "agent/security/keystore_internal.h"

using namespace qor::security;

namespace {

// A database object on the file, opened; NULL (logged) when it cannot be made or opened. The
// open result (0, -4 wrong password, -1) in *openResult when given.
KeyDatabase *openedDatabase(const char *file, const char *password, const char *notSetUp,
                            int *openResult = nullptr) {
  // The caller owns the object returned and must end with closeZenTabs. Failures are logged here,
  // so callers need only test for NULL.
  KeyDatabase *database = newZenTabs(file, password);
  if (database == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "%s", notSetUp);
    return nullptr;
  }
  int rc = database->zyl_ztbOpenDb(&database->context);
  if (openResult != nullptr) *openResult = rc;
  if (rc != 0) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - The zentabs key db file was NOT opened");
    // A failed open still leaves an object to release.
    closeZenTabs(database);
    return nullptr;
  }
  return database;
}

// Steps 2 to 5 of reading the client certificate of an opened database.
int readClientCertificate(KeyDatabase *database, int *present, zyl_int64 *agentId,
                          char *organization, int organizationSize, int32_t *start,
                          int32_t *end) {
  // One size is passed for all four names, so the buffers must stay equally long. country is there
  // only because the call fills it.
  char commonName[kCertNameSize], unit[kCertNameSize], org[kCertNameSize],
      country[kCertNameSize];
  int rc = database->zyl_ztbExtractPrivateCertificateInfo(
      &database->context, ZYL_CLIENT_CERT_LABEL, commonName, unit, org, country, kCertNameSize,
      start, end);
  if (rc == -1) {
    ZYL_ERROR(TRACE_NETWORK, "Error extracting client certificate");
    return -2;
  }
  // A missing certificate is a normal answer: the result is 0 and *present keeps the 0 that the
  // caller put there.
  if (rc == -3) {
    ZYL_TRACE_MID(TRACE_NETWORK, "Private certificate with label (%s) not found",
                  ZYL_CLIENT_CERT_LABEL);
    return 0;
  }
  // The expired chain gets a code of its own because initKpzkitEnvironment carries on without a
  // certificate after -4 but gives up after -2.
  if (rc == -5) {
    ZYL_ERROR(TRACE_NETWORK,
              "Private certificate with label (%s) found but his certificate's chain is expired",
              ZYL_CLIENT_CERT_LABEL);
    return -4;
  }
  // The label alone is not enough. The unit must match exactly, case included, or the certificate
  // counts as not present.
  if (strcmp(unit, ZYL_CLIENT_CERT_OU) != 0) {
    ZYL_TRACE_MID(TRACE_NETWORK, "Private certificate ou not correct=(%s)", unit);
    return 0;
  }
  // The common name carries the agent id as text, so "1234" gives 1234. A name that is not a
  // number means no agent certificate, not an error.
  if (stringToZylInt64(commonName, agentId) != 1) {
    ZYL_TRACE_MID(TRACE_NETWORK, "Private certificate cn is not a long=(%s)", commonName);
    return 0;
  }
  // organization is written only once all checks have passed. start and end went straight to the
  // extraction call, so callers must look at *present before using the dates.
  copyCut(organization, org, organizationSize);
  ZYL_TRACE_MID(TRACE_NETWORK, "Ok, ZOMV private cert is present: org=(%s), agent id=(%s)", org,
                commonName);
  *present = 1;
  return 0;
}

}  // namespace

int extractServerCertificateInfo(int *present, int32_t *start, int32_t *end) {
  *present = 0;
  *start = *end = 0;
  // The globals must already be filled by initKeystoreManager or setupKeystore.
  KeyDatabase *database = newZenTabs(zyl_keyRingFile, zyl_keyRingPasswd);
  if (database == nullptr) return failWith(nullptr, "ERROR - Zentabs environment not set up");
  if (database->zyl_ztbOpenDb(&database->context) != 0)
    return failWith(database, "ERROR - The zentabs key db file was NOT opened");
  ZYL_TRACE_MID(TRACE_NETWORK,
                "Extracting the most recent ZOMV certificate from zentabs key db into file=%s",
                zyl_cert_file);
  // The certificate travels through a file: it is written here and extractCertTime reads the dates
  // from it. The path is the same one where takeInCertFile looks for a waiting certificate.
  int rc = database->zyl_ztbExtractCACertificate(&database->context, zyl_cert_file);
  // The remaining steps need only the file, so the database is closed now and failWith gets
  // nullptr from here on.
  closeZenTabs(database);
  // This -2 comes from the extraction call and means there is no CA certificate; it is not this
  // function's own failure code.
  if (rc == -2) {
    ZYL_TRACE_MIN(TRACE_NETWORK, "WARNING - No ZOMV CA certificate in db");
    return 0;
  }
  if (rc != 0) return failWith(nullptr, "ERROR - Couldn't extract the ZOMV certificate");
  rc = extractCertTime(zyl_cert_file, start, end);
  ZYL_TRACE_MID(TRACE_NETWORK, "Removing file=%s", zyl_cert_file);
  // The removal comes before the test of rc, so the file goes whether or not its dates could be
  // read. Left behind, it would be taken for a waiting certificate at the next set-up.
  zyl_fremove(zyl_cert_file);
  // Both dates are cleared so that no half-read range reaches the caller.
  if (rc != 0) {
    *start = *end = 0;
    return failWith(nullptr, "ERROR - Couldn't extract the validity times from CA certificate");
  }
  *present = 1;
  return 0;
}

int extractClientCertificateInfoFromFile(const char *keyDbFile, const char *password,
                                         int *present, zyl_int64 *agentId, char *organization,
                                         int organizationSize, int32_t *start, int32_t *end) {
  *present = 0;
  KeyDatabase *database = newZenTabs(keyDbFile, password);
  if (database == nullptr) return failWith(nullptr, "ERROR - Zentabs not set up");
  if (database->zyl_ztbinit(&database->context) != 0)
    return failWith(database, "ERROR - The Zentabs was NOT initialized");
  int rc = database->zyl_ztbOpenDb(&database->context);
  // failWith gives -2 in every case, so the open failure is handled by hand to keep the wrong
  // password apart. The codes shift: -4 from the open becomes -3, while this function's own -4
  // means an expired chain.
  if (rc != 0) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - The zentabs key db file was NOT opened - openKeyDb rc=%d",
              rc);
    closeZenTabs(database);
    if (rc != -4) return -2;
    ZYL_ERROR(TRACE_NETWORK, "ERROR - The password provided is incorrect");
    return -3;
  }
  rc = readClientCertificate(database, present, agentId, organization, organizationSize, start,
                             end);
  closeZenTabs(database);
  return rc;
}

int extractClientCertificateInfo(int *present, zyl_int64 *agentId, char *organization,
                                 int organizationSize, int32_t *start, int32_t *end) {
  return extractClientCertificateInfoFromFile(zyl_keyRingFile, zyl_keyRingPasswd, present,
                                              agentId, organization, organizationSize, start,
                                              end);
}

int importClientCertificate(const char *sourceKeyDbFile, const char *password) {
  // The source is opened first, so a wrong password for it ends the import before the agent's
  // keystore is touched.
  KeyDatabase *source = openedDatabase(sourceKeyDbFile, password, "ERROR - Zentabs not set up");
  if (source == nullptr) return -2;
  KeyDatabase *keystore =
      openedDatabase(zyl_keyRingFile, zyl_keyRingPasswd, "ERROR - Zentabs not set up");
  int rc = -2;
  // There is no early return here, because the source is open by now and must be closed below.
  // closeZenTabs is also called when keystore is NULL.
  if (keystore != nullptr) {
    // The call is made on the source object and gets the keystore's context as its target, so both
    // databases must be open together.
    if (source->zyl_ztbImportPrivateCertificate(&source->context, ZYL_CLIENT_CERT_LABEL,
                                                &keystore->context) == 0)
      rc = 0;
    else
      ZYL_ERROR(TRACE_NETWORK, "ERROR - Failed to import certificate");
  }
  closeZenTabs(keystore);
  closeZenTabs(source);
  return rc;
}

int removeClientCertificate(void) {
  KeyDatabase *keystore =
      openedDatabase(zyl_keyRingFile, zyl_keyRingPasswd, "ERROR - Zentabs environment not set up");
  if (keystore == nullptr) return -2;
  int rc = keystore->zyl_ztbDeleteKey(&keystore->context, ZYL_CLIENT_CERT_LABEL);
  // Any nonzero result counts as a failure, and failWith also closes the database.
  if (rc != 0) return failWith(keystore, "Couldn't delete certificate");
  closeZenTabs(keystore);
  return 0;
}

int backupKeystore(void) {
  // restoreKeystore uses this copy up by renaming it, so another restore needs a new backup first.
  return zyl_fcopy(zyl_keyRingFile, zyl_keyRingBackupFile, 1) == 0 ? 0 : -1;
}

// One rename over the database: at no moment is there no key database.
void restoreKeystore(void) {
  // initKeystoreInfo puts both names in the same directory, which lets rename replace the database
  // in one step without copying.
  if (qor::sys::os().rename(zyl_keyRingBackupFile, zyl_keyRingFile) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "rename failed");
    return;
  }
  // The rename is a change to the directory, so the directory is synced to make it last through a
  // power loss. If that fails, the restored database is in place all the same.
  if (qor::files::syncDirectoryOf(zyl_keyRingFile) != 0)
    ZYL_ERROR(TRACE_NETWORK, "ERROR - The keystore directory was not synced (%d)", errno);
}

void removeBackup(void) {
  // A successful restoreKeystore has already moved the backup away, so this is for the case where
  // the changed database is kept.
  if (zyl_fremove(zyl_keyRingBackupFile) != 0) ZYL_ERROR(TRACE_NETWORK, "Remove failed");
}
