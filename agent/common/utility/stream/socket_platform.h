// Socket settings that differ between the platform the agent was made for and this one, and the
// name resolver that client sockets use.
#pragma once

#include <netdb.h>

namespace socket_platform {

// Prepares a listening socket of the family before it is bound: an IPv6 listener takes IPv6
// only, so that the IPv4 listener on the same port can be bound beside it. 0, or -1 (errno).
int prepareListener(int descriptor, int family);

// The resolver of client connections: getaddrinfo and freeaddrinfo unless a test put its own.
struct Resolver {
  int (*resolve)(const char *host, const char *service, const addrinfo *hints, addrinfo **list);
  void (*release)(addrinfo *list);
};

// Installs a resolver (NULL: the system's) and returns the one that was in place.
Resolver setResolver(const Resolver *resolver);
const Resolver &resolver();

}  // namespace socket_platform
