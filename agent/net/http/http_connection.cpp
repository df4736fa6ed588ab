// HTTP/1.0 exchanges of the agent. Every exchange has its own connection and asks the server to
// close it.
//
// Request:  METHOD SP target SP "HTTP/1.0" CRLF, the Host header, the request headers in order,
//           for POST "Content-Length: n", an empty line, the body.
// Response: version SP status SP reason CRLF, at most 20 header lines "name: value", an empty
//           line, the body (cut at its Content-Length when there is one).
#include "agent/net/http/http_connection.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/socket_stream.h"
#include "agent/net/http/http_body.h"
#include "agent/net/services.h"
#include "agent/net/xvt_text.h"

HeaderData userAgentHeader = {"User-Agent", "QOR Agent http/lib1.0", 0};
HeaderData connectionHeader = {"Connection", "close", 0};
HeaderData pragmaHeader = {"Pragma", "no-cache", 0};
HeaderData cacheControlHeader = {"Cache-Control", "no-cache", 0};
HeaderData acceptCharset = {"Accept-Charset", "UTF-8", 0};
HeaderData contentType = {"Content-Type", "text/plain", 0};
// The boundary here repeats kMultipartBoundary. Both must change together, or the receiver looks
// for a separator that the body does not contain.
HeaderData contentTypeMultipart = {
    "Content-Type", "multipart/mixed; boundary=---------------------------7d732c1530bd4", 0};
HeaderData subjectType = {"SubjectType", "ZYLAgent", 0};
HeaderData xvtVersion = {"XVTVersion", "7.2.2", 0};

const char kMultipartBoundary[] = "---------------------------7d732c1530bd4";
// Indexed by the method number, so the order must match HTTP_GET, HTTP_POST and HTTP_CONNECT.
const char *const httpMethods[3] = {"GET", "POST", "CONNECT"};

namespace {

constexpr char kHttpVersion[] = "HTTP/1.0";
constexpr char kContentLength[] = "Content-Length";
constexpr char kLocation[] = "Location";
constexpr char kTransferEncoding[] = "Transfer-Encoding";
constexpr char kIdentity[] = "identity";

// Copies at most size - 1 bytes and always terminates the result. The size must be at least 1,
// since size - 1 is unsigned. With size 64 and length 70, 63 bytes are kept and truncated becomes
// 1.
void copyCut(char *out, size_t size, const char *text, size_t length, int *truncated = nullptr) {
  size_t n = length < size - 1 ? length : size - 1;
  memcpy(out, text, n);
  out[n] = '\0';
  if (truncated != nullptr) *truncated = n < length;
}

int32_t writeText(Stream *stream, const std::string &text) {
  int32_t n = stream->write(stream->impl, text.data(), static_cast<int32_t>(text.size()), 0);
  // A short write counts as a failure; the rest is not sent in a second attempt.
  return n == static_cast<int32_t>(text.size()) ? 0 : -1;
}

// The read slot of the Stream handed to the caller: the response body, and no byte beyond its
// Content-Length. A body that ends early, or that already holds bytes beyond its length, fails
// with an I/O error. At its length the body ends without waiting for the peer to close: one that
// keeps the connection open would otherwise hold the call until the socket's time limit.
int32_t readBody(void *impl, void *buffer, int32_t size, int32_t) {
  HttpBodyReader *r = static_cast<HttpBodyReader *>(impl);
  // The end and every failure are remembered, so a later call repeats the same answer without
  // touching the buffer again.
  if (r->status != 0) return r->status;
  if (r->remaining == 0) {
    const BufferedStream *b = r->buffered;
    if (b->cur < b->data + b->stored) {
      ZYL_ERROR(TRACE_NETWORK, "ERROR - the response goes on after its Content-Length");
      return r->status = ZYL_STREAM_IO_ERROR;
    }
    return r->status = ZYL_STREAM_END;
  }
  // With 10 bytes due and a 4096-byte request, only 10 are read. The cast cannot lose bits because
  // remaining is below size here. A remaining of -1 skips the cut, and the body then runs until
  // the peer closes.
  if (r->remaining > 0 && size > r->remaining) size = static_cast<int32_t>(r->remaining);
  int32_t n = readBufferStr(r->buffered, buffer, size);
  if (n > 0) {
    if (r->remaining > 0) r->remaining -= n;
    return n;
  }
  // Without a Content-Length the peer's close is the normal end of the body; with bytes still due
  // it means a cut response.
  if (n == ZYL_STREAM_END && r->remaining > 0) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - the response ended %ld bytes before its Content-Length",
              static_cast<long>(r->remaining));
    n = ZYL_STREAM_IO_ERROR;
  }
  if (n < 0) r->status = n;
  return n;
}

