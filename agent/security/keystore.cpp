// The keystore's files and password, its set-up at start, and the pending CA certificate file.
#include "agent/security/keystore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/security/key_database.h"
#include "agent/security/key_db_internal.h"
#include "agent/security/keystore_internal.h"
#include "agent/security/keystore_password.h"
#include "agent/security/secret.h"

using namespace qor::security;
using qor::sys::os;

// Works out the keystore's file names and password and brings its key database into use at start.
// choosePassword fills the zyl_ globals first, because the later steps take their paths and
// password from them. setupKeystore then readies the directory, creates or opens the database,
// writes a missing stash and takes in a waiting CA certificate file; initKeystoreManager stops
// after the names and password. The globals have no lock, so this must be finished before other
// threads read them.
static_assert(kKeystorePasswordSize == KPZKM_PASSWORD_MAX + 1 && kStashFileSize == KPZKM_STASH_SIZE,
              "the keystore's password buffers follow the toolkit's stash");

// These buffers are empty strings until choosePassword has run, and a second run overwrites them
// in place.
char zyl_keyRingFile[kKeystorePathSize];
char zyl_keyRingBackupFile[kKeystorePathSize];
char zyl_stashFile[kKeystorePathSize];
char zyl_cert_file[kKeystorePathSize];
char zyl_keyRingPasswd[kKeystorePasswordSize];
char zyl_keyRingDefaultPasswd[kKeystorePasswordSize];

namespace qor::security {

bool pathExists(const char *path) {
  struct stat st;
  // lstat looks at a link itself, so a dangling link counts as present. Any lstat failure reads as
  // absent, not just a missing file.
  return os().lstat(path, &st) == 0;
}

int failWith(KeyDatabase *database, const char *text) {
  // The text is passed through "%s" so that a percent sign in it is not read as a format.
  ZYL_ERROR(TRACE_NETWORK, "%s", text);
  closeZenTabs(database);
  return -2;
}

}  // namespace qor::security

namespace {

// The keystore directory exists with mode 0700: it holds the database and its stashed password.
// (It may be a link to a directory elsewhere.)
bool keystoreDirectoryReady(const char *dir) {
  struct stat st;
  // stat follows links, so a link to an existing directory passes and zyl_mkdir is tried only when
  // nothing can be reached at dir.
  if (os().stat(dir, &st) != 0 && zyl_mkdir(dir) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - The keystore directory %s cannot be created", dir);
    return false;
  }
  // The second stat fills st for a directory that was only just made; without it the mode test
  // below would read unset fields. It also catches a plain file in the directory's place.
  if (os().stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - The keystore directory %s is not a directory", dir);
    return false;
  }
  // The mask 07777 drops the file type but keeps the set-id and sticky bits: 040755 gives 0755 and
  // is changed, 042700 gives 02700 and is changed too, 040700 needs no chmod.
  if ((st.st_mode & 07777) != 0700 && os().chmod(dir, 0700) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - The mode of the keystore directory %s cannot be set (%d)",
              dir, errno);
    return false;
  }
  return true;
}

// Names and password (stashed, else the default); 0 or -2. The keystore directory in dir.
int choosePassword(const char *baseDataDir, char (&dir)[kKeystorePathSize]) {
  // snprintf returns the length the whole text needs, so a result at or above the buffer size
  // means it was cut. "/opt/a" gives "/opt/a/keydb", length 12.
  int length = snprintf(dir, sizeof dir, "%s/%s", baseDataDir, ZYL_KEYSTORE_DIR);
  if (length < 0 || length >= kKeystorePathSize ||
      initKeystoreInfo(dir, zyl_keyRingFile, kKeystorePathSize, zyl_keyRingBackupFile,
                       kKeystorePathSize, zyl_stashFile, kKeystorePathSize,
                       zyl_keyRingDefaultPasswd, kKeystorePasswordSize, zyl_cert_file,
                       kKeystorePathSize) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Couldn't build keystore info");
    return -2;
  }
  ZYL_TRACE_MID(TRACE_NETWORK, "The Keystore directory is=(%s)", dir);
  // The stash file alone decides which password is used, whether or not the key database exists
  // yet.
  if (!pathExists(zyl_stashFile)) {
    ZYL_TRACE_MID(TRACE_NETWORK, "The stash file is not present -> setting the keydb password "
                                 "to the default password...");
    copyCut(zyl_keyRingPasswd, zyl_keyRingDefaultPasswd, kKeystorePasswordSize);
    return 0;
  }
  ZYL_TRACE_MID(TRACE_NETWORK, "The stash file is present -> recover the password ...");
  // A stash that is present but cannot be read is a failure. The default password is not tried
  // instead, as the database may be protected with another one.
  if (recoverStashPassword(zyl_stashFile, zyl_keyRingPasswd, kKeystorePasswordSize) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - The stahsed password was NOT recovered");
    return -2;
  }
  return 0;
}

