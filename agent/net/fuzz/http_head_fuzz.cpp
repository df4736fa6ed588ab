// Fuzz target: an HTTP response head as the client reads it (status line, header lines), the
// Location of a redirection made into a URL, and the Host value of that URL. Whatever the bytes,
// the head's records stay within their fields and a URL from a Location is a whole one that
// can go out in a request line.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/net/http/http_connection.h"
#include "agent/net/services.h"
#include "agent/net/tests/net_test_support.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// A text that can stand in a request line as one word: no blank, no control character.
bool oneWord(const char *text) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p)
    if (*p <= ' ' || *p == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor::test::FakeStream fake;
  qor::test::feed(fake, std::string(reinterpret_cast<const char *>(data), size), 1 + size % 5);
  Url *url = newUrl(size % 2 ? URL_HTTPS : URL_HTTP, "srv", 443, "/");
  HttpHandleCon handle{};
  handle.url = url;
  HttpUrlConnection c{};
  c.handle = &handle;
  int http = -1;
  int rc = readHttpResponse(fake.stream(), &c, &http);
  check(rc == 0 || rc == -1);
  check(c.responseCount <= kResponseHeadersMax);
  check(strlen(c.version) < sizeof c.version && strlen(c.reason) < sizeof c.reason);
  for (int i = 0; i < c.responseCount; ++i) {
    const HeaderData *h = c.responseHeaders[i];
    check(strlen(h->name) < sizeof h->name && strlen(h->value) < sizeof h->value);
  }
  if (rc == 0) {
    check(http == HTTP_OK || http == HTTP_REDIRECTION);
    Url *target = getRedirectionURL(&c);
    if (target != nullptr) {
      check(target->uri[0] == '/' && target->host[0] != '\0' && target->port != 0);
      // The host may name a downloaded file: it never holds a '/'.
      check(oneWord(target->uri) && oneWord(target->host) && strchr(target->host, '/') == nullptr);
      check(!(url->protocol == URL_HTTPS && target->protocol == URL_HTTP));
      char host[kHeaderValueSize * 8] = "";
      check(getHostHeaderValueByUrl(target, host, sizeof host) == 0);
      free(target);
    }
  }
  for (int i = 0; i < c.responseCount; ++i) {
    Url *any = parseLocationUrl(c.responseHeaders[i]->value);
    free(any);
    free(c.responseHeaders[i]);
  }
  free(url);
  return 0;
}
