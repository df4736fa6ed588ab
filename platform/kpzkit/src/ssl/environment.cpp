// SSL environments: their settings, and the SSL context built from them and from the key
// database (trust anchors, client certificate, protocol floor, ciphers, session cache).
#include <openssl/err.h>

#include <new>

#include "platform/kpzkit/src/common/keydb.h"
#include "platform/kpzkit/src/common/stash.h"
#include "platform/kpzkit/src/kpzkit_limits.h"
#include "platform/kpzkit/src/ssl/ssl_internal.h"

namespace kpz::ssl {
namespace {

// Stores each session that a connection's handshake (or, in TLS 1.3, a later ticket) makes
// under that connection's peer id.
int onNewSession(SSL *ssl, SSL_SESSION *session) {
  auto *conn = static_cast<Connection *>(SSL_get_app_data(ssl));
  // Skipping a session that cannot be resumed also protects the cache: store() replaces the entry
  // under the same peer id, so a useless session would push out a good one.
  if (conn == nullptr || !SSL_SESSION_is_resumable(session)) return 0;
  conn->env->cache.store(conn->peerId, conn->targetHost, session);
  return 0;  // the cache keeps a copy, not this reference
}

// Takes the first entry of that kind, so a subject with two organizational units yields the first
// one. An absent entry or one that cannot be converted gives an empty string, not an error.
std::string nameEntry(const X509_NAME *name, int nid) {
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return "";
  unsigned char *utf8 = nullptr;
  // OpenSSL allocates the UTF-8 buffer on success, so it is copied into a string and then freed
  // here.
  int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (length < 0) return "";
  std::string text(reinterpret_cast<char *>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

// Gives UTC text: 2 January 2030, 03:04:05 becomes "20300102030405Z". The buffer starts out empty,
// so a time that cannot be parsed gives "".
std::string timeText(const ASN1_TIME *time) {
  struct tm tm;
  char text[kCertDateTextSize] = "";
  if (ASN1_TIME_to_tm(time, &tm) == 1) strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &tm);
  return text;
}

// Needs certInfoValues to be empty on entry: the second loop uses one index for both values and
// certInfoValues, and leftover texts would shift the pairs and run past the end of values. The
// strings are pushed first and their addresses taken afterwards, because growing the vector can
// move them.
void describeClientCertificate(Environment &env, X509 *cert) {
  const X509_NAME *subject = X509_get_subject_name(cert);
  const std::pair<int, std::string> values[] = {
      {KPZ_CERT_COMMON_NAME, nameEntry(subject, NID_commonName)},
      {KPZ_CERT_COUNTRY, nameEntry(subject, NID_countryName)},
      {KPZ_CERT_ORGANIZATION, nameEntry(subject, NID_organizationName)},
      {KPZ_CERT_ORG_UNIT, nameEntry(subject, NID_organizationalUnitName)},
      {KPZ_CERT_START_DATE, timeText(X509_get0_notBefore(cert))},
      {KPZ_CERT_END_DATE, timeText(X509_get0_notAfter(cert))},
  };
  for (const auto &value : values) env.certInfoValues.push_back(value.second);
  // The element texts point into certInfoValues, which no longer grows.
  for (size_t i = 0; i < env.certInfoValues.size(); ++i)
    env.certInfo.push_back({values[i].first, env.certInfoValues[i].c_str(),
                            static_cast<int>(env.certInfoValues[i].size())});
  env.haveClientCert = true;
}

// Tells a label that is not in the database from an entry that cannot serve as a client
// certificate, for example one without a private key.
int useClientCertificate(Environment &env, const KeyDb &db) {
  const KeyEntry *entry = db.find(env.keyringLabel);
  if (entry == nullptr) return KPZ_LABEL_NOT_FOUND;
  if (!entry->hasKey()) return KPZ_BAD_CLIENT_CERTIFICATE;
  // The decrypted key is held just for this call; the context takes its own reference when the key
  // is set.
  EvpPkeyPtr key = decryptPrivateKey(entry->epki, db.password());
  if (!key || SSL_CTX_use_certificate(env.ctx.get(), entry->cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(env.ctx.get(), key.get()) != 1 ||
      SSL_CTX_check_private_key(env.ctx.get()) != 1)
    return KPZ_BAD_CLIENT_CERTIFICATE;
  // The intermediates go with the certificate; the root is the server's to know.
  std::vector<const KeyEntry *> chain = db.chainOf(*entry);
  // Starts at 1 because the entry's own certificate was set above. With a chain of leaf,
  // intermediate and root, just the intermediate is added.
  for (size_t i = 1; i < chain.size(); ++i) {
    X509 *cert = chain[i]->cert.get();
    // A certificate that is its own issuer is the root, and the walk ends there.
    if (X509_check_issued(cert, cert) == X509_V_OK) break;
    if (SSL_CTX_add1_chain_cert(env.ctx.get(), cert) != 1) return KPZ_NO_MEMORY;
  }
  // Comes last, so the texts describe a certificate that the context has accepted together with
  // its key.
  describeClientCertificate(env, entry->cert.get());
  return KPZ_OK;
}

int openKeyDatabase(const Environment &env, KeyDb &db) {
  SecretBytes password;
  switch (readStash(env.stashFile, password)) {
    case StashResult::Ok:
      break;
    default:
      return KPZ_STASH_ERROR;
  }
  // The database object can be built only now, since its password comes out of the stash file. It
  // replaces the placeholder that the caller passed in.
  db = KeyDb(env.keyringFile, password);
  switch (db.load()) {
    case DbStatus::Ok:
      return KPZ_OK;
    case DbStatus::WrongPassword:
      return KPZ_KEYRING_PASSWORD_ERROR;
    case DbStatus::NoMemory:
      return KPZ_NO_MEMORY;
    default:
      return KPZ_KEYRING_OPEN_ERROR;
  }
}

// An early return may leave a half-built context in env.ctx; initialiseEnvironment drops it when
// the result is not KPZ_OK.
int buildContext(Environment &env, const KeyDb &db) {
  std::string ciphers;
  if (!cipherListFor(env.v3Specs, env.fips, ciphers)) return KPZ_INIT_ERROR;
  env.ctx.reset(SSL_CTX_new(TLS_client_method()));
  X509_STORE *store = X509_STORE_new();
  if (!env.ctx || store == nullptr) {
    // Covers a failure of either allocation, since X509_STORE_free accepts NULL.
    X509_STORE_free(store);
    return KPZ_NO_MEMORY;
  }
  SSL_CTX *ctx = env.ctx.get();
  SSL_CTX_set_cert_store(ctx, store);  // the context owns it now
  // Trust anchors: the CA entries of the key database, and nothing from the system.
  for (const KeyEntry &entry : db.entries())
    if (!entry.hasKey() && X509_STORE_add_cert(store, entry.cert.get()) != 1) return KPZ_NO_MEMORY;
  // OpenSSL keeps two cipher settings: the cipher list governs TLS 1.2 and the ciphersuites govern
  // TLS 1.3, so both must be set.
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(ctx, ciphers.c_str()) != 1 ||
      SSL_CTX_set_ciphersuites(ctx, env.fips ? kTls13FipsSuites : kTls13Suites) != 1)
    return KPZ_INIT_ERROR;
  // Must precede the loading of the client certificate, which OpenSSL checks against the security
  // level in force at that moment.
  SSL_CTX_set_security_level(ctx, kSslSecurityLevel);
  // With the first option, a peer that drops the connection without a close_notify is reported as
  // a normal end of data instead of an error.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION |
                               SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Client mode is needed for OpenSSL to call onNewSession on client connections; the second flag
  // keeps sessions out of OpenSSL's internal cache, so the environment's cache is the one that
  // holds them.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, onNewSession);
  env.cache.configure(static_cast<size_t>(env.cacheSize), env.sessionTimeout);
  env.bioMethod = newCallbackBioMethod();
  if (env.bioMethod == nullptr) return KPZ_NO_MEMORY;
  // Without a label the environment is valid and simply has no client certificate to offer.
  return env.keyringLabel.empty() ? KPZ_OK : useClientCertificate(env, db);
}

}  // namespace

Environment::Environment()
    : kpz_object{kpz_object::KindEnvironment},
      v3Specs(kDefaultV3Specs),
      cacheSize(kDefaultSessionCacheSize),
      sessionTimeout(kDefaultSessionTimeout) {}

// An environment that was not initialised arrives here with a null context and BIO method, which
// both calls accept.
Environment::~Environment() {
  ctx.reset();
  BIO_meth_free(bioMethod);
  kind = static_cast<Kind>(0);
}

// The kind tag sits in the common base, so it can be read before the real type is known; a
// connection handle gives a null pointer here.
Environment *asEnvironment(kpz_handle handle) {
  return handle != nullptr && handle->kind == kpz_object::KindEnvironment
             ? static_cast<Environment *>(handle)
             : nullptr;
}

void release(Environment *env) {
  // fetch_sub gives the count from before the subtraction. With an open handle and two connections
  // the three releases see 3, 2 and 1, and the one that sees 1 deletes.
  if (env->references.fetch_sub(1) == 1) delete env;
}

int initialiseEnvironment(Environment &env) {
  if (env.initialised) return KPZ_INVALID_STATE;
  if (!env.haveCallbacks) return KPZ_INIT_ERROR;
  if (env.keyringFile.empty() || env.stashFile.empty()) return KPZ_NO_KEYRING;
  // A placeholder until openKeyDatabase fills it. It lives no longer than this function, so the
  // environment does not keep the database.
  KeyDb db("", SecretBytes());
  int rc = openKeyDatabase(env, db);
  if (rc == KPZ_OK) rc = buildContext(env, db);
  // OpenSSL's error queue belongs to the thread, and leftovers could be mistaken for the error of
  // a later SSL call on it.
  ERR_clear_error();
  if (rc != KPZ_OK) {
    // Undoes what buildContext may have set. The two certificate lists have to be empty again
    // before describeClientCertificate can run another time.
    env.ctx.reset();
    env.certInfo.clear();
    env.certInfoValues.clear();
    env.haveClientCert = false;
    return rc;
  }
  env.initialised = true;
  return KPZ_OK;
}

}  // namespace kpz::ssl

using namespace kpz::ssl;

extern "C" {

int kpz_environment_open(kpz_handle *env) {
  if (env == nullptr) return KPZ_INVALID_HANDLE;
  *env = new (std::nothrow) Environment();
  return *env != nullptr ? KPZ_OK : KPZ_NO_MEMORY;
}

int kpz_environment_init(kpz_handle handle) {
  Environment *env = asEnvironment(handle);
  if (env == nullptr) return KPZ_INVALID_HANDLE;
  if (env->closed) return KPZ_INVALID_STATE;
  return initialiseEnvironment(*env);
}

int kpz_environment_close(kpz_handle *handle) {
  if (handle == nullptr) return KPZ_INVALID_HANDLE;
  Environment *env = asEnvironment(*handle);
  // The atomic exchange lets one of two racing closes through, so the handle's reference is
  // dropped once.
  if (env == nullptr || env->closed.exchange(true)) return KPZ_INVALID_HANDLE;
  *handle = nullptr;
  // Connections hold references of their own, so the environment may outlive this call.
  release(env);
  return KPZ_OK;
}

}  // extern "C"
