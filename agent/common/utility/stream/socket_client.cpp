// Client TCP socket Streams: resolution, connection over every address with a time limit, and
// reads and writes that end at their time limit or at the stop request.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/socket_platform.h"
#include "agent/common/utility/stream/socket_stream.h"
#include "agent/common/utility/stream/socket_wait.h"
#include "agent/common/utility/stream/stream_util.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

namespace {

SocketStreamImpl *socketImpl(void *impl) { return static_cast<SocketStreamImpl *>(impl); }

// The pattern that makeSocketStream copies into each new Stream before it sets impl. The last slot
// stays null, so the owner calls closeSocketStream directly.
const Stream kSocketSlots{nullptr, zyl_sopen, zyl_sread, zyl_swrite, zyl_sclose, nullptr};

// Takes ownership of host only on success. On null the caller still owns the text, which is why
// newSocketStream frees its copy then.
Stream *makeSocketStream(char *host, uint16_t port, int32_t timeout, int32_t descriptor) {
  Stream *stream = new (std::nothrow) Stream(kSocketSlots);
  SocketStreamImpl *s = new (std::nothrow) SocketStreamImpl();
  if (stream == nullptr || s == nullptr) {
    delete stream;
    delete s;
    return nullptr;
  }
  *s = SocketStreamImpl{host, port, timeout, descriptor};
  stream->impl = s;
  return stream;
}

const char *familyName(int family) { return family == AF_INET ? "IPv4" : "IPv6"; }

// Resolver hints for a host: a literal is taken numerically in its own family only.
addrinfo hintsFor(const char *host) {
  addrinfo hints{};
  // Without a socket type the resolver could list the same address several times, once for each
  // type.
  hints.ai_socktype = SOCK_STREAM;
  if (isIpv4Literal(host)) {
    ZYL_TRACE_MAX(TRACE_NETWORK, "The string %s is an IPV4 literal", host);
    hints.ai_family = AF_INET;
    // Keeps the resolver from asking the DNS for a text that is already an address.
    hints.ai_flags = AI_NUMERICHOST;
  } else if (isIpv6Literal(host)) {
    ZYL_TRACE_MAX(TRACE_NETWORK, "The string %s is an IPV6 literal", host);
    hints.ai_family = AF_INET6;
    hints.ai_flags = AI_NUMERICHOST;
  } else {
    ZYL_TRACE_MAX(TRACE_NETWORK, "The string %s is not an ip literal, looking up the DNS...", host);
    // A name may resolve to addresses of both families, and zyl_sopen tries them in the order of
    // the list.
    hints.ai_family = AF_UNSPEC;
  }
  return hints;
}

int restoreFlags(int descriptor, int flags) { return os().fcntl(descriptor, F_SETFL, flags); }

// What connect_non_blocking makes of the socket's pending error once the wait has ended.
int judgePendingError(int descriptor, int flags) {
  int pending = 0;
  socklen_t length = sizeof pending;
  // Readiness only says that the attempt is over, and a refused connection becomes ready too.
  // SO_ERROR holds the outcome: 0 for connected, otherwise the errno value of the failure.
  if (os().getSocketOption(descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "connect_non_blocking(): getsockopt failure, errno=%d", errno);
    return -1;
  }
  restoreFlags(descriptor, flags);
  if (pending == 0) return 0;
  ZYL_ERROR(TRACE_NETWORK,
            "connect_non_blocking(): getsockopt return a socket error status code=(%d)", pending);
  // An unreachable host is a failed attempt like any other, so that the next address is tried.
  if (pending == EHOSTUNREACH)
    ZYL_ERROR(TRACE_NETWORK,
              "connect_non_blocking(): Network problem: host unreached, e.g. probably by firewall "
              "setting, error code=(%d).",
              pending);
  return -1;
}

// How a connect or receive wait reports its failures.
struct WaitTexts {
  const char *failed;  // with errno
  // Used as the format itself with no arguments, so it must not contain a conversion.
  const char *timedOut;
};
const WaitTexts kConnectWait{"connect_non_blocking(): select failure, errno=(%d)",
                             "connect_non_blocking(): select returned 0, the timeout expired"};
const WaitTexts kReceiveWait{"select internal ERROR, errno=(%d)", "ERROR: read time out expired"};

// Waits on the descriptor and the client stop pipe; true when the descriptor is ready.
bool waitReported(pollfd &fd, int timeoutMs, const WaitTexts &texts) {
  switch (socket_wait::wait(&fd, 1, socket_wait::CLIENT, timeoutMs)) {
    case socket_wait::FAILED:
      ZYL_ERROR(TRACE_NETWORK, texts.failed, errno);
      return false;
    case socket_wait::TIMED_OUT:
      ZYL_ERROR(TRACE_NETWORK, texts.timedOut);
      return false;
    // A stop request is an expected end, so it is traced and not logged as an error, but the
    // caller still gets false and gives up.
    case socket_wait::STOPPED:
      ZYL_TRACE_MAX(TRACE_NETWORK, "agent is stopping");
      return false;
    case socket_wait::READY:
      break;
  }
  return true;
}

}  // namespace

