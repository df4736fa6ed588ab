// Socket settings that differ between the platform the agent was made for and this one, and the
// name resolver that client sockets use.
#include "agent/common/utility/stream/socket_platform.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace socket_platform {

namespace {
const Resolver kSystemResolver{getaddrinfo, freeaddrinfo};
Resolver g_resolver = kSystemResolver;
}  // namespace

int prepareListener(int descriptor, int family) {
  if (family != AF_INET6) return 0;
  int on = 1;
  return setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
}

Resolver setResolver(const Resolver *resolver) {
  Resolver previous = g_resolver;
  g_resolver = resolver != nullptr ? *resolver : kSystemResolver;
  return previous;
}

const Resolver &resolver() { return g_resolver; }

}  // namespace socket_platform
