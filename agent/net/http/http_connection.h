// One HTTP/1.0 exchange: a request with fixed headers and a body assembled first, the status
// line and headers of the response, and a read-only Stream over the rest of the response.
#pragma once

#include <stdint.h>

#include "agent/common/utility/stream/stream.h"
#include "agent/net/http/handle_con.h"
#include "agent/net/http/url.h"
#include "agent/net/net_limits.h"
#include "agent/net/string_buffer.h"

struct HttpBody;

typedef struct HeaderData {
  char name[kHeaderNameSize];
  char value[kHeaderValueSize];
  int truncated;  // 1 when the value arrived longer than its field
} HeaderData;

// The request headers every exchange may send (never freed).
extern HeaderData userAgentHeader, connectionHeader, pragmaHeader, cacheControlHeader;
extern HeaderData acceptCharset, contentType, contentTypeMultipart, subjectType, xvtVersion;
// The boundary text of the agent's multipart bodies (27 dashes and 7d732c1530bd4).
extern const char kMultipartBoundary[];

enum { HTTP_GET = 0, HTTP_POST = 1, HTTP_CONNECT = 2 };
extern const char *const httpMethods[3];

// The read side handed to the caller: the response after its head, cut at its Content-Length.
struct HttpBodyReader {
  BufferedStream *buffered;
  int64_t remaining;  // bytes still due; -1 without a Content-Length
  int32_t status;     // 0, or the first failure handed out
};

typedef struct HttpUrlConnection {
  HttpHandleCon *handle;     // owned
  BufferedStream *buffered;  // owned while the exchange runs
  int method;
  HeaderData *requestHeaders[kRequestHeadersMax];  // borrowed, in sending order
  int requestCount;
  HttpBody *body;  // POST only, owned
  char version[kHttpVersionSize];
  int status;
  char reason[kHttpReasonSize];
  HeaderData *responseHeaders[kResponseHeadersMax];  // owned, in arrival order
  int responseCount;
  HeaderData *host;  // borrowed, sent first
  Stream *input;     // owned
  Stream *output;    // owned
  Stream *exchange;  // the Stream over buffered while the request goes out, owned
  HttpBodyReader reader;
} HttpUrlConnection;

HeaderData *newHeaderData(const char *name, const char *value);  // cut to 63 and 127 characters

// A connection whose handle is newHttpHandleCon(url, proxy, timeout or 180 for 0), with the four
// fixed headers; NULL with *httpResult set.
HttpUrlConnection *newHttpUrlConnection(Url *url, Proxy *proxy, int timeout, int *httpResult);
void freeHttpUrlConnection(HttpUrlConnection *connection);

int setMethod(HttpUrlConnection *connection, int method);  // POST makes the body; 0, or -1
int setRequestHeader(HttpUrlConnection *connection, HeaderData *header);  // 0, -1 when full
int setRequestMultipart(HttpUrlConnection *connection);
int setHostHeader(HttpUrlConnection *connection, HeaderData *header);
// The Stream that writes the POST body; NULL when memory runs out or the method is not POST.
Stream *getOutputStream(HttpUrlConnection *connection);

// Sends the request and reads the response head: the read-only Stream at the body's first byte,
// or NULL. *httpResult is 0, 6 for a redirection (status 301 or 302), or the failure.
Stream *getInputStream(HttpUrlConnection *connection, int *httpResult);
// The CONNECT exchange: the connected socket Stream (now the caller's) once the proxy answers
// 200 to 206; NULL with *httpResult 3 for another answer, or the failure.
Stream *getTunneledStream(HttpUrlConnection *connection, int *httpResult);

int getResponseHeaderByName(HttpUrlConnection *connection, const char *name, HeaderData *out);
int findHeaderValueByKey(const char *name, HttpUrlConnection *connection, StringBuffer *buf);
int checkHttpRedirection(int status);
// The target of a redirection from the Location header; NULL when there is none, it is not a
// URL (parseLocationUrl), it was longer than its header field (a cut URL names another file), or
// it would lead from HTTPS to plain HTTP.
Url *getRedirectionURL(HttpUrlConnection *connection);

// The steps of an exchange, each 0 or -1 (readHttpResponse: 0, or -1 with *httpResult).
int sendHttpRequest(Stream *stream, HttpUrlConnection *connection);
int readHttpResponse(Stream *stream, HttpUrlConnection *connection, int *httpResult);
int writeHttpHeader(Stream *stream, const HeaderData *header);
int parseHttpResponseLine(HttpUrlConnection *connection, const char *line);
int parseHttpHeader(HeaderData *header, const char *line);
