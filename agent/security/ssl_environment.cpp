// The SSL environments: how one is built from the keystore, and how the pair is set up, swapped
// after a certificate import and closed under ssl_handles_lock.
#include "agent/security/ssl_environment.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/security/security_limits.h"
#include "agent/security/ssl_internal.h"

using namespace qor::security;

// Builds SSL environments from a keystore and manages them as a pair. initSslHandle opens one,
// sets its attributes, initialises it and logs what it took; setupSsl and reloadSsl call it while
// holding the write lock, because getNewSslConnectionHandle reads current_env_handle under the
// read lock. current_env_handle is an alias of one of the pair, so it is never closed on its own,
// just reset. initSslHandlesLock has to run before the functions that take the lock, and
// closeSslHandlesLock after them.
SslEnvironmentHandle env_handle_fips = nullptr;
SslEnvironmentHandle env_handle_not_fips = nullptr;
SslEnvironmentHandle current_env_handle = nullptr;
Rwl *ssl_handles_lock = nullptr;

namespace {

// Static storage keeps this table valid after initSslHandle, which passes its address to the
// toolkit, has returned.
kpz_iocallback ioCallbacks = {receive_callback, send_callback, nullptr, nullptr};

// Logs one protocol family's cipher settings; a failed read is only logged.
void logCiphers(SslEnvironmentHandle env, const char *family, int enumId, int onValue,
                int specsId, int timeoutId) {
  int state = 0;
  const char *specs = nullptr;
  int length = 0;
  if (kpz_attr_get_enum(env, enumId, &state) != KPZ_OK) {
    ZYL_ERROR(TRACE_NETWORK, "Getting of KPZ_CIPHER_%s failed", family);
    return;
  }
  if (kpz_attr_get_buffer(env, specsId, &specs, &length) != KPZ_OK) {
    ZYL_ERROR(TRACE_NETWORK, "Getting of KPZ_%s_CIPHER_SPECS failed", family);
    return;
  }
  // Each protocol has its own "on" constant, so the caller passes the one to compare with.
  if (state != onValue || length <= 0) {
    ZYL_TRACE_MID(TRACE_NETWORK, "No %s cipher specs will be used.", family);
    return;
  }
  // The list comes with a length, so it is copied into a string that ends in a NUL before "%s"
  // prints it.
  std::string list(specs, static_cast<size_t>(length));
  ZYL_TRACE_MID(TRACE_NETWORK, "Tthe allowed %s Cipher Specs are: %s", family, list.c_str());
  int timeout = 0;
  // A timeoutId of 0 means there is no timeout to read, as in the TLS call.
  if (timeoutId == 0) return;
  if (kpz_attr_get_numeric_value(env, timeoutId, &timeout) != KPZ_OK)
    ZYL_ERROR(TRACE_NETWORK, "Getting of KPZ_%s_SESSION_TIMEOUT failed", family);
  else
    ZYL_TRACE_MID(TRACE_NETWORK, "%s session timeout is %d seconds.", family, timeout);
}

// The client certificate the environment took; false when reading it failed otherwise than
// for want of one.
bool logClientCertificate(SslEnvironmentHandle env) {
  const kpz_cert_data_elem *elements = nullptr;
  int count = 0;
  int rc = kpz_attr_get_cert_info(env, KPZ_CLIENT_CERT_INFO, &elements, &count);
  // Having no client certificate is a normal outcome and must not make initSslHandle fail.
  if (rc == KPZ_NO_CERTIFICATE) {
    ZYL_TRACE_MID(TRACE_NETWORK, "There is no client certificate");
    return true;
  }
  if (rc != KPZ_OK) {
    ZYL_ERROR(TRACE_NETWORK, "Getting of the client certificate info failed - rc=%s",
              kpz_str_error(rc));
    return false;
  }
  const struct {
    int id;
    const char *name;
  } shown[] = {{KPZ_CERT_COMMON_NAME, "common name"},    {KPZ_CERT_COUNTRY, "country"},
               {KPZ_CERT_ORGANIZATION, "organization"}, {KPZ_CERT_ORG_UNIT, "organizational unit"},
               {KPZ_CERT_START_DATE, "start date"},     {KPZ_CERT_END_DATE, "end date"}};
  // Elements are logged in the order the toolkit gives them; those whose id is not in the table
  // are passed over.
  for (int i = 0; i < count; ++i)
    for (const auto &s : shown)
      if (elements[i].cert_data_id == s.id && elements[i].cert_data_l >= 0) {
        std::string value(elements[i].cert_data_p, static_cast<size_t>(elements[i].cert_data_l));
        ZYL_TRACE_MAX(TRACE_NETWORK, "Client certificate %s: %s", s.name, value.c_str());
      }
  return true;
}

// The non-FIPS environment offers no null-encryption cipher specs.
bool restrictV3CipherSpecs(SslEnvironmentHandle env) {
  int state = 0;
  const char *specs = nullptr;
  int length = 0;
  if (kpz_attr_get_enum(env, KPZ_CIPHER_V3, &state) != KPZ_OK ||
      kpz_attr_get_buffer(env, KPZ_V3_CIPHER_SPECS, &specs, &length) != KPZ_OK)
    return false;
  // With V3 off or an empty list there is nothing to filter, and the build goes on.
  if (state != KPZ_CIPHER_V3_ON || length <= 0) {
    ZYL_TRACE_MID(TRACE_NETWORK, "No V3 cipher specs will be used.");
    return true;
  }
  // Filtering never lengthens the list, so its length plus one for the NUL is enough room.
  std::string allowed(static_cast<size_t>(length) + 1, '\0');
  if (!withoutNullCipherSpecs(specs, length, allowed.data(), length + 1)) {
    ZYL_ERROR(TRACE_NETWORK, "Strange case - wrong ciphersuites encoding! String size=%d", length);
    return false;
  }
  ZYL_TRACE_MID(TRACE_NETWORK, "Now the allowed V3 Cipher Specs are: %s - Setting these values...",
                allowed.c_str());
  if (kpz_attr_set_buffer(env, KPZ_V3_CIPHER_SPECS, allowed.c_str(), 0) != KPZ_OK) {
    ZYL_ERROR(TRACE_NETWORK, "Setting of KPZ_V3_CIPHER_SPECS to %s failed", allowed.c_str());
    return false;
  }
  return true;
}

// Sets, in order, what an environment needs before its init; the first failing code.
int configure(SslEnvironmentHandle env, const char *keyDbFile, const char *stashFile, int fips,
              int useCertificate, const char *label) {
  // Each step runs only while rc is still KPZ_OK, so the first failure skips the rest and its code
  // is returned. The label is set only when a certificate is to be used.
  int rc = kpz_attr_set_enum(env, KPZ_CLOSE_OPTION, KPZ_CLOSE_DELAYED);
  if (rc == KPZ_OK) rc = kpz_attr_set_buffer(env, KPZ_KEYRING_FILE, keyDbFile, 0);
  if (rc == KPZ_OK && useCertificate) rc = kpz_attr_set_buffer(env, KPZ_KEYRING_LABEL, label, 0);
  if (rc == KPZ_OK) rc = kpz_attr_set_buffer(env, KPZ_KEYRING_STASH_FILE, stashFile, 0);
  if (rc == KPZ_OK && fips) {
    rc = kpz_attr_set_enum(env, KPZ_CRYPTO_LIBRARY, KPZ_CRYPTO_VRC);
    if (rc == KPZ_OK) rc = kpz_attr_set_enum(env, KPZ_FIPS_MODE, KPZ_FIPS_MODE_ON);
    if (rc == KPZ_OK) rc = kpz_attr_set_enum(env, KPZ_NO_DES, 1);
  }
  return rc;
}

// The environment closed and the failure's text logged; -1.
int failed(SslEnvironmentHandle *env, int rc) {
  // Callers pass KPZ_OK when they have already logged the reason, and then this just closes the
  // handle.
  if (rc != KPZ_OK) ZYL_ERROR(TRACE_NETWORK, "Error building the SSL environment - rc=%s", kpz_str_error(rc));
  if (*env != nullptr) kpz_env_close(env);
  *env = nullptr;
  return -1;
}

}  // namespace

