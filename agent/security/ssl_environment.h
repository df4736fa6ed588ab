// The toolkit's SSL environments (one in FIPS mode, one not), the one that new connections use,
// the lock that guards them, the cached peer id, and the SSL Stream over a connected socket.
//
// How a caller opens a secure connection to a host (the HTTP client does this for HTTPS, and for
// the tunnel of a proxy's CONNECT):
//   Stream *socket = newSocketStream(host, strlen(host), port, timeout);  // the server or proxy
//   socket->open(socket->impl);                                          // connected; for a
//                                                                        // proxy, tunnel first
//   Stream *tls = newSecureSocketStream(socket, urlHost);  // the TARGET host, never the proxy's
//   int rc = tls->open(tls->impl);  // handshake: 0, -12 refused peer (chain, expiry, host), -11
//   ... tls->read / tls->write (read: count, -6 end of data, -10 error) ...
//   tls->close(tls->impl); closeSecureSocketStream(tls);   // the TLS connection only
//   socket->close(socket->impl); closeSocketStream(socket);  // the plain socket, by its owner
// The target host is checked against the server's certificate (an IP address against its IP
// entries) and sent as SNI for a name. The peer id of the last handshake is offered to the next
// connection, so that a server resumes its session; a reload of the environments drops it.
#pragma once

#include <stdint.h>

#include "agent/common/utility/stream/stream.h"
#include "agent/common/utility/unix/zyl_thread.h"
#include "agent/security/kpz_api.h"

typedef kpz_handle SslEnvironmentHandle;
typedef kpz_handle SslConnectionHandle;

// Guarded by ssl_handles_lock; NULL until set-up. current_env_handle is one of the other two.
extern SslEnvironmentHandle env_handle_fips;
extern SslEnvironmentHandle env_handle_not_fips;
extern SslEnvironmentHandle current_env_handle;
extern Rwl *ssl_handles_lock;
// The peer id the server presented last (a heap copy with a NUL after it), NULL when none.
extern char *peerId;
extern int peerIdLen;

// The implementation of an SSL Stream.
typedef struct SecureSocket {
  Stream *socket;                  // the plain socket Stream, not owned
  SslConnectionHandle connection;  // NULL until opened and after closing
  char *targetHost;                // owned copy: the host checked and named at the handshake
} SecureSocket;

// 0 or -1.
[[nodiscard]] int initSslHandlesLock(void);
void closeSslHandlesLock(void);

// Builds the environments (FIPS flag 1: the FIPS one only; 0: both) and selects the current
// one; 0 or -1.
[[nodiscard]] int setupSsl(const char *keyDbFile, const char *stashFile, int fips,
                           int useCertificate, const char *label);
// Rebuilds the existing environments and swaps them in; on failure the old ones stay. 0 or -1.
[[nodiscard]] int reloadSsl(const char *keyDbFile, const char *stashFile, int useCertificate,
                            const char *label);
// Closes both environments and drops the peer id; 0, or -1 when the lock cannot be taken.
int closeSsl(void);
// One environment; 0, or -1 (nothing left open).
[[nodiscard]] int initSslHandle(SslEnvironmentHandle *environment, const char *keyDbFile,
                                const char *stashFile, int fips, int useCertificate,
                                const char *label);
// A connection on the current environment and a copy of the cached peer id (NULL and 0 when
// none; free() it). Without a current environment: *connection NULL and 0. -1 on failure.
[[nodiscard]] int getNewSslConnectionHandle(SslConnectionHandle *connection, char **peerIdCopy,
                                            int *peerIdLength);
// Replaces the cached peer id; 0 or -1.
[[nodiscard]] int updatePeerId(const char *id, int length);

// An SSL Stream over the connected plain socket Stream, for targetHost; NULL when out of memory
// or without a target host. closeSecureSocketStream frees it (not the plain Stream).
Stream *newSecureSocketStream(Stream *socket, const char *targetHost);
void closeSecureSocketStream(Stream *stream);
// The slots: open 0, -11, or -12 for a refused peer; read the count, -6 at the end of the data,
// -10 on error; write the count or -10; close closes the connection only.
int32_t zyl_ssopen(void *secureSocket);
int32_t zyl_ssread(void *secureSocket, void *buffer, int32_t size, int32_t flags = 0);
int32_t zyl_sswrite(void *secureSocket, const void *data, int32_t length, int32_t flags = 0);
int32_t zyl_ssclose(void *secureSocket);

// The I/O callbacks of every environment: a receive waits at most the seconds of userData.
int receive_callback(int socket, void *buffer, int size, char *userData);
int send_callback(int socket, const void *buffer, int length);

namespace qor::security {
// The V3 cipher spec list without the null-encryption codes "00", "01" and "02", in order; false
// for a list of odd length.
bool withoutNullCipherSpecs(const char *specs, int length, char *out, int outSize);
// How peer and session ids are traced: their length and the start of their MD5.
void describeId(const char *id, int length, char *out, int outSize);
}  // namespace qor::security