// A CA certificate file becomes a trust anchor only when nobody but root or the agent's user
// could have written it.
bool certFileTrusted(const char *path) {
  struct stat st;
  // lstat makes a link fail the S_ISREG test, wherever it points. Of the modes, 0644 passes, while
  // 0664 (group) and 0646 (others) are refused.
  if (os().lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_uid == 0 || st.st_uid == os().effectiveUser()) &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return true;
  ZYL_ERROR(TRACE_NETWORK,
            "ERROR - The certificate file %s is refused: it must be a regular file owned by root "
            "or by the agent's user and not writable by group or others",
            path);
  return false;
}

// Takes in the waiting CA certificate file; 0 or -2.
int takeInCertFile(KeyDatabase *database) {
  ZYL_TRACE_MID(TRACE_NETWORK, "Checking the presence of the certificate file %s...",
                zyl_cert_file);
  if (!pathExists(zyl_cert_file)) {
    ZYL_TRACE_MID(TRACE_NETWORK, "The certificate file is NOT present -> do nothing ...");
    return 0;
  }
  // A refused file does not stop the set-up: the result is 0 and the file stays in place, so it is
  // examined again at the next start.
  if (!certFileTrusted(zyl_cert_file)) return 0;
  // The certificate is added before its file is removed, so a failed add leaves the file for
  // another try.
  if (database->zyl_ztbAddCACertificate(&database->context, zyl_cert_file) != 0) {
    ZYL_TRACE_MIN(TRACE_NETWORK, "WARNING - The certificate file %s hasn't been added to db %s",
                  zyl_cert_file, zyl_keyRingFile);
    return -2;
  }
  // When only the removal fails, the certificate is already in the database, yet the result is
  // still -2.
  if (zyl_fremove(zyl_cert_file) != 0) {
    ZYL_TRACE_MIN(TRACE_NETWORK,
                  "WARNING - The certificate file %s hasn't been deleted from file system",
                  zyl_cert_file);
    return -2;
  }
  return 0;
}

}  // namespace

const char *keystoreDefaultPassword(void) { return kKeystoreDefaultPassword; }
// The caller gets the global buffer itself, not a copy, and must not free it.
const char *getKeyRingFileName(void) { return zyl_keyRingFile; }
const char *getStashFileName(void) { return zyl_stashFile; }

int initKeystoreInfo(const char *keystoreDir, char *keyDb, int keyDbSize, char *backup,
                     int backupSize, char *stash, int stashSize, char *defaultPassword,
                     int defaultPasswordSize, char *certFile, int certFileSize) {
  size_t dir = strlen(keystoreDir);
  // Pairing each buffer with its size and file name lets the check and the write below run over
  // the same four entries.
  const struct {
    char *out;
    int size;
    const char *name;
  } files[] = {{keyDb, keyDbSize, ZYL_KEYRING_FILE},
               {backup, backupSize, ZYL_KEYRING_BACKUP_FILE},
               {stash, stashSize, ZYL_STASH_FILE},
               {certFile, certFileSize, ZYL_CERT_FILE}};
  // Everything is checked before anything is written. The sum counts the slash and the NUL: a
  // directory of 8 characters with "key.kdb" needs 8 + 1 + 7 + 1 = 17 bytes. The test for size <=
  // 0 comes first because a negative size would turn into a huge one in the cast.
  for (const auto &f : files)
    if (f.size <= 0 || dir + 1 + strlen(f.name) + 1 > static_cast<size_t>(f.size)) return -1;
  // A cut password would be a different password, so a buffer that is too small is refused.
  if (defaultPasswordSize <= 0 ||
      strlen(keystoreDefaultPassword()) + 1 > static_cast<size_t>(defaultPasswordSize))
    return -1;
  for (const auto &f : files) snprintf(f.out, static_cast<size_t>(f.size), "%s/%s", keystoreDir, f.name);
  copyCut(defaultPassword, keystoreDefaultPassword(), defaultPasswordSize);
  return 0;
}