// inet_pton returns 1 only for a complete, valid address. Null gives 0, and an address with a zone
// suffix is not recognised, so hintsFor treats it as a name.
int isIpv6Literal(const char *text) {
  in6_addr address;
  return text != nullptr && inet_pton(AF_INET6, text, &address) == 1 ? 1 : 0;
}

int isIpv4Literal(const char *text) {
  in_addr address;
  return text != nullptr && inet_pton(AF_INET, text, &address) == 1 ? 1 : 0;
}

Stream *newSocketStream(const char *host, int32_t hostLength, uint16_t port, int32_t timeout) {
  if (host == nullptr) return nullptr;
  char *copy = stream_util::copyText(host, hostLength);
  if (copy == nullptr) return nullptr;
  // The descriptor stays -1 until zyl_sopen has connected.
  Stream *stream = makeSocketStream(copy, port, timeout, -1);
  if (stream == nullptr) free(copy);
  return stream;
}

// Wraps a descriptor that is already connected. There is no host, so zyl_sopen refuses such a
// stream, while reading, writing and closing work on the given descriptor.
Stream *newClientSocketStream(int32_t descriptor, int32_t timeout) {
  return makeSocketStream(nullptr, 0, timeout, descriptor);
}

// Frees memory only. The descriptor is not closed here, so zyl_sclose has to run first.
void closeSocketStream(Stream *stream) {
  if (stream == nullptr) return;
  SocketStreamImpl *s = socketImpl(stream->impl);
  if (s != nullptr) free(s->host);
  delete s;
  delete stream;
}

// Starts the connection in non-blocking mode, waits for its end within the time limit and then
// reads the outcome from the socket. On 0 the earlier flags have been set again. On -1 the
// descriptor is still open, possibly still non-blocking, and belongs to the caller; zyl_sopen
// closes it.
int connect_non_blocking(int descriptor, const struct sockaddr *address, socklen_t length,
                         int32_t timeout) {
  int flags = os().fcntl(descriptor, F_GETFL);
  if (flags < 0 || os().fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
    ZYL_ERROR(TRACE_NETWORK, "connect_non_blocking(): fcntl failure");
    return -1;
  }
  // The connection can be complete at once, for instance to a local peer, and then there is
  // nothing to wait for.
  if (os().connect(descriptor, address, length) == 0) {
    restoreFlags(descriptor, flags);
    return 0;
  }
  // After EINTR the connection goes on in the background just as with EINPROGRESS, so both lead to
  // the wait. A second connect call would only report that an attempt is already running.
  if (errno != EINPROGRESS && errno != EINTR) {
    ZYL_ERROR(TRACE_NETWORK, "connect_non_blocking(): connect failure, errno=(%d)", errno);
    return -1;
  }
  pollfd fd{descriptor, POLLIN | POLLOUT, 0};
  if (!waitReported(fd, socket_wait::limitMs(timeout, true), kConnectWait)) return -1;
  if (fd.revents == 0) {
    ZYL_ERROR(TRACE_NETWORK, "connect_non_blocking(): select failure");
    return -1;
  }
  return judgePendingError(descriptor, flags);
}