// Whether the response frames its body in a way this HTTP/1.0 client does not read (chunked):
// its bytes would be taken for the body's own.
bool transferEncoded(HttpUrlConnection *c) {
  for (int i = 0; i < c->responseCount; ++i)
    if (strcasecmp(c->responseHeaders[i]->name, kTransferEncoding) == 0 &&
        strcasecmp(c->responseHeaders[i]->value, kIdentity) != 0)
      return true;
  return false;
}

// The body length the response announces: -1 for none, -2 for a value that is not a number.
int64_t announcedLength(HttpUrlConnection *c) {
  for (int i = 0; i < c->responseCount; ++i) {
    if (strcasecmp(c->responseHeaders[i]->name, kContentLength) != 0) continue;
    const char *v = c->responseHeaders[i]->value;
    // Accepting digits alone rules out signs and blanks: "512" gives 512, while "+5" and an empty
    // value give -2. Eighteen digits always fit an int64_t, so strtoll cannot overflow.
    if (*v == '\0' || strspn(v, "0123456789") != strlen(v) || strlen(v) > 18) return -2;
    return strtoll(v, nullptr, 10);
  }
  return -1;
}

// Clears both pointers after releasing them, so freeHttpUrlConnection can call this again after a
// failed exchange has already been closed. The exchange record is merely deleted, because its
// close slot would close the same buffer a second time.
void closeExchange(HttpUrlConnection *c) {
  if (c->buffered != nullptr) closeBufferedStream(c->buffered);
  c->buffered = nullptr;
  delete c->exchange;
  c->exchange = nullptr;
}

}  // namespace

HeaderData *newHeaderData(const char *name, const char *value) {
  HeaderData *h = static_cast<HeaderData *>(calloc(1, sizeof(HeaderData)));
  if (h == nullptr) return nullptr;
  copyCut(h->name, sizeof h->name, name, strlen(name));
  // Only a cut value is recorded; a cut name leaves no trace in the record.
  copyCut(h->value, sizeof h->value, value, strlen(value), &h->truncated);
  return h;
}

HttpUrlConnection *newHttpUrlConnection(Url *url, Proxy *proxy, int timeout, int *httpResult) {
  // The zeroed record is a valid starting state: no headers, no body, and method 0, which is
  // HTTP_GET.
  HttpUrlConnection *c = static_cast<HttpUrlConnection *>(calloc(1, sizeof(HttpUrlConnection)));
  if (c == nullptr) {
    *httpResult = HTTP_INTERNAL_ERROR;
    return nullptr;
  }
  c->handle = newHttpHandleCon(url, proxy, timeout == 0 ? kDefaultHttpTimeout : timeout, httpResult);
  // newHttpHandleCon has already set the result, so its reason reaches the caller unchanged.
  if (c->handle == nullptr) {
    free(c);
    return nullptr;
  }
  c->requestHeaders[0] = &userAgentHeader;
  c->requestHeaders[1] = &connectionHeader;
  c->requestHeaders[2] = &pragmaHeader;
  c->requestHeaders[3] = &cacheControlHeader;
  c->requestCount = 4;
  *httpResult = HTTP_OK;
  return c;
}

// Accepts a connection in any stage, including after a failed exchange. The buffer is closed
// before the handle because it works over the handle's stream. The request headers and the Host
// header are borrowed and stay untouched, so whoever made them must free them afterwards.
void freeHttpUrlConnection(HttpUrlConnection *c) {
  if (c == nullptr) return;
  freeHttpBody(c->body);
  closeExchange(c);
  // Each release matches its allocation: input comes from calloc, output from new.
  free(c->input);
  delete c->output;
  for (int i = 0; i < c->responseCount; ++i) free(c->responseHeaders[i]);
  freeHttpHandleCon(c->handle);
  free(c);
}

