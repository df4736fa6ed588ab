// The listening-socket unit: listeners on every local address of a port, and accepts that end at
// the server stop request.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/socket_platform.h"
#include "agent/common/utility/stream/socket_stream.h"
#include "agent/common/utility/stream/socket_wait.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

namespace {

// Opens TCP listeners for a port on IPv4 and IPv6 and hands out accepted connections as Streams.
// One ServerSocketSet carries the state: it is created first, then opened, accepted from
// repeatedly, closed, and freed last. Slots 0 to count - 1 hold listening descriptors; a socket
// that fails part-way is closed and its slot goes back to -1 without count moving. Accepting waits
// on these descriptors together with the server unit's stop pipe, so a stop request ends a wait
// that has no time limit.
const char *familyName(int family) { return family == AF_INET ? "IPv4" : "IPv6"; }

// The loopback address of the address's family, keeping its port.
void makeLoopback(sockaddr *address) {
  // Only the address field is overwritten, so the port and the length given to bind still fit.
  // Every family but AF_INET6 is treated as IPv4.
  if (address->sa_family == AF_INET6)
    reinterpret_cast<sockaddr_in6 *>(address)->sin6_addr = in6addr_loopback;
  else
    reinterpret_cast<sockaddr_in *>(address)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

// Works on the slot at count, which is not yet counted as listening, so the next address tried
// reuses it.
void dropSlot(ServerSocketSet *set) {
  os().close(set->descriptors[set->count]);
  set->descriptors[set->count] = -1;
}

// One listening socket for the address in the next free slot; true when it listens.
bool listenOn(ServerSocketSet *set, addrinfo *a) {
  char host[ZYL_NI_HOST_SIZE], port[ZYL_NI_SERV_SIZE];
  int rc = os().nameInfo(a->ai_addr, a->ai_addrlen, host, sizeof host, port, sizeof port,
                         NI_NUMERICHOST | NI_NUMERICSERV);
  if (rc != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Getnameinfo failed; tcpiperrno=(%d), rc = (%d)", errno, rc);
    return false;
  }
  ZYL_TRACE_MAX(TRACE_NETWORK,
                "Creating a listening socket for the address [%s]:%s using %s protocol ...", host,
                port, familyName(a->ai_family));
  int fd = os().socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
  // The descriptor is stored before count grows, so that dropSlot can find it if a later step
  // fails.
  set->descriptors[set->count] = fd < 0 ? -1 : fd;
  if (fd < 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error creating socket, tcpiperrno=%d", errno);
    return false;
  }
  int on = 1;
  // Both options must be set before bind, because they decide whether the address can be bound at
  // all.
  if (os().setSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      socket_platform::prepareListener(fd, a->ai_family) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "Failed to set options on socket,rc=%d", errno);
    dropSlot(set);
    return false;
  }
  // The resolved list holds wildcard addresses, so the restriction to loopback is made here, after
  // the trace above has shown the original address.
  if (set->loopbackOnly) makeLoopback(a->ai_addr);
  if (os().bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
    ZYL_TRACE_MID(TRACE_NETWORK, "Error doing binding, tcpiperrno=%d", errno);
    dropSlot(set);
    return false;
  }
  if (os().listen(fd, set->backlog) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error doing listen,rc=%d", errno);
    dropSlot(set);
    return false;
  }
  if (fd > set->maxDescriptor) set->maxDescriptor = fd;
  // Only now does the slot count as listening and become visible to server_socket_accept.
  set->count++;
  ZYL_TRACE_MAX(TRACE_NETWORK, "Listening socket succesfully created!!");
  return true;
}

}  // namespace

ServerSocketSet *newServerSocketStream(uint16_t port, int32_t timeout, int32_t backlog,
                                       int32_t loopbackOnly, int32_t extra) {
  ServerSocketSet *set = new (std::nothrow) ServerSocketSet();
  if (set == nullptr) return nullptr;
  set->port = port;
  set->timeout = timeout;
  set->backlog = backlog;
  set->loopbackOnly = loopbackOnly;
  set->extra = extra;
  // -1 marks a free slot; 0 would be a valid descriptor and server_socket_close would close it.
  for (int32_t &d : set->descriptors) d = -1;
  set->count = 0;
  set->maxDescriptor = -1;
  return set;
}

