// URLs, proxies, the Host header value and the parsing of a redirection's Location.
#include "agent/net/http/url.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/utility/stream/socket_stream.h"
#include "agent/net/xvt_text.h"

namespace {

constexpr uint16_t kHttpDefaultPort = 80;
constexpr uint16_t kHttpsDefaultPort = 443;

void copyCut(char *out, size_t size, const char *text) {
  size_t n = text == nullptr ? 0 : strnlen(text, size - 1);
  if (n > 0) memcpy(out, text, n);
  out[n] = '\0';
}

// A decimal port from 1 to 65535, the whole text.
bool parsePort(const std::string &text, uint16_t *port) {
  int value;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 5 || stringToInt(text.c_str(), &value) != 1 || value < 1 || value > 65535)
    return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Whether the text holds a blank or a control character: a URL never does, and one that does
// would end the request line early or start a header line of its own.
bool hasBlankOrControl(const std::string &text) {
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f) return true;
  return false;
}

}  // namespace

Url *newUrl(int protocol, const char *host, uint16_t port, const char *uri) {
  Url *url = static_cast<Url *>(calloc(1, sizeof(Url)));
  if (url == nullptr) return nullptr;
  url->protocol = protocol;
  copyCut(url->host, sizeof url->host, host);
  url->port = port;
  copyCut(url->uri, sizeof url->uri, uri);
  return url;
}

Proxy *newProxy(const char *host, uint16_t port) {
  Proxy *proxy = static_cast<Proxy *>(calloc(1, sizeof(Proxy)));
  if (proxy == nullptr) return nullptr;
  copyCut(proxy->host, sizeof proxy->host, host);
  proxy->port = port;
  return proxy;
}

Url *copyUrl(const Url *url) {
  return url == nullptr ? nullptr : newUrl(url->protocol, url->host, url->port, url->uri);
}

Proxy *copyProxy(const Proxy *proxy) {
  return proxy == nullptr ? nullptr : newProxy(proxy->host, proxy->port);
}

int getHostHeaderValueByUrl(const Url *url, char *out, int size) {
  std::string value = out;
  bool v6 = isIpv6Literal(url->host) != 0;
  value += v6 ? "[" + std::string(url->host) + "]" : std::string(url->host);
  uint16_t standard = url->protocol == URL_HTTPS ? kHttpsDefaultPort : kHttpDefaultPort;
  if (url->port != standard) value += ":" + std::to_string(url->port);
  if (size <= 0 || value.size() > static_cast<size_t>(size) - 1) return -1;
  memcpy(out, value.c_str(), value.size() + 1);
  return 0;
}

Url *parseLocationUrl(const char *location) {
  std::string text = location;
  if (hasBlankOrControl(text)) return nullptr;
  size_t colon = text.find(':');
  if (colon == std::string::npos) return nullptr;
  std::string scheme = text.substr(0, colon);
  int protocol;
  uint16_t port;
  if (scheme.compare(0, 5, "https") == 0) {
    protocol = URL_HTTPS;
    port = kHttpsDefaultPort;
  } else if (scheme.compare(0, 4, "http") == 0) {
    protocol = URL_HTTP;
    port = kHttpDefaultPort;
  } else {
    return nullptr;
  }
  size_t slashes = text.find("//");
  if (slashes == std::string::npos) return nullptr;
  std::string rest = text.substr(slashes + 2);
  std::string host;
  size_t after;  // where the port or the path begins
  if (!rest.empty() && rest[0] == '[') {
    // Brackets hold an IPv6 address and nothing else: the host may later name a file.
    size_t close = rest.find(']');
    if (close == std::string::npos) return nullptr;
    host = rest.substr(1, close - 1);
    if (!isIpv6Literal(host.c_str())) return nullptr;
    after = close + 1;
  } else {
    // Only a ':' before the path introduces a port.
    after = rest.find_first_of(":/");
    if (after == std::string::npos) return nullptr;
    host = rest.substr(0, after);
  }
  size_t slash = rest.find('/', after);
  if (slash == std::string::npos) return nullptr;
  if (after < rest.size() && rest[after] == ':') {
    if (!parsePort(rest.substr(after + 1, slash - after - 1), &port)) return nullptr;
  } else if (slash != after) {
    return nullptr;  // something between the host and the path
  }
  std::string uri = rest.substr(slash);
  if (host.empty() || host.size() >= static_cast<size_t>(kUrlHostSize) ||
      uri.size() >= static_cast<size_t>(kUrlUriSize))
    return nullptr;
  return newUrl(protocol, host.c_str(), port, uri.c_str());
}