namespace qor::security {

// Walks the list two characters at a time, one code per step. For "05000A01" it copies "05", skips
// "00", copies "0A" and skips "01", which leaves "050A".
bool withoutNullCipherSpecs(const char *specs, int length, char *out, int outSize) {
  // With an odd length, specs[i + 1] in the last step would lie past the list.
  if (length % 2 != 0 || outSize <= 0) return false;
  int used = 0;
  for (int i = 0; i < length; i += 2) {
    if (specs[i] == '0' && (specs[i + 1] == '0' || specs[i + 1] == '1' || specs[i + 1] == '2'))
      continue;
    // The test keeps one byte for the NUL: with an outSize of 5 two codes fit, and a third is
    // refused because 4 + 2 >= 5.
    if (used + 2 >= outSize) return false;
    out[used++] = specs[i];
    out[used++] = specs[i + 1];
  }
  out[used] = '\0';
  return true;
}

}  // namespace qor::security

int initSslHandle(SslEnvironmentHandle *environment, const char *keyDbFile, const char *stashFile,
                  int fips, int useCertificate, const char *label) {
  *environment = nullptr;
  int rc = kpz_env_open(environment);
  if (rc != KPZ_OK) return failed(environment, rc);
  rc = configure(*environment, keyDbFile, stashFile, fips, useCertificate, label);
  if (rc != KPZ_OK) return failed(environment, rc);
  // The null-encryption codes are removed before kpz_env_init, so the environment is initialised
  // with the reduced list.
  if (!fips && !restrictV3CipherSpecs(*environment)) {
    ZYL_ERROR(TRACE_NETWORK, "Setting of the V3 cipher specs failed...");
    return failed(environment, KPZ_OK);
  }
  rc = kpz_attr_set_callback(*environment, KPZ_IO_CALLBACK, &ioCallbacks);
  if (rc == KPZ_OK)
    rc = kpz_attr_set_numeric_value(*environment, KPZ_V2_SESSION_CACHE_SIZE, kSessionCacheSize);
  if (rc == KPZ_OK)
    rc = kpz_attr_set_numeric_value(*environment, KPZ_V3_SESSION_CACHE_SIZE, kSessionCacheSize);
  if (rc == KPZ_OK) rc = kpz_env_init(*environment);
  if (rc != KPZ_OK) return failed(environment, rc);
  // Read back after the init, so the trace shows what the environment holds rather than what was
  // asked for.
  logCiphers(*environment, "V2", KPZ_CIPHER_V2, KPZ_CIPHER_V2_ON, KPZ_V2_CIPHER_SPECS,
             KPZ_V2_SESSION_TIMEOUT);
  logCiphers(*environment, "V3", KPZ_CIPHER_V3, KPZ_CIPHER_V3_ON, KPZ_V3_CIPHER_SPECS,
             KPZ_V3_SESSION_TIMEOUT);
  logCiphers(*environment, "TLS", KPZ_PROTOCOL_TLSV1, KPZ_PROTOCOL_TLSV1_ON, KPZ_TLS_CIPHER_SPECS,
             0);
  // A certificate that cannot be read closes the environment even though its init succeeded.
  if (!logClientCertificate(*environment)) return failed(environment, KPZ_OK);
  return 0;
}