int setMethod(HttpUrlConnection *c, int method) {
  c->method = method;
  // Choosing POST a second time keeps the body and whatever was already written to it.
  if (method == HTTP_POST && c->body == nullptr) {
    c->body = newHttpBody();
    if (c->body == nullptr) return -1;
  }
  return 0;
}

int setRequestHeader(HttpUrlConnection *c, HeaderData *header) {
  // The four fixed headers already occupy slots, so callers have kRequestHeadersMax - 4 left.
  if (c->requestCount >= kRequestHeadersMax) return -1;
  c->requestHeaders[c->requestCount++] = header;
  return 0;
}

int setRequestMultipart(HttpUrlConnection *c) { return setRequestHeader(c, &contentTypeMultipart); }

int setHostHeader(HttpUrlConnection *c, HeaderData *header) {
  // Host has a field of its own, so it goes out first whenever it is set and takes no slot in
  // requestHeaders.
  c->host = header;
  return 0;
}

Stream *getOutputStream(HttpUrlConnection *c) {
  if (c->body == nullptr) return nullptr;
  // Made on first use and then shared, so repeated calls all append to the same body.
  if (c->output == nullptr) c->output = newHttpBodyStream(c->body);
  return c->output;
}

int writeHttpHeader(Stream *stream, const HeaderData *h) {
  return writeText(stream, std::string(h->name) + ": " + h->value + "\r\n");
}

// Writes the whole request to whichever stream it is given: the buffered exchange for normal
// requests, the bare socket for CONNECT. A failure may leave part of the request sent, so the
// callers give the connection up.
int sendHttpRequest(Stream *stream, HttpUrlConnection *c) {
  const Url *url = c->handle->url;
  std::string target = url->uri;
  if (c->handle->proxy != nullptr && url->protocol == URL_HTTP && c->method != HTTP_CONNECT) {
    std::string host = isIpv6Literal(url->host) ? "[" + std::string(url->host) + "]" : url->host;
    target = "http://" + host + ":" + std::to_string(url->port) + target;
  }
  if (writeText(stream, std::string(httpMethods[c->method]) + " " + target + " " + kHttpVersion +
                            "\r\n") != 0)
    return -1;
  if (c->host != nullptr && writeHttpHeader(stream, c->host) != 0) return -1;
  for (int i = 0; i < c->requestCount; ++i)
    if (writeHttpHeader(stream, c->requestHeaders[i]) != 0) return -1;
  // The size includes files taken by reference, so the length is announced before any of them is
  // read. sendHttpBody must then deliver exactly this many bytes.
  if (c->method == HTTP_POST &&
      writeText(stream, std::string(kContentLength) + ": " + std::to_string(c->body->size) +
                            "\r\n") != 0)
    return -1;
  if (writeText(stream, "\r\n") != 0) return -1;
  if (c->method != HTTP_POST) return 0;
  // Past the buffer only when the stream is the one over the connection's buffer.
  bool buffered = c->exchange != nullptr && stream == c->exchange;
  return sendHttpBody(c->body, stream, buffered ? c->buffered : nullptr,
                      buffered ? c->handle->stream : nullptr);
}

// For "HTTP/1.0 404 Not Found" the first two blanks delimit the status: version "HTTP/1.0", status
// 404, reason "Not Found". The reason is everything after the second blank and must not be empty.
// Nothing is stored in the connection until the whole line has passed.
int parseHttpResponseLine(HttpUrlConnection *c, const char *line) {
  const char *blank = strchr(line, ' ');
  const char *second = blank == nullptr ? nullptr : strchr(blank + 1, ' ');
  int status;
  if (second == nullptr || second[1] == '\0' ||
      stringToInt(std::string(blank + 1, second).c_str(), &status) != 1) {
    ZYL_ERROR(TRACE_NETWORK, "Http response message=%s", line);
    return -1;
  }
  copyCut(c->version, sizeof c->version, line, static_cast<size_t>(blank - line));
  c->status = status;
  copyCut(c->reason, sizeof c->reason, second + 1, strlen(second + 1));
  return 0;
}

