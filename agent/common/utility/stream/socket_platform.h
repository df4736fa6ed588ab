// Socket settings that differ between the platform the agent was made for and this one.
#pragma once

namespace socket_platform {

// Prepares a listening socket of the family before it is bound: an IPv6 listener takes IPv6
// only, so that the IPv4 listener on the same port can be bound beside it. 0, or -1 (errno).
int prepareListener(int descriptor, int family);

}  // namespace socket_platform