// Data that is already there is taken without a wait; a stop request still wins over it.
int receive_non_blocking(int descriptor, void *buffer, int size, int, int32_t timeout) {
  // A negative size would turn into a huge length when converted to size_t.
  size_t length = size > 0 ? static_cast<size_t>(size) : 0;
  for (;;) {
    // Checked on each pass, so also after a wait and before the next receive.
    if (socket_wait::stopRequested(socket_wait::CLIENT)) {
      ZYL_TRACE_MAX(TRACE_NETWORK, "agent is stopping");
      return -1;
    }
    ssize_t n;
    do {
      // MSG_DONTWAIT makes this single call non-blocking. It is needed because
      // connect_non_blocking has put the socket back into its earlier mode, in which recv could
      // block past the time limit and the stop request.
      n = os().recv(descriptor, buffer, length, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fd{descriptor, POLLIN, 0};
      if (!waitReported(fd, socket_wait::limitMs(timeout, false), kReceiveWait)) return -1;
      // Readiness does not guarantee data, so the receive is tried again. If it still finds
      // nothing, the next wait starts with the full time limit.
      continue;
    }
    if (n < 0) {
      ZYL_ERROR(TRACE_NETWORK, "ERROR: recv() failure");
      return -1;
    }
    if (n == 0) ZYL_TRACE_MAX(TRACE_NETWORK, "recv function returned 0, stream ended");
    // 0 means that the peer has ended the stream, and failures are -1; zyl_sread maps both to
    // stream codes.
    return static_cast<int>(n);
  }
}

// Tries the resolved addresses in order and keeps the first that connects. With two addresses
// where the first refuses, its socket is closed, the descriptor goes back to -1, the second
// connects and the loop ends with its descriptor kept.
int32_t zyl_sopen(void *impl) {
  SocketStreamImpl *s = socketImpl(impl);
  ZYL_TRACE_MAX(TRACE_NETWORK, "Opening socket towards %s using timeout of %u seconds",
                s->host != nullptr ? s->host : "", s->timeout);
  if (s->host == nullptr) return ZYL_STREAM_IO_ERROR;
  addrinfo hints = hintsFor(s->host);
  char service[ZYL_NI_SERV_SIZE];
  // The resolver takes the port as text, so port 8080 becomes "8080"; a 16-bit port has at most
  // five digits.
  snprintf(service, sizeof service, "%u", static_cast<unsigned>(s->port));
  addrinfo *list = nullptr;
  if (os().resolve(s->host, service, &hints, &list) != 0) {
    ZYL_ERROR(TRACE_NETWORK,
              "An error occured while getting address info. This could indicate that you have "
              "invalid server address in your qoragent.ini file (ip: %s, port:%s).",
              s->host, service);
    return ZYL_STREAM_IO_ERROR;
  }
  for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
    char host[ZYL_NI_HOST_SIZE], port[ZYL_NI_SERV_SIZE];
    // The numeric flags avoid a reverse lookup for text that is only traced. A failure here still
    // ends the whole open, without trying the remaining addresses.
    if (os().nameInfo(a->ai_addr, a->ai_addrlen, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      ZYL_ERROR(TRACE_NETWORK, "Getnameinfo failed");
      os().freeResolved(list);
      return ZYL_STREAM_IO_ERROR;
    }
    ZYL_TRACE_MAX(TRACE_NETWORK, "Connecting to [%s]:%s using %s protocol ...", host, port,
                  familyName(a->ai_family));
    s->descriptor = os().socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s->descriptor < 0) {
      ZYL_ERROR(TRACE_NETWORK, "socket() failure");
      s->descriptor = -1;
      continue;
    }
    if (connect_non_blocking(s->descriptor, a->ai_addr, a->ai_addrlen, s->timeout) == 0) break;
    ZYL_ERROR(TRACE_NETWORK, "connect_non_blocking() failure");
    // Besides closing the socket this sets the descriptor to -1, on which the check after the loop
    // relies.
    zyl_sclose(s);
  }
  // Only now may the list go, since each attempt reads its address from it.
  os().freeResolved(list);
  // -1 here means that no address could be connected, or that the list was empty.
  if (s->descriptor == -1) return ZYL_STREAM_IO_ERROR;
  ZYL_TRACE_MAX(TRACE_NETWORK, "zyl_open(): exit");
  return 0;
}