int parseHttpHeader(HeaderData *h, const char *line) {
  memset(h, 0, sizeof *h);
  const char *colon = strchr(line, ':');
  if (colon == nullptr) return 0;  // kept with an empty name and value
  copyCut(h->name, sizeof h->name, line, static_cast<size_t>(colon - line));
  const char *value = colon + 1;
  while (*value == ' ' || *value == '\t') ++value;
  copyCut(h->value, sizeof h->value, value, strlen(value), &h->truncated);
  return 0;
}

// Reads the status line and the headers up to the empty line. Only reaching that line gives 0, and
// the stream then stands at the first byte after the head. A redirection also returns 0, so
// callers must look at *httpResult to notice it. Headers read before a failure stay with the
// connection and are freed with it.
int readHttpResponse(Stream *stream, HttpUrlConnection *c, int *httpResult) {
  StringBuffer *line = newStringBuffer(kLineBufferChunk);
  if (line == nullptr) {
    *httpResult = HTTP_INTERNAL_ERROR;
    return -1;
  }
  int rc = -1;
  // The status line is also searched for zero bytes, because the parser works on C strings and
  // would see only the part before one.
  int32_t got = fetchLine(stream, line);
  if (got < 0) {
    *httpResult = HTTP_IO_ERROR;
  } else if (got == 0 || memchr(line->data, '\0', static_cast<size_t>(line->size)) != nullptr ||
             parseHttpResponseLine(c, line->data) != 0) {
    *httpResult = HTTP_DATA_FORMAT_ERROR;
  } else {
    *httpResult = checkHttpRedirection(c->status) ? HTTP_REDIRECTION : HTTP_OK;
    for (;;) {
      got = fetchLine(stream, line);
      // A head that stops before its empty line is a format error, even when all the headers so
      // far were good.
      if (got != 1) {
        *httpResult = got < 0 ? HTTP_IO_ERROR : HTTP_DATA_FORMAT_ERROR;
        break;
      }
      if (line->size == 0) {
        rc = 0;
        break;
      }
      // Checked before storing, so responseHeaders cannot overflow. The empty line is handled
      // earlier, which lets a response with exactly the maximum number of headers pass.
      if (c->responseCount >= kResponseHeadersMax) {
        ZYL_ERROR(TRACE_NETWORK, "ERROR - the response has more than %d header lines",
                  kResponseHeadersMax);
        *httpResult = HTTP_DATA_FORMAT_ERROR;
        break;
      }
      HeaderData *h = static_cast<HeaderData *>(calloc(1, sizeof(HeaderData)));
      if (h == nullptr) {
        *httpResult = HTTP_INTERNAL_ERROR;
        break;
      }
      parseHttpHeader(h, line->data);
      // From here the connection owns the record, and a failure on a later line does not lose it.
      c->responseHeaders[c->responseCount++] = h;
    }
  }
  freeStringBuffer(line);
  return rc;
}

// Runs the exchange in a fixed order: buffer, request, flush, response head, body checks. Call it
// once per connection, after the headers and body are complete, because it sets buffered, exchange
// and input without releasing earlier values. Each failure after the buffer exists closes the
// exchange; the connection itself remains for the caller to free.
Stream *getInputStream(HttpUrlConnection *c, int *httpResult) {
  c->buffered = initBufferStream(1, kHttpBufferSize, c->handle->stream);
  if (c->buffered == nullptr) {
    *httpResult = HTTP_CONNECT_ERROR;
    return nullptr;
  }
  // Reads and writes share one buffer object through this record, so the body reader later finds
  // the bytes that were buffered behind the head.
  c->exchange = new (std::nothrow)
      Stream{c->buffered, nullptr, readBufferStr, writeBufferStr, closeBufferedStream, nullptr};
  c->input = static_cast<Stream *>(calloc(1, sizeof(Stream)));
  if (c->exchange == nullptr || c->input == nullptr) {
    *httpResult = HTTP_INTERNAL_ERROR;
    closeExchange(c);
    return nullptr;
  }
  // Without the flush, the end of the request could stay in the buffer while both sides wait for
  // each other.
  if (sendHttpRequest(c->exchange, c) != 0 || flushBufferedStream(c->buffered) < 0) {
    *httpResult = HTTP_IO_ERROR;
    closeExchange(c);
    return nullptr;
  }
  if (readHttpResponse(c->exchange, c, httpResult) != 0) {
    closeExchange(c);
    return nullptr;
  }
  // A redirection's body is never read.
  if (*httpResult != HTTP_REDIRECTION && transferEncoded(c)) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - the response's body has a transfer coding");
    *httpResult = HTTP_DATA_FORMAT_ERROR;
    closeExchange(c);
    return nullptr;
  }
  // This check covers redirections too, so a malformed length fails them even though their body
  // goes unread.
  int64_t length = announcedLength(c);
  if (length == -2) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - the response's Content-Length is not a number");
    *httpResult = HTTP_DATA_FORMAT_ERROR;
    closeExchange(c);
    return nullptr;
  }
  // The reader lives inside the connection, so the returned Stream is valid only until
  // freeHttpUrlConnection. A length of 0 makes the first read report the end, or an error if more
  // bytes are already buffered. The Stream has only a read slot; closing is left to the
  // connection.
  c->reader = HttpBodyReader{c->buffered, length, 0};
  *c->input = Stream{&c->reader, nullptr, readBody, nullptr, nullptr, nullptr};
  return c->input;
}

