// The attribute calls of environments and connections, and the texts of the result codes.
#include <string.h>

#include "platform/kpzkit/src/kpzkit_limits.h"
#include "platform/kpzkit/src/ssl/ssl_internal.h"

namespace kpz::ssl {
namespace {

// Hands out a pointer into the string itself, with no copy. The caller must not free it, and it
// goes stale once that string is changed or its owner is freed. The length leaves out the closing
// NUL, and it is the only true measure of a value that may hold zero bytes, such as a session id.
int give(const std::string &value, const char **buffer, int *length) {
  *buffer = value.c_str();
  *length = static_cast<int>(value.size());
  return KPZ_OK;
}

// Needs static lifetime, because give() returns a pointer into it that outlives the call.
const std::string kEmpty;

}  // namespace

// Settings freeze once the environment is initialised. That test comes first, so even an unknown
// id then gets KPZ_INVALID_STATE rather than KPZ_INVALID_ATTRIBUTE.
int setEnvironmentBuffer(Environment &env, int id, const std::string &value) {
  if (env.initialised) return KPZ_INVALID_STATE;
  switch (id) {
    case KPZ_KEYRING_FILE:
    case KPZ_KEYRING_STASH_FILE:
      // An empty path is refused, so a path once set can be replaced but not cleared through this
      // call. The longest accepted is 4095 bytes.
      if (value.empty() || value.size() > kMaxPathLength) return KPZ_INVALID_VALUE;
      (id == KPZ_KEYRING_FILE ? env.keyringFile : env.stashFile) = value;
      return KPZ_OK;
    case KPZ_KEYRING_LABEL:
      // Any label is taken here, even an empty one; nothing at this point looks it up in the key
      // database.
      env.keyringLabel = value;
      return KPZ_OK;
    case KPZ_V3_CIPHER_SPECS: {
      std::string list;
      // The translated list is thrown away; the call serves only to check the codes. "G1X" fails
      // for its odd length and "ZZ" as an unknown code. FIPS is passed as false so that the answer
      // does not depend on whether KPZ_FIPS_MODE was set before or after: "C1C2" passes here,
      // though the same call with FIPS on would leave an empty list and fail.
      if (!cipherListFor(value, false, list)) return KPZ_INVALID_VALUE;
      // Keeps the codes as given, not the OpenSSL names, so a later get returns the caller's own
      // text.
      env.v3Specs = value;
      return KPZ_OK;
    }
    default:
      return KPZ_INVALID_ATTRIBUTE;
  }
}

int getEnvironmentBuffer(Environment &env, int id, const char **buffer, int *length) {
  switch (id) {
    case KPZ_KEYRING_FILE:
      return give(env.keyringFile, buffer, length);
    case KPZ_KEYRING_LABEL:
      return give(env.keyringLabel, buffer, length);
    case KPZ_KEYRING_STASH_FILE:
      return give(env.stashFile, buffer, length);
    case KPZ_V3_CIPHER_SPECS:
      return give(env.v3Specs, buffer, length);
    // These two families can be read, as empty lists, but setEnvironmentBuffer refuses both ids.
    case KPZ_V2_CIPHER_SPECS:
    case KPZ_TLS_CIPHER_SPECS:
      return give(kEmpty, buffer, length);
    default:
      return KPZ_INVALID_ATTRIBUTE;
  }
}

int setEnvironmentNumeric(Environment &env, int id, int value) {
  if (env.initialised) return KPZ_INVALID_STATE;
  switch (id) {
    case KPZ_V2_SESSION_CACHE_SIZE:
    case KPZ_V3_SESSION_CACHE_SIZE:
      // The range holds for both ids, so a V2 size of 1025 is refused although an accepted V2 size
      // is not stored.
      if (value < 0 || value > kMaxSessionCacheSize) return KPZ_INVALID_VALUE;
      // One cache serves both families; V2 is never spoken, so its size does not shrink it.
      if (id == KPZ_V3_SESSION_CACHE_SIZE) env.cacheSize = value;
      return KPZ_OK;
    case KPZ_V3_SESSION_TIMEOUT:
      // Zero is accepted and there is no upper limit. The V2 timeout has no case here, so it can
      // be read but not set.
      if (value < 0) return KPZ_INVALID_VALUE;
      env.sessionTimeout = value;
      return KPZ_OK;
    default:
      return KPZ_INVALID_ATTRIBUTE;
  }
}

int getEnvironmentNumeric(Environment &env, int id, int *value) {
  switch (id) {
    // The V2 values read as 0 whatever was set: after a V2 cache size of 100 is accepted, the get
    // still gives 0.
    case KPZ_V2_SESSION_TIMEOUT:
    case KPZ_V2_SESSION_CACHE_SIZE:
      *value = 0;
      return KPZ_OK;
    case KPZ_V3_SESSION_TIMEOUT:
      *value = env.sessionTimeout;
      return KPZ_OK;
    case KPZ_V3_SESSION_CACHE_SIZE:
      *value = env.cacheSize;
      return KPZ_OK;
    default:
      return KPZ_INVALID_ATTRIBUTE;
  }
}

int setEnvironmentEnum(Environment &env, int id, int value) {
  if (env.initialised) return KPZ_INVALID_STATE;
  switch (id) {
    case KPZ_CLOSE_OPTION:
      // Only the behaviour already in force is accepted, and nothing is stored; asking for another
      // one is an error rather than silently ignored. KPZ_NO_DES below works the same way.
      return value == KPZ_CLOSE_DELAYED ? KPZ_OK : KPZ_INVALID_VALUE;
    case KPZ_FIPS_MODE:
      if (value != KPZ_FIPS_MODE_ON && value != KPZ_FIPS_MODE_OFF) return KPZ_INVALID_VALUE;
      env.fips = value == KPZ_FIPS_MODE_ON;
      return KPZ_OK;
    case KPZ_CRYPTO_LIBRARY:
      if (value != KPZ_CRYPTO_DEFAULT && value != KPZ_CRYPTO_VRC) return KPZ_INVALID_VALUE;
      env.cryptoLibrary = value;
      return KPZ_OK;
    case KPZ_NO_DES:
      return value == 1 ? KPZ_OK : KPZ_INVALID_VALUE;
    default:
      return KPZ_INVALID_ATTRIBUTE;
  }
}

// Several answers are constants, not stored settings. The cipher family and TLSV1 ids appear only
// here, so trying to set them gives KPZ_INVALID_ATTRIBUTE.
int getEnvironmentEnum(Environment &env, int id, int *value) {
  switch (id) {
    case KPZ_CIPHER_V2:
      *value = KPZ_CIPHER_V2_OFF;
      return KPZ_OK;
    case KPZ_CIPHER_V3:
      *value = KPZ_CIPHER_V3_ON;
      return KPZ_OK;
    case KPZ_PROTOCOL_TLSV1:
      *value = KPZ_PROTOCOL_TLSV1_OFF;
      return KPZ_OK;
    case KPZ_CLOSE_OPTION:
      *value = KPZ_CLOSE_DELAYED;
      return KPZ_OK;
    case KPZ_FIPS_MODE:
      *value = env.fips ? KPZ_FIPS_MODE_ON : KPZ_FIPS_MODE_OFF;
      return KPZ_OK;
    case KPZ_CRYPTO_LIBRARY:
      *value = env.cryptoLibrary;
      return KPZ_OK;
    case KPZ_NO_DES:
      *value = 1;
      return KPZ_OK;
    default:
      return KPZ_INVALID_ATTRIBUTE;
  }
}

// Values are taken only between open and the handshake, which reads them. kpz_secure_soc_init
// moves the state to Connected or Failed, and both refuse changes from then on.
int setConnectionBuffer(Connection &conn, int id, const std::string &value) {
  if (conn.state != Connection::Opened) return KPZ_INVALID_STATE;
  switch (id) {
    case KPZ_USER_DATA:
      if (value.size() > kMaxUserDataLength) return KPZ_INVALID_VALUE;
      conn.userData = value;
      // The read callback gets this data as a bare pointer without a length, so it must end in a
      // NUL. "abc" is stored as 4 bytes, "abc" with its own NUL stays at 4, and an empty value
      // becomes a single NUL. The size limit is tested before this, so 256 bytes may be stored as
      // 257.
      if (conn.userData.empty() || conn.userData.back() != '\0') conn.userData.push_back('\0');
      return KPZ_OK;
    case KPZ_PEER_ID:
      // Empty is refused because the handshake reads an empty peer id as a request to make a new
      // one.
      if (value.empty() || value.size() > kMaxPeerIdLength) return KPZ_INVALID_VALUE;
      conn.peerId = value;
      return KPZ_OK;
    case KPZ_TARGET_HOST:
      // The 2 extra bytes leave room for the brackets of an address such as "[::1]", which
      // setTargetHost strips. A NUL inside is refused because the address test and SNI read the
      // name as a C string and would stop there, while the host check is given the full length.
      if (value.empty() || value.size() > kMaxHostLength + 2 ||
          value.find('\0') != std::string::npos)
        return KPZ_INVALID_VALUE;
      conn.targetHost = value;
      return KPZ_OK;
    default:
      return KPZ_INVALID_ATTRIBUTE;
  }
}

int getConnectionBuffer(Connection &conn, int id, const char **buffer, int *length) {
  switch (id) {
    // The length counts the NUL that the setter added, so "abc" reads back as 4 bytes.
    case KPZ_USER_DATA:
      *buffer = conn.userData.c_str();
      *length = static_cast<int>(conn.userData.size());
      return KPZ_OK;
    case KPZ_PEER_ID:
      // Empty until one is set or the handshake makes one of 32 hexadecimal digits. Reading it
      // afterwards and setting it on a later connection to the same target host lets that
      // handshake look for the cached session.
      return give(conn.peerId, buffer, length);
    case KPZ_TARGET_HOST:
      return give(conn.targetHost, buffer, length);
    case KPZ_SESSION_ID:
      // The id is filled in only by a successful handshake, and it is withheld again once a failed
      // read or write has moved the state to Failed.
      if (conn.state != Connection::Connected) return KPZ_INVALID_STATE;
      return give(conn.sessionId, buffer, length);
    default:
      return KPZ_INVALID_ATTRIBUTE;
  }
}

}  // namespace kpz::ssl