int32_t zyl_sread(void *impl, void *buffer, int32_t size, int32_t) {
  SocketStreamImpl *s = socketImpl(impl);
  if (size <= 0) return 0;  // an empty receive would read as the peer's end
  int n = receive_non_blocking(s->descriptor, buffer, size, 0, s->timeout);
  if (n < 0) {
    ZYL_ERROR(TRACE_NETWORK,
              "zyl_sread() - ERROR: receive_non_blocking() failure or timeout expired ");
    return ZYL_STREAM_IO_ERROR;
  }
  return n == 0 ? ZYL_STREAM_END : n;
}

// Sends every byte: whenever the socket takes no more, waits for room together with the stop
// pipe and the stream's time limit.
int32_t zyl_swrite(void *impl, const void *data, int32_t length, int32_t) {
  SocketStreamImpl *s = socketImpl(impl);
  const char *bytes = static_cast<const char *>(data);
  int32_t sent = 0;
  // A length of 0 sends nothing and returns 0, as when flushBufferedStream is called on an empty
  // buffer.
  while (sent < length) {
    if (socket_wait::stopRequested(socket_wait::CLIENT)) {
      ZYL_TRACE_MAX(TRACE_NETWORK, "agent is stopping");
      return ZYL_STREAM_IO_ERROR;
    }
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise SIGPIPE
    // would by default end the process.
    ssize_t n = os().send(s->descriptor, bytes + sent, static_cast<size_t>(length - sent),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // The socket may take only a part: of 1000 bytes it may take 600, and the next pass sends
      // the 400 from offset 600.
      sent += static_cast<int32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fd{s->descriptor, POLLOUT, 0};
      // The limit applies to each wait and not to the whole transfer, so a slow peer that keeps
      // taking data can make the call last longer.
      socket_wait::Result r =
          socket_wait::wait(&fd, 1, socket_wait::CLIENT, socket_wait::limitMs(s->timeout, true));
      if (r == socket_wait::READY) continue;
      if (r == socket_wait::STOPPED)
        ZYL_TRACE_MAX(TRACE_NETWORK, "agent is stopping");
      else if (r == socket_wait::TIMED_OUT)
        ZYL_ERROR(TRACE_NETWORK, "zyl_swrite() - ERROR: send time out expired");
      else
        ZYL_ERROR(TRACE_NETWORK, "zyl_swrite() - ERROR: wait for send failed, errno=(%d)", errno);
      // Earlier passes may already have sent some bytes, and the error code does not tell how
      // many. The caller cannot resume from a known position.
      return ZYL_STREAM_IO_ERROR;
    }
    ZYL_ERROR(TRACE_NETWORK, "zyl_swrite() - ERROR: send failure");
    return ZYL_STREAM_IO_ERROR;
  }
  return sent;
}

int32_t zyl_sclose(void *impl) {
  SocketStreamImpl *s = socketImpl(impl);
  // Makes a repeated close harmless, and also a close after a failed open.
  if (s->descriptor < 0) return 0;
  int rc = os().close(s->descriptor);
  s->descriptor = -1;
  return rc;
}