Stream *getTunneledStream(HttpUrlConnection *c, int *httpResult) {
  Stream *socket = c->handle->stream;
  // A plain handle's socket is created unconnected, so the connection to the proxy is made here.
  if (socket->open(socket->impl) != 0) {
    *httpResult = HTTP_CONNECT_ERROR;
    return nullptr;
  }
  // Straight on the socket, byte by byte: what follows the proxy's empty line is the tunnel's.
  if (sendHttpRequest(socket, c) != 0) {
    *httpResult = HTTP_IO_ERROR;
  } else if (readHttpResponse(socket, c, httpResult) == 0) {
    if (c->status >= kHttpStatusFirstOk && c->status <= kHttpStatusLastOk) {
      // Clearing the pointer hands the socket over. tunnelTo frees this connection right
      // afterwards, and freeHttpHandleCon would otherwise release the stream being returned.
      c->handle->stream = nullptr;
      *httpResult = HTTP_OK;
      return socket;
    }
    ZYL_ERROR(TRACE_NETWORK, "ERROR - the proxy refused the tunnel: %d %s", c->status, c->reason);
    *httpResult = HTTP_CONNECT_ERROR;
  }
  // Only the connection is closed; the Stream record still belongs to the handle and goes with it.
  socket->close(socket->impl);
  return nullptr;
}

// Returns the first match in arrival order as a copy, which stays usable after the connection is
// freed. When nothing matches, the result is 3 and out is left unchanged.
int getResponseHeaderByName(HttpUrlConnection *c, const char *name, HeaderData *out) {
  for (int i = 0; i < c->responseCount; ++i)
    if (strcmp(c->responseHeaders[i]->name, name) == 0) {
      *out = *c->responseHeaders[i];
      return 0;
    }
  return 3;
}

// The result -1 covers both a missing header and a failed append, so the caller cannot tell them
// apart.
int findHeaderValueByKey(const char *name, HttpUrlConnection *c, StringBuffer *buf) {
  HeaderData h;
  if (getResponseHeaderByName(c, name, &h) != 0) return -1;
  return appendStringNullTerminated(buf, h.value) < 0 ? -1 : 0;
}

// Other 3xx statuses are not followed: a 304 or 307 leaves *httpResult at HTTP_OK, and the caller
// has to look at the status itself.
int checkHttpRedirection(int status) { return status == 301 || status == 302; }

// The caller owns the returned Url and releases it with free.
Url *getRedirectionURL(HttpUrlConnection *c) {
  HeaderData location;
  if (getResponseHeaderByName(c, kLocation, &location) != 0) return nullptr;
  if (location.truncated) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - the redirection's Location is longer than %d characters",
              kHeaderValueSize - 1);
    return nullptr;
  }
  Url *url = parseLocationUrl(location.value);
  // The comparison is with this exchange's own URL, so each hop of a chain is judged against the
  // one before it. Moving from HTTP to HTTPS is allowed.
  if (url != nullptr && c->handle->url->protocol == URL_HTTPS && url->protocol == URL_HTTP) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - a redirection from HTTPS to plain HTTP is refused: %s",
              location.value);
    free(url);
    return nullptr;
  }
  return url;
}
