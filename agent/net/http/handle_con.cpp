// Which byte stream carries an exchange: a socket to the server or the proxy, a TLS stream over
// it, or a TLS stream through the proxy's CONNECT tunnel.
#include "agent/net/http/handle_con.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/socket_stream.h"
#include "agent/net/http/http_connection.h"
#include "agent/net/services.h"
#include "agent/security/ssl_environment.h"

namespace {

Stream *socketTo(const char *host, uint16_t port, int timeout) {
  return newSocketStream(host, static_cast<int32_t>(strlen(host)), port, timeout);
}

// The TLS stream over a connected socket, for the URL's host: the name the server's
// certificate must carry, even when the socket leads to a proxy's tunnel. The handshake comes
// when the exchange opens the stream.
Stream *secureOver(Stream *socket, const Url *url, int *httpResult) {
  Stream *tls = newSecureSocketStream(socket, url->host);
  if (tls == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - no secure connection to %s: out of memory", url->host);
    *httpResult = HTTP_INTERNAL_ERROR;
  }
  return tls;
}

// The proxy's tunnel to the URL's host and port: the connected proxy socket, or NULL.
Stream *tunnelTo(HttpHandleCon *h, int *httpResult) {
  std::string host = isIpv6Literal(h->url->host) ? "[" + std::string(h->url->host) + "]"
                                                 : h->url->host;
  std::string target = host + ":" + std::to_string(h->url->port);
  if (target.size() > static_cast<size_t>(kUrlUriSize) - 1) {
    *httpResult = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  Url *tunnel = newUrl(URL_HTTP, h->proxy->host, h->proxy->port, target.c_str());
  if (tunnel == nullptr) {
    *httpResult = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  Stream *socket = nullptr;
  HttpUrlConnection *connect = newHttpUrlConnection(tunnel, nullptr, h->timeout, httpResult);
  HeaderData *hostHeader = nullptr;
  if (connect == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Http url connection failure, http message=%s",
              getHttpMessage(*httpResult));
  } else {
    char value[kHeaderValueSize] = "";
    if (setMethod(connect, HTTP_CONNECT) != 0 ||
        getHostHeaderValueByUrl(h->url, value, sizeof value) != 0 ||
        (hostHeader = newHeaderData("Host", value)) == nullptr) {
      *httpResult = HTTP_INTERNAL_ERROR;
    } else {
      setHostHeader(connect, hostHeader);
      socket = getTunneledStream(connect, httpResult);
      if (socket == nullptr)
        ZYL_ERROR(TRACE_NETWORK, "getTunneledStream failure, http message=%s",
                  getHttpMessage(*httpResult));
    }
  }
  freeHttpUrlConnection(connect);
  free(hostHeader);
  free(tunnel);
  return socket;
}

}  // namespace

HttpHandleCon *newHttpHandleCon(Url *url, Proxy *proxy, int timeout, int *httpResult) {
  HttpHandleCon *h = static_cast<HttpHandleCon *>(calloc(1, sizeof(HttpHandleCon)));
  if (h == nullptr) {
    *httpResult = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  h->url = url;
  h->proxy = proxy;
  h->timeout = timeout;
  *httpResult = HTTP_OK;
  if (url->protocol != URL_HTTPS) {
    // Connected when the exchange opens its stream.
    h->stream = proxy == nullptr ? socketTo(url->host, url->port, timeout)
                                 : socketTo(proxy->host, proxy->port, timeout);
    if (h->stream == nullptr) *httpResult = HTTP_INTERNAL_ERROR;
  } else if (proxy == nullptr) {
    h->socket = socketTo(url->host, url->port, timeout);
    if (h->socket == nullptr) {
      *httpResult = HTTP_INTERNAL_ERROR;
    } else if (h->socket->open(h->socket->impl) != 0) {
      *httpResult = HTTP_CONNECT_ERROR;
    } else {
      h->stream = secureOver(h->socket, url, httpResult);
      if (h->stream == nullptr) h->socket->close(h->socket->impl);
    }
  } else {
    h->socket = tunnelTo(h, httpResult);
    if (h->socket != nullptr) {
      h->stream = secureOver(h->socket, url, httpResult);
      if (h->stream == nullptr) h->socket->close(h->socket->impl);
    }
  }
  if (h->stream == nullptr) {
    closeSocketStream(h->socket);
    free(h);
    return nullptr;
  }
  return h;
}

void freeHttpHandleCon(HttpHandleCon *h) {
  if (h == nullptr) return;
  if (h->socket != nullptr) {
    // The TLS connection first (its close is a no-op once the exchange closed it), then the
    // socket under it.
    if (h->stream != nullptr) {
      h->stream->close(h->stream->impl);
      closeSecureSocketStream(h->stream);
    }
    h->socket->close(h->socket->impl);
    closeSocketStream(h->socket);
  } else {
    closeSocketStream(h->stream);
  }
  free(h);
}
