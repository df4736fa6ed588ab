// TCP socket Streams with time limits, the listening-socket unit, and the process-wide stop pipes
// whose closing ends every pending and later network wait at once.
#pragma once

#include <stdint.h>
#include <sys/socket.h>

#include "agent/common/utility/stream/stream.h"

typedef struct SocketStreamImpl {
  char *host;  // NULL for an accepted connection
  uint16_t port;
  int32_t timeout;  // seconds; 0: connect without limit, reads only poll, writes without limit
  int32_t descriptor;
} SocketStreamImpl;

typedef struct ServerSocketSet {
  uint16_t port;
  int32_t timeout;
  int32_t backlog;
  int32_t loopbackOnly;
  int32_t extra;
  int32_t descriptors[ZYL_MAX_LISTEN_SOCKETS];
  int32_t count;
  int32_t maxDescriptor;
} ServerSocketSet;

// Client side.
Stream *newSocketStream(const char *host, int32_t hostLength, uint16_t port, int32_t timeout);
Stream *newClientSocketStream(int32_t descriptor, int32_t timeout);
void closeSocketStream(Stream *stream);
int32_t zyl_sopen(void *impl);
int32_t zyl_sread(void *impl, void *buffer, int32_t size, int32_t flags = 0);
int32_t zyl_swrite(void *impl, const void *data, int32_t length, int32_t flags = 0);
int32_t zyl_sclose(void *impl);
int connect_non_blocking(int descriptor, const struct sockaddr *address, socklen_t length,
                         int32_t timeout);
int receive_non_blocking(int descriptor, void *buffer, int size, int flags, int32_t timeout);
int isIpv6Literal(const char *text);
int isIpv4Literal(const char *text);

// The client stop pipe.
int initSocketIF(void);
int stopSocketIF(void);
int closeSocketIF(void);

// Server side, with its own stop pipe.
int initServerSocketIF(void);
int stopServerSocketIF(void);
int closeServerSocketIF(void);
ServerSocketSet *newServerSocketStream(uint16_t port, int32_t timeout, int32_t backlog,
                                       int32_t loopbackOnly, int32_t extra);
int server_socket_open(ServerSocketSet *set);
int server_socket_accept(ServerSocketSet *set, Stream **accepted);
void server_socket_close(ServerSocketSet *set);
void closeServerSocketStream(ServerSocketSet *set);