// Frees the record only; server_socket_close has to run before it, or the descriptors stay open.
void closeServerSocketStream(ServerSocketSet *set) { delete set; }

int server_socket_open(ServerSocketSet *set) {
  char service[ZYL_NI_SERV_SIZE];
  snprintf(service, sizeof service, "%u", static_cast<unsigned>(set->port));
  addrinfo hints{};
  // With no host name, AI_PASSIVE makes the resolver return wildcard addresses suitable for bind.
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (os().resolve(nullptr, service, &hints, &list) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error getting addressinfo");
    return -1;
  }
  // The result of a single address is ignored: a host without IPv6 still gets its IPv4 listener,
  // and opening fails only when no slot was filled.
  for (addrinfo *a = list; a != nullptr && set->count < ZYL_MAX_LISTEN_SOCKETS; a = a->ai_next)
    listenOn(set, a);
  os().freeResolved(list);
  if (set->count == 0) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot create listen socket with any protocol");
    return -1;
  }
  ZYL_TRACE_MAX(TRACE_NETWORK, "Total number of listening socket succesfully created=%d",
                set->count);
  return 0;
}

// Returns 2 with a new Stream in accepted, 1 at a stop request, or -1 on failure; accepted is
// written only in the first case.
int server_socket_accept(ServerSocketSet *set, Stream **accepted) {
  return qor::guarded(-1, [&]() -> int {
    std::vector<pollfd> fds;
    for (int32_t i = 0; i < set->count; ++i) fds.push_back(pollfd{set->descriptors[i], POLLIN, 0});
    socket_wait::Result r =
        socket_wait::wait(fds.data(), static_cast<int>(fds.size()), socket_wait::SERVER, -1);
    if (r == socket_wait::FAILED) {
      ZYL_ERROR(TRACE_NETWORK, "select failure, errno=(%d)", errno);
      return -1;
    }
    int ready = 0;
    for (const pollfd &p : fds) ready += p.revents != 0;
    // On a stop, wait leaves revents untouched, so ready is 0 and the trace shows 1, standing for
    // the stop pipe.
    ZYL_TRACE_MAX(TRACE_NETWORK, "select returned (%d)",
                  r == socket_wait::STOPPED ? ready + 1 : ready);
    if (r == socket_wait::STOPPED) {
      ZYL_TRACE_MAX(TRACE_NETWORK, "agent is stopping");
      return 1;
    }
    const pollfd *listener = nullptr;
    // Takes the first readable listener in slot order. Connections pending on the others stay
    // queued, and poll reports them again at the next call.
    for (const pollfd &p : fds)
      if (p.revents & POLLIN) {
        listener = &p;
        break;
      }
    // Poll can also wake for an error or hang-up without POLLIN, and then there is nothing to
    // accept.
    if (listener == nullptr) return -1;
    ZYL_TRACE_MID(TRACE_NETWORK, "It is an accept event");
    sockaddr_storage peer;
    socklen_t length = sizeof peer;
    int fd = os().accept(listener->fd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      ZYL_ERROR(TRACE_NETWORK, "accept() failed: %d", errno);
      return -1;
    }
    char host[ZYL_NI_HOST_SIZE];
    int rc = os().nameInfo(reinterpret_cast<sockaddr *>(&peer), length, host, sizeof host, nullptr,
                           0, NI_NUMERICHOST);
    if (rc != 0) {
      ZYL_ERROR(TRACE_NETWORK, "getnameinfo() failed: %d", rc);
      os().close(fd);
      return -1;
    }
    ZYL_TRACE_MID(TRACE_NETWORK, "Accepted client from %s", host);
    // Until this succeeds the descriptor belongs to this function, so each failure path after
    // accept closes it.
    Stream *stream = newClientSocketStream(fd, set->timeout);
    if (stream == nullptr) {
      ZYL_ERROR(TRACE_NETWORK, "newClientSocketStream() failed");
      os().close(fd);
      return -1;
    }
    *accepted = stream;
    return 2;
  });
}

void server_socket_close(ServerSocketSet *set) {
  // Goes through every slot, not just the first count, and marks each as free, so a second call
  // finds nothing to close.
  for (int32_t &d : set->descriptors) {
    if (d < 0) continue;
    os().shutdown(d, SHUT_RDWR);
    os().close(d);
    d = -1;
  }
  set->count = 0;
  set->maxDescriptor = -1;
}