int recoverStashPassword(const char *stashFile, char *password, int size) {
  // O_CLOEXEC keeps the descriptor out of programs the agent starts.
  qor::files::UniqueFd fd(os().open(stashFile, O_RDONLY | O_CLOEXEC));
  if (!fd.valid() || size <= 0) return -1;
  SecretBuffer<kStashFileSize> stash;
  // The stash is a record of fixed size; a shorter file is refused rather than decoded in part.
  if (qor::files::readFull(fd.get(), stash.text, sizeof stash.text) !=
      static_cast<ssize_t>(sizeof stash.text))
    return -1;
  // XOR undoes itself: a byte stored as c ^ mask comes back as c. The whole record is unmasked
  // before the length is sought, because the closing NUL is masked as well.
  for (char &c : stash.text) c = static_cast<char>(c ^ KPZKM_STASH_MASK);
  // strnlen stops at the end of the record, which might hold no NUL.
  size_t length = strnlen(stash.text, sizeof stash.text);
  // This leaves room for the NUL: a 10-character password with size 8 is cut to 7 characters.
  if (length > static_cast<size_t>(size) - 1) length = static_cast<size_t>(size) - 1;
  memcpy(password, stash.text, length);
  password[length] = '\0';
  return 0;
}

int initKeystoreManager(const char *baseDataDir) {
  char dir[kKeystorePathSize];
  // dir is needed only while the names are built; the directory is neither created nor checked
  // here.
  return choosePassword(baseDataDir, dir);
}

int setupKeystore(const char *baseDataDir) {
  char dir[kKeystorePathSize];
  if (choosePassword(baseDataDir, dir) != 0) return -2;
  if (!keystoreDirectoryReady(dir)) return -2;
  // Both answers are taken before the steps below create these files, since those steps depend on
  // what was there at the start.
  bool stashExisted = pathExists(zyl_stashFile);
  bool keyDbExisted = pathExists(zyl_keyRingFile);
  ZYL_TRACE_MID(TRACE_NETWORK, "Key db file=(%s), stash file=(%s), certificate file=(%s)",
                zyl_keyRingFile, zyl_stashFile, zyl_cert_file);
  KeyDatabase *database = newZenTabs(zyl_keyRingFile, zyl_keyRingPasswd);
  if (database == nullptr) return failWith(nullptr, "ERROR - Zentabs environment not set up");
  if (database->zyl_ztbinit(&database->context) != 0)
    return failWith(database, "ERROR - The Zentabs was NOT initialized");
  if (!keyDbExisted) {
    ZYL_TRACE_MID(TRACE_NETWORK, "The zentabs key db file is not present -> creating it ...");
    if (database->zyl_ztbCreateDb(&database->context) != 0)
      return failWith(database, "ERROR - The zentabs key db file was NOT created");
  } else {
    ZYL_TRACE_MID(TRACE_NETWORK, "The zentabs key db file is present -> opening it ...");
    if (database->zyl_ztbOpenDb(&database->context) != 0)
      return failWith(database, "ERROR - The zentabs key db file was NOT opened");
  }
  // Without a stash the password in use is the default, so that is what gets stashed. This waits
  // until the database has been created or opened with it.
  if (!stashExisted && database->zyl_ztbCreateStash(&database->context, zyl_keyRingPasswd) != 0)
    return failWith(database, "ERROR - The stash file was NOT created");
  // The result is kept so that the database is closed even when the certificate could not be taken
  // in.
  int rc = takeInCertFile(database);
  closeZenTabs(database);
  return rc;
}