int initSslHandlesLock(void) { return initRwl(&ssl_handles_lock) == 0 ? 0 : -1; }

void closeSslHandlesLock(void) {
  // No other thread may still use the lock when it is freed.
  freeRwl(ssl_handles_lock);
  ssl_handles_lock = nullptr;
}

int setupSsl(const char *keyDbFile, const char *stashFile, int fips, int useCertificate,
             const char *label) {
  if (writeLock(ssl_handles_lock) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot get exclusive lock on the SSL handles...");
    return -1;
  }
  int rc = 0;
  // The FIPS environment is built first in either mode, and one left from an earlier call is kept.
  // If it cannot be built, the branches below are skipped and current_env_handle stays as it was.
  if (env_handle_fips == nullptr &&
      initSslHandle(&env_handle_fips, keyDbFile, stashFile, 1, useCertificate, label) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error initializing FIPS ssl handle, rc=%s", "-1");
    rc = -1;
  } else if (fips) {
    current_env_handle = env_handle_fips;
  } else if (env_handle_not_fips == nullptr) {
    if (initSslHandle(&env_handle_not_fips, keyDbFile, stashFile, 0, useCertificate, label) != 0) {
      ZYL_ERROR(TRACE_NETWORK, "Error initializing NOT FIPS ssl handle, rc=%s", "-1");
      // A failed second build gives up the FIPS environment too, so a later call starts from
      // nothing. The alias is cleared first, or it would go on naming a closed handle.
      if (current_env_handle == env_handle_fips) current_env_handle = nullptr;
      kpz_env_close(&env_handle_fips);
      env_handle_fips = nullptr;
      rc = -1;
    } else {
      current_env_handle = env_handle_not_fips;
    }
  }
  releaseLock(ssl_handles_lock);
  return rc;
}

