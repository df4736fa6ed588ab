// Secure connections: the client handshake with chain, validity and host checks, resumption of a
// cached session through the peer id, reads and writes, and the closing alert.
#include <arpa/inet.h>
#include <limits.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <stdio.h>

#include <new>

#include "platform/kpzkit/src/kpzkit_limits.h"
#include "platform/kpzkit/src/ssl/ssl_internal.h"

namespace kpz::ssl {
namespace {

bool isIpLiteral(const std::string &host) {
  in6_addr address;  // large enough for either family
  return inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

std::string newPeerId() {
  unsigned char bytes[kPeerIdBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
  char hex[2 * kPeerIdBytes + 1];
  for (size_t i = 0; i < sizeof bytes; ++i) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

// The host check and, for a host name, SNI.
bool setTargetHost(SSL *ssl, const std::string &target) {
  std::string host = target;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
  if (isIpLiteral(host)) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
         SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

int verifyFailure(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return KPZ_CERT_VALIDITY;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return KPZ_HOST_MISMATCH;
    default:
      return KPZ_UNTRUSTED_CHAIN;
  }
}

// A failed read or write: an alert from the peer (TLS 1.3 servers refuse a client certificate
// only after the client's handshake has ended) counts as a refused handshake.
int transferFailure(Connection &conn, int sslError) {
  if (conn.ioFailed || sslError == SSL_ERROR_SYSCALL) return KPZ_IO_ERROR;
  unsigned long error = ERR_peek_last_error();
  if (error != 0 && ERR_GET_LIB(error) == ERR_LIB_SSL &&
      ERR_GET_REASON(error) >= SSL_AD_REASON_OFFSET)
    return KPZ_HANDSHAKE_FAILED;
  return KPZ_PROTOCOL_ERROR;
}

int handshake(Connection &conn) {
  Environment &env = *conn.env;
  if (!conn.haveFd) return KPZ_INVALID_STATE;
  if (conn.targetHost.empty()) return KPZ_NO_TARGET_HOST;
  conn.ssl.reset(SSL_new(env.ctx.get()));
  BIO *bio = conn.ssl ? newCallbackBio(conn) : nullptr;
  if (bio == nullptr) return KPZ_NO_MEMORY;
  SSL *ssl = conn.ssl.get();
  SSL_set_bio(ssl, bio, bio);
  SSL_set_app_data(ssl, &conn);
  if (!setTargetHost(ssl, conn.targetHost)) return KPZ_INVALID_VALUE;
  if (conn.peerId.empty()) {
    conn.peerId = newPeerId();
    if (conn.peerId.empty()) return KPZ_INIT_ERROR;
  } else if (SslSessionPtr session = env.cache.find(conn.peerId, conn.targetHost)) {
    SSL_set_session(ssl, session.get());
  }
  if (SSL_connect(ssl) == 1) {
    unsigned int length = 0;
    const unsigned char *id = SSL_SESSION_get_id(SSL_get_session(ssl), &length);
    conn.sessionId.assign(reinterpret_cast<const char *>(id), length);
    conn.resumed = SSL_session_reused(ssl) == 1;
    return KPZ_OK;
  }
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) return verifyFailure(verify);
  if (conn.ioFailed) return KPZ_IO_ERROR;
  return KPZ_HANDSHAKE_FAILED;
}

}  // namespace

Connection *asConnection(kpz_handle handle) {
  return handle != nullptr && handle->kind == kpz_object::KindConnection
             ? static_cast<Connection *>(handle)
             : nullptr;
}

}  // namespace kpz::ssl

using namespace kpz::ssl;

extern "C" {

int kpz_secure_soc_open(kpz_handle handle, kpz_handle *conn) {
  Environment *env = asEnvironment(handle);
  if (conn == nullptr || env == nullptr) return KPZ_INVALID_HANDLE;
  *conn = nullptr;
  if (env->closed || !env->initialised) return KPZ_INVALID_STATE;
  auto *c = new (std::nothrow) Connection();
  if (c == nullptr) return KPZ_NO_MEMORY;
  c->kind = kpz_object::KindConnection;
  c->env = env;
  c->userData.assign(1, '\0');
  env->references.fetch_add(1);
  *conn = c;
  return KPZ_OK;
}

int kpz_secure_soc_init(kpz_handle handle) {
  Connection *conn = asConnection(handle);
  if (conn == nullptr) return KPZ_INVALID_HANDLE;
  if (conn->state != Connection::Opened) return KPZ_INVALID_STATE;
  int rc = handshake(*conn);
  ERR_clear_error();
  conn->state = rc == KPZ_OK ? Connection::Connected : Connection::Failed;
  return rc;
}

int kpz_secure_soc_read(kpz_handle handle, char *buffer, int size, int *count) {
  Connection *conn = asConnection(handle);
  if (conn == nullptr) return KPZ_INVALID_HANDLE;
  if (buffer == nullptr || size <= 0 || count == nullptr) return KPZ_INVALID_VALUE;
  *count = 0;
  if (conn->state != Connection::Connected) return KPZ_INVALID_STATE;
  size_t done = 0;
  if (SSL_read_ex(conn->ssl.get(), buffer, static_cast<size_t>(size), &done) == 1) {
    *count = static_cast<int>(done);
    return KPZ_OK;
  }
  int error = SSL_get_error(conn->ssl.get(), 0);
  if (error == SSL_ERROR_ZERO_RETURN) return KPZ_END_OF_DATA;
  int rc = transferFailure(*conn, error);
  ERR_clear_error();
  conn->state = Connection::Failed;
  return rc;
}

int kpz_secure_soc_write(kpz_handle handle, const char *buffer, int size, int *count) {
  Connection *conn = asConnection(handle);
  if (conn == nullptr) return KPZ_INVALID_HANDLE;
  if (buffer == nullptr || size < 0 || count == nullptr) return KPZ_INVALID_VALUE;
  *count = 0;
  if (conn->state != Connection::Connected) return KPZ_INVALID_STATE;
  if (size == 0) return KPZ_OK;
  size_t done = 0;
  if (SSL_write_ex(conn->ssl.get(), buffer, static_cast<size_t>(size), &done) == 1) {
    *count = static_cast<int>(done);
    return KPZ_OK;
  }
  int rc = transferFailure(*conn, SSL_get_error(conn->ssl.get(), 0));
  ERR_clear_error();
  conn->state = Connection::Failed;
  return rc;
}

int kpz_secure_soc_close(kpz_handle *handle) {
  if (handle == nullptr) return KPZ_INVALID_HANDLE;
  Connection *conn = asConnection(*handle);
  if (conn == nullptr) return KPZ_INVALID_HANDLE;
  *handle = nullptr;
  // The closing alert goes only to a peer that is still there: one that has ended the connection
  // may have closed its socket, and a send to it would only fail. Such a connection still ended
  // in order, so its session stays resumable (OpenSSL drops the session of a connection freed
  // without the alert).
  if (conn->state == Connection::Connected && !conn->ioFailed) {
    SSL *ssl = conn->ssl.get();
    if (conn->peerEnded || (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) != 0)
      SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    else
      SSL_shutdown(ssl);
  }
  ERR_clear_error();
  Environment *env = conn->env;
  conn->ssl.reset();
  conn->kind = static_cast<kpz_object::Kind>(0);
  delete conn;
  release(env);
  return KPZ_OK;
}

}  // extern "C"