using namespace kpz::ssl;

extern "C" {

int kpz_attribute_set_buffer(kpz_handle handle, int id, const char *buffer, int length) {
  if (buffer == nullptr || length < 0) return KPZ_INVALID_VALUE;
  // A length of 0 means a NUL-terminated text, not an empty value; any other length takes exactly
  // that many bytes, NULs included. The value is copied, so the caller may reuse its buffer after
  // the call.
  std::string value = length == 0 ? std::string(buffer) : std::string(buffer, static_cast<size_t>(length));
  if (Environment *env = asEnvironment(handle)) return setEnvironmentBuffer(*env, id, value);
  if (Connection *conn = asConnection(handle)) return setConnectionBuffer(*conn, id, value);
  return KPZ_INVALID_HANDLE;
}

// When the call fails, both outputs are left as they were.
int kpz_attribute_get_buffer(kpz_handle handle, int id, const char **buffer, int *length) {
  if (buffer == nullptr || length == nullptr) return KPZ_INVALID_VALUE;
  if (Environment *env = asEnvironment(handle)) return getEnvironmentBuffer(*env, id, buffer, length);
  if (Connection *conn = asConnection(handle)) return getConnectionBuffer(*conn, id, buffer, length);
  return KPZ_INVALID_HANDLE;
}

int kpz_attribute_set_numeric_value(kpz_handle handle, int id, int value) {
  if (Environment *env = asEnvironment(handle)) return setEnvironmentNumeric(*env, id, value);
  Connection *conn = asConnection(handle);
  if (conn == nullptr) return KPZ_INVALID_HANDLE;
  if (id != KPZ_FD) return KPZ_INVALID_ATTRIBUTE;
  if (conn->state != Connection::Opened) return KPZ_INVALID_STATE;
  if (value < 0) return KPZ_INVALID_VALUE;
  conn->fd = value;
  // Descriptor 0 is valid, so a separate flag records that one was given; the handshake refuses to
  // start without it.
  conn->haveFd = true;
  return KPZ_OK;
}

int kpz_attribute_get_numeric_value(kpz_handle handle, int id, int *value) {
  if (value == nullptr) return KPZ_INVALID_VALUE;
  if (Environment *env = asEnvironment(handle)) return getEnvironmentNumeric(*env, id, value);
  Connection *conn = asConnection(handle);
  if (conn == nullptr) return KPZ_INVALID_HANDLE;
  if (id != KPZ_FD) return KPZ_INVALID_ATTRIBUTE;
  *value = conn->fd;
  return KPZ_OK;
}

int kpz_attribute_set_enum(kpz_handle handle, int id, int value) {
  if (Environment *env = asEnvironment(handle)) return setEnvironmentEnum(*env, id, value);
  // Connections have no enum to set; the handle is looked up only to choose between the two
  // errors.
  return asConnection(handle) != nullptr ? KPZ_INVALID_ATTRIBUTE : KPZ_INVALID_HANDLE;
}

int kpz_attribute_get_enum(kpz_handle handle, int id, int *value) {
  if (value == nullptr) return KPZ_INVALID_VALUE;
  if (Environment *env = asEnvironment(handle)) return getEnvironmentEnum(*env, id, value);
  Connection *conn = asConnection(handle);
  if (conn == nullptr) return KPZ_INVALID_HANDLE;
  if (id != KPZ_HANDSHAKE_TYPE) return KPZ_INVALID_ATTRIBUTE;
  // Whether the session was resumed is known only after the handshake has succeeded.
  if (conn->state != Connection::Connected) return KPZ_INVALID_STATE;
  *value = conn->resumed ? KPZ_SESSION_RESUMED : KPZ_SESSION_FIRST;
  return KPZ_OK;
}

int kpz_attribute_set_callback(kpz_handle handle, int id, void *callback) {
  Environment *env = asEnvironment(handle);
  if (env == nullptr) return asConnection(handle) != nullptr ? KPZ_INVALID_ATTRIBUTE : KPZ_INVALID_HANDLE;
  if (id != KPZ_IO_CALLBACK) return KPZ_INVALID_ATTRIBUTE;
  if (env->initialised) return KPZ_INVALID_STATE;
  const auto *record = static_cast<const kpz_iocallback *>(callback);
  // Both functions are required because the BIO calls them without a test of its own. The reserved
  // fields must be null.
  if (record == nullptr || record->io_read == nullptr || record->io_write == nullptr ||
      record->reserved1 != nullptr || record->reserved2 != nullptr)
    return KPZ_INVALID_VALUE;
  // Copies the record, so the caller's own may go away, but the functions it points to must stay
  // callable while connections use them.
  env->callbacks = *record;
  env->haveCallbacks = true;
  return KPZ_OK;
}

int kpz_attribute_get_cert_info(kpz_handle handle, int id, const kpz_cert_data_elem **elements,
                                int *count) {
  if (elements == nullptr || count == nullptr) return KPZ_INVALID_VALUE;
  Environment *env = asEnvironment(handle);
  if (env == nullptr) return asConnection(handle) != nullptr ? KPZ_INVALID_ATTRIBUTE : KPZ_INVALID_HANDLE;
  if (id != KPZ_CLIENT_CERT_INFO) return KPZ_INVALID_ATTRIBUTE;
  if (!env->initialised) return KPZ_INVALID_STATE;
  // The state test comes first, so this result means an initialised environment without a client
  // certificate, not one that has yet to load it.
  if (!env->haveClientCert) return KPZ_NO_CERTIFICATE;
  *elements = env->certInfo.data();
  *count = static_cast<int>(env->certInfo.size());
  return KPZ_OK;
}

// The texts are string literals: they stay valid for the whole run and must not be freed. An
// unknown code gets a general text, so the result is not null.
const char *kpz_strerror(int code) {
  switch (code) {
    case KPZ_OK: return "No error";
    case KPZ_INVALID_HANDLE: return "The handle is not valid";
    case KPZ_INVALID_STATE: return "The operation does not fit the handle's state";
    case KPZ_NO_MEMORY: return "Out of memory";
    case KPZ_INVALID_ATTRIBUTE: return "The attribute does not apply to this handle";
    case KPZ_INVALID_VALUE: return "The attribute value is not valid";
    case KPZ_KEYRING_OPEN_ERROR: return "The key database could not be opened";
    case KPZ_KEYRING_PASSWORD_ERROR: return "The key database password is wrong";
    case KPZ_STASH_ERROR: return "The stash file could not be read";
    case KPZ_NO_KEYRING: return "No key database or stash file was given";
    case KPZ_LABEL_NOT_FOUND: return "The certificate label is not in the key database";
    case KPZ_BAD_CLIENT_CERTIFICATE: return "The client certificate or its key cannot be used";
    case KPZ_INIT_ERROR: return "The environment could not be initialised";
    // Reads and writes can return this too, since a TLS 1.3 server may refuse the client
    // certificate only after the client's handshake has ended.
    case KPZ_HANDSHAKE_FAILED: return "The handshake failed or the peer refused it";
    case KPZ_IO_ERROR: return "An I/O error occurred on the connection";
    case KPZ_NO_CERTIFICATE: return "No certificate is available";
    case KPZ_NO_TARGET_HOST: return "No target host was given for the connection";
    case KPZ_PROTOCOL_ERROR: return "The peer broke the protocol";
    // Also the fallback of verifyFailure: a verify error that concerns neither dates nor the host
    // name ends up here.
    case KPZ_UNTRUSTED_CHAIN: return "Certificate chain check failed: the server's chain does not lead to a trusted CA";
    case KPZ_CERT_VALIDITY: return "Certificate expiry check failed: a certificate is expired or not yet valid";
    case KPZ_HOST_MISMATCH: return "Certificate host check failed: the certificate does not name the target host";
    // An orderly end, not a failure: kpz_secure_soc_read returns it and leaves the connection in
    // the Connected state.
    case KPZ_END_OF_DATA: return "The peer ended the connection";
    default: return "Unknown error code";
  }
}

}  // extern "C"
