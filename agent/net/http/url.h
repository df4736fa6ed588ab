// The HTTP client's address records: a URL (protocol, host, port, path) and a proxy.
#pragma once

#include <stdint.h>

#include "agent/net/net_limits.h"

enum { URL_HTTP = 0, URL_HTTPS = 1 };

typedef struct Url {
  int protocol;  // URL_HTTP or URL_HTTPS (index of protocolNames)
  char host[kUrlHostSize];  // an IPv6 literal without brackets
  uint16_t port;
  char uri[kUrlUriSize];  // path; for a tunnel request the target host ':' port
} Url;

typedef struct Proxy {
  char host[kUrlHostSize];
  uint16_t port;
} Proxy;

// Records with copies of the texts cut to their fields; NULL when memory runs out. Freed with
// free().
Url *newUrl(int protocol, const char *host, uint16_t port, const char *uri);
Proxy *newProxy(const char *host, uint16_t port);
Url *copyUrl(const Url *url);
Proxy *copyProxy(const Proxy *proxy);

// The Host header value, appended to out (empty on entry): the host, in brackets when it is an
// IPv6 literal, and ":" port unless the port is the protocol's default. 0, or -1 when it would
// not fit in size bytes.
int getHostHeaderValueByUrl(const Url *url, char *out, int size);

// The URL of a Location value "http[s]://host[:port]/path" (host "[v6]" allowed): a new Url, or
// NULL for another scheme, a missing path, brackets without ']' or around no IPv6 address, a port
// that is not a number from 1 to 65535, an empty host, a blank or control character anywhere, or
// a host or path that would not fit their fields.
Url *parseLocationUrl(const char *location);
