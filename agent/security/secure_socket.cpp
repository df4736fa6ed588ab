// The SSL Stream: a secure connection of the current environment over a connected plain socket
// Stream, with the handshake that checks the server for the target host, and the I/O callbacks
// that carry its bytes through the plain socket.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <new>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/socket_stream.h"
#include "agent/common/utility/stream/stream_limits.h"
#include "agent/common/utility/unix/system.h"
#include "agent/security/security_limits.h"
#include "agent/security/ssl_environment.h"

using namespace qor::security;

namespace {

constexpr int32_t kOpenFailed = -11;
constexpr int32_t kPeerRefused = -12;
constexpr int32_t kTransferFailed = -10;

bool refusedPeer(int rc) {
  return rc == KPZ_UNTRUSTED_CHAIN || rc == KPZ_CERT_VALIDITY || rc == KPZ_HOST_MISMATCH;
}

// A send to a server that stopped reading ends after the socket's time limit, not never.
void boundSends(int descriptor, int32_t timeout) {
  if (timeout <= 0) return;
  timeval limit{timeout, 0};
  if (qor::sys::os().setSocketOption(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
    ZYL_TRACE_MID(TRACE_NETWORK, "The send time limit of the socket could not be set");
}

// Sets what the handshake needs: the receive time limit, the descriptor, the host to check and
// name, and the peer id to offer.
int prepare(SecureSocket *s, const SocketStreamImpl *plain, const char *cachedId, int cachedLen) {
  char timeoutText[kTimeoutTextSize];
  snprintf(timeoutText, sizeof timeoutText, "%d", static_cast<int>(plain->timeout));
  int rc = kpz_attr_set_buffer(s->connection, KPZ_USER_DATA, timeoutText,
                               static_cast<int>(strlen(timeoutText)) + 1);
  if (rc == KPZ_OK) rc = kpz_attr_set_numeric_value(s->connection, KPZ_FD, plain->descriptor);
  if (rc == KPZ_OK) rc = kpz_attr_set_buffer(s->connection, KPZ_TARGET_HOST, s->targetHost, 0);
  if (rc == KPZ_OK && cachedId != nullptr)
    rc = kpz_attr_set_buffer(s->connection, KPZ_PEER_ID, cachedId, cachedLen);
  return rc;
}

// After the handshake: the peer id the server was given, cached for the next connection, and
// whether the session was new or resumed.
void afterHandshake(SecureSocket *s, const char *cachedId, int cachedLen) {
  const char *id = nullptr;
  int length = 0;
  char shown[kDateTextSize], cachedShown[kDateTextSize];
  if (kpz_attr_get_buffer(s->connection, KPZ_PEER_ID, &id, &length) != KPZ_OK) length = 0;
  describeId(id, length, shown, sizeof shown);
  describeId(cachedId, cachedLen, cachedShown, sizeof cachedShown);
  ZYL_TRACE_MAX(TRACE_NETWORK, "Peer id of the connection: %s, cached peer id: %s", shown,
                cachedShown);
  bool differs = length > 0 && (cachedId == nullptr || length != cachedLen ||
                                memcmp(id, cachedId, static_cast<size_t>(length)) != 0);
  if (differs && updatePeerId(id, length) != 0)
    ZYL_ERROR(TRACE_NETWORK, "Error during updating of cached peer id");
  const char *session = nullptr;
  int sessionLength = 0;
  if (kpz_attr_get_buffer(s->connection, KPZ_SESSION_ID, &session, &sessionLength) != KPZ_OK ||
      sessionLength <= 0)
    return;
  int type = 0;
  describeId(session, sessionLength, shown, sizeof shown);
  if (kpz_attr_get_enum(s->connection, KPZ_HANDSHAKE_TYPE, &type) == KPZ_OK)
    ZYL_TRACE_MAX(TRACE_NETWORK, type == KPZ_SESSION_FIRST
                                     ? "Session id %s occurs for the first time"
                                     : "Session id %s is resumed",
                  shown);
}

}  // namespace

Stream *newSecureSocketStream(Stream *socket, const char *targetHost) {
  if (socket == nullptr || targetHost == nullptr || targetHost[0] == '\0') return nullptr;
  Stream *stream = new (std::nothrow) Stream{};
  SecureSocket *s = new (std::nothrow) SecureSocket{socket, nullptr, strdup(targetHost)};
  if (stream == nullptr || s == nullptr || s->targetHost == nullptr) {
    if (s != nullptr) free(s->targetHost);
    delete s;
    delete stream;
    return nullptr;
  }
  *stream = Stream{s, zyl_ssopen, zyl_ssread, zyl_sswrite, zyl_ssclose, nullptr};
  return stream;
}

void closeSecureSocketStream(Stream *stream) {
  if (stream == nullptr) return;
  SecureSocket *s = static_cast<SecureSocket *>(stream->impl);
  if (s != nullptr) {
    zyl_ssclose(s);
    free(s->targetHost);
    delete s;
  }
  delete stream;
}

int32_t zyl_ssopen(void *secureSocket) {
  SecureSocket *s = static_cast<SecureSocket *>(secureSocket);
  const SocketStreamImpl *plain = static_cast<const SocketStreamImpl *>(s->socket->impl);
  char *cachedId = nullptr;
  int cachedLen = 0;
  if (getNewSslConnectionHandle(&s->connection, &cachedId, &cachedLen) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error during getting of new SSL connection handle");
    return kOpenFailed;
  }
  if (s->connection == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "The SSL environement is not initialized...");
    return kOpenFailed;
  }
  boundSends(plain->descriptor, plain->timeout);
  int rc = prepare(s, plain, cachedId, cachedLen);
  if (rc == KPZ_OK) rc = kpz_sec_soc_init(s->connection);
  if (rc != KPZ_OK) {
    ZYL_ERROR(TRACE_NETWORK, "Error during kpz_sec_soc_init function - rc=%s", kpz_str_error(rc));
    if (refusedPeer(rc))
      ZYL_ERROR(TRACE_NETWORK, "The server %s is refused: %s", s->targetHost, kpz_str_error(rc));
    free(cachedId);
    zyl_ssclose(s);
    return refusedPeer(rc) ? kPeerRefused : kOpenFailed;
  }
  afterHandshake(s, cachedId, cachedLen);
  free(cachedId);
  return 0;
}

int32_t zyl_ssread(void *secureSocket, void *buffer, int32_t size, int32_t) {
  SecureSocket *s = static_cast<SecureSocket *>(secureSocket);
  if (s->connection == nullptr) return kTransferFailed;
  int count = 0;
  int rc = kpz_sec_soc_read(s->connection, static_cast<char *>(buffer), size, &count);
  if (rc == KPZ_END_OF_DATA) {
    ZYL_TRACE_MAX(TRACE_NETWORK,
                  "kpz_sec_soc_read function returned: rc=%s, rd_bytes=%d, stream ended correctly",
                  kpz_str_error(rc), count);
    return ZYL_STREAM_END;
  }
  if (rc != KPZ_OK) {
    ZYL_ERROR(TRACE_NETWORK, "Error during kpz_sec_soc_read function: rc=%s, rd_bytes=%d",
              kpz_str_error(rc), count);
    return kTransferFailed;
  }
  if (count < 0) return kTransferFailed;
  return count == 0 ? ZYL_STREAM_END : count;
}

int32_t zyl_sswrite(void *secureSocket, const void *data, int32_t length, int32_t) {
  SecureSocket *s = static_cast<SecureSocket *>(secureSocket);
  if (s->connection == nullptr) return kTransferFailed;
  int count = 0;
  int rc = kpz_sec_soc_write(s->connection, static_cast<const char *>(data), length, &count);
  if (rc != KPZ_OK) {
    ZYL_ERROR(TRACE_NETWORK, "Error during kpz_sec_soc_write function - rc=%s", kpz_str_error(rc));
    return kTransferFailed;
  }
  return count;
}

int32_t zyl_ssclose(void *secureSocket) {
  SecureSocket *s = static_cast<SecureSocket *>(secureSocket);
  if (s->connection != nullptr) kpz_sec_soc_close(&s->connection);
  s->connection = nullptr;
  return 0;
}

// A failed receive (time-out, stop request) must not look interrupted: the toolkit would retry.
int receive_callback(int socket, void *buffer, int size, char *userData) {
  int32_t timeout = userData != nullptr ? static_cast<int32_t>(strtol(userData, nullptr, 10)) : 0;
  int n = receive_non_blocking(socket, buffer, size, 0, timeout);
  if (n < 0) errno = EIO;
  return n;
}

// MSG_NOSIGNAL: a peer that reset the connection must fail the send, not end the process.
int send_callback(int socket, const void *buffer, int length) {
  return static_cast<int>(
      qor::sys::os().send(socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL));
}