int reloadSsl(const char *keyDbFile, const char *stashFile, int useCertificate,
              const char *label) {
  if (writeLock(ssl_handles_lock) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot get exclusive lock on the SSL handles...");
    return -1;
  }
  // The replacements are built in local handles, so a failure leaves the environments in use
  // untouched. The non-FIPS one is rebuilt only if it exists.
  SslEnvironmentHandle fips = nullptr, notFips = nullptr;
  bool built = initSslHandle(&fips, keyDbFile, stashFile, 1, useCertificate, label) == 0 &&
               (env_handle_not_fips == nullptr ||
                initSslHandle(&notFips, keyDbFile, stashFile, 0, useCertificate, label) == 0);
  if (!built) {
    // A failed initSslHandle leaves its own handle null, so the FIPS handle is the one that may
    // need closing here.
    if (fips != nullptr) kpz_env_close(&fips);
    releaseLock(ssl_handles_lock);
    return -1;
  }
  // Connections still open on the old environments keep them alive (delayed close).
  if (env_handle_fips != nullptr) kpz_env_close(&env_handle_fips);
  env_handle_fips = fips;
  if (env_handle_not_fips != nullptr) {
    kpz_env_close(&env_handle_not_fips);
    env_handle_not_fips = notFips;
    current_env_handle = notFips;
  } else {
    current_env_handle = fips;
  }
  ZYL_TRACE_MID(TRACE_NETWORK, "Freeing cached peerId ...");
  // The id came from a handshake on an environment that has just been replaced, so new connections
  // must not offer it.
  qor::security::dropPeerId();
  releaseLock(ssl_handles_lock);
  return 0;
}

int closeSsl(void) {
  if (writeLock(ssl_handles_lock) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot get exclusive lock on the SSL handles...");
    return -1;
  }
  if (env_handle_not_fips != nullptr) kpz_env_close(&env_handle_not_fips);
  if (env_handle_fips != nullptr) kpz_env_close(&env_handle_fips);
  // With these null, getNewSslConnectionHandle finds no current environment, and a later setupSsl
  // builds new ones.
  env_handle_not_fips = env_handle_fips = current_env_handle = nullptr;
  qor::security::dropPeerId();
  releaseLock(ssl_handles_lock);
  return 0;
}
