// The network side of one HTTP connection: the byte stream that carries the exchange, chosen by
// the URL's protocol and the proxy: plain, TLS, through a proxy, or TLS through a CONNECT tunnel.
#pragma once

#include <stdint.h>

#include "agent/common/utility/stream/stream.h"
#include "agent/net/http/url.h"

typedef struct HttpHandleCon {
  Url *url;      // borrowed
  Proxy *proxy;  // borrowed, or NULL
  int timeout;   // seconds, for the socket Stream
  Stream *stream;  // what carries the exchange; owned
  Stream *socket;  // the socket (or the proxy's tunnel) under a TLS stream, NULL for plain; owned
} HttpHandleCon;

// The handle, or NULL with *httpResult (2 memory or an over-long tunnel target, 3 the TLS target
// or the tunnel cannot be reached, or the CONNECT exchange's result). For HTTPS the socket is
// connected here; the TLS handshake, for the URL's host, comes when the exchange opens the stream
// (a refused server is then a connection failure).
HttpHandleCon *newHttpHandleCon(Url *url, Proxy *proxy, int timeout, int *httpResult);
void freeHttpHandleCon(HttpHandleCon *handle);
