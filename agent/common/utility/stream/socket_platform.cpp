// Socket settings that differ between the platform the agent was made for and this one.
#include "agent/common/utility/stream/socket_platform.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "agent/common/utility/unix/system.h"

using qor::sys::os;

namespace socket_platform {

int prepareListener(int descriptor, int family) {
  if (family != AF_INET6) return 0;
  int on = 1;
  return os().setSocketOption(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
}

}  // namespace socket_platform
