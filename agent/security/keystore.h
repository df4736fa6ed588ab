// The agent's keystore in the keydb directory of its base data directory: its files and password,
// its set-up at start, the newest CA certificate's validity, the client certificate's identity,
// and the import, removal, backup and restore of the client certificate.
//
// Results: 0 success, -2 failure, -3 wrong password, -4 expired certificate chain (where told).
#pragma once

#include <stdint.h>

#include "agent/common/utility/zyl_int64.h"
#include "agent/security/security_limits.h"

// The agent's client certificate in the keystore.
#define ZYL_CLIENT_CERT_LABEL "zomv agent certificate"
// The organizational unit that marks it.
#define ZYL_CLIENT_CERT_OU "ZOMV AGENT"
// File names in the keystore directory, and that directory below the base data directory.
#define ZYL_KEYSTORE_DIR "keydb"
#define ZYL_KEYRING_FILE "key.kdb"
#define ZYL_KEYRING_BACKUP_FILE "key.kdb.bck"
#define ZYL_STASH_FILE "key.sth"
#define ZYL_CERT_FILE "cert.arm"

// Set by initKeystoreManager or setupKeystore, unchanged afterwards.
extern char zyl_keyRingFile[qor::security::kKeystorePathSize];
extern char zyl_keyRingBackupFile[qor::security::kKeystorePathSize];
extern char zyl_stashFile[qor::security::kKeystorePathSize];
extern char zyl_cert_file[qor::security::kKeystorePathSize];
// The password in use (stashed, else the default) and the default; never traced.
extern char zyl_keyRingPasswd[qor::security::kKeystorePasswordSize];
extern char zyl_keyRingDefaultPasswd[qor::security::kKeystorePasswordSize];

// The default keystore password: a build setting (QOR_KEYSTORE_DEFAULT_PASSWORD). Key databases
// that the server drops for the agent are protected with it too.
const char *keystoreDefaultPassword(void);

const char *getKeyRingFileName(void);
const char *getStashFileName(void);

// The five texts for the keystore directory; -1 (nothing written) when one does not fit its
// size with its NUL, else 0.
[[nodiscard]] int initKeystoreInfo(const char *keystoreDir, char *keyDb, int keyDbSize,
                                   char *backup, int backupSize, char *stash, int stashSize,
                                   char *defaultPassword, int defaultPasswordSize,
                                   char *certFile, int certFileSize);
// The password of the stash file into password (cut to size - 1); 0 or -1.
[[nodiscard]] int recoverStashPassword(const char *stashFile, char *password, int size);

// File names and password only; 0 or -2.
[[nodiscard]] int initKeystoreManager(const char *baseDataDir);
// File names, password, database (created when missing), stash (written when missing) and a
// waiting CA certificate file; 0 or -2.
[[nodiscard]] int setupKeystore(const char *baseDataDir);

// The validity of the newest CA certificate: 0 (present 0 and dates 0 when there is none), or
// -2.
[[nodiscard]] int extractServerCertificateInfo(int *present, int32_t *start, int32_t *end);
// The client certificate of the database: 0 with the present flag; -3 wrong password; -4 its
// chain has expired (present 0); -2 other errors.
[[nodiscard]] int extractClientCertificateInfoFromFile(const char *keyDbFile, const char *password,
                                                       int *present, zyl_int64 *agentId,
                                                       char *organization, int organizationSize,
                                                       int32_t *start, int32_t *end);
// The same on the agent's keystore.
[[nodiscard]] int extractClientCertificateInfo(int *present, zyl_int64 *agentId,
                                               char *organization, int organizationSize,
                                               int32_t *start, int32_t *end);

// Copies the client certificate and its chain from the source database; 0 or -2.
[[nodiscard]] int importClientCertificate(const char *sourceKeyDbFile, const char *password);
// 0 or -2.
[[nodiscard]] int removeClientCertificate(void);
// Copies the key database over the backup file; 0 or -1, not logged.
[[nodiscard]] int backupKeystore(void);
// Puts the backup in place of the key database (failures only logged).
void restoreKeystore(void);
// Removes the backup file (a failure only logged).
void removeBackup(void);
