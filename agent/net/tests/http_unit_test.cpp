// Tests of the HTTP client's parts that need no server: Host values, Location parsing, the
// request as written, the response head as read, multipart limits, the name tables, and an
// HTTPS handle to a port where no server listens.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/stream/tests/fake_stream.h"
#include "agent/net/http/handle_con.h"
#include "agent/net/http/http_connection.h"
#include "agent/net/http/multipart.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/services.h"
#include "agent/net/tests/http_test_support.h"
#include "agent/net/tests/net_test_support.h"

namespace {

using qor::test::FakeStream;
using qor::test::UrlPtr;

// The path "/x" plays no part in the value. Returning std::string copies the text out of the local
// buffer before it goes away.
std::string hostValue(int protocol, const char *host, int port) {
  UrlPtr url(newUrl(protocol, host, static_cast<uint16_t>(port), "/x"), free);
  char out[kHeaderValueSize] = "";
  EXPECT_EQ(getHostHeaderValueByUrl(url.get(), out, sizeof out), 0);
  return out;
}

// The port is left out only if it is the default of the URL's own protocol, so port 80 stays
// visible under HTTPS. A host containing colons gets brackets, which keep its last group apart
// from the port.
TEST(UrlTest, HostHeaderValues) {
  EXPECT_EQ(hostValue(URL_HTTPS, "host", 443), "host");
  EXPECT_EQ(hostValue(URL_HTTPS, "host", 80), "host:80");
  EXPECT_EQ(hostValue(URL_HTTP, "host", 80), "host");
  EXPECT_EQ(hostValue(URL_HTTP, "fe80::1", 8080), "[fe80::1]:8080");
  EXPECT_EQ(hostValue(URL_HTTP, "10.0.0.1", 9080), "10.0.0.1:9080");
  UrlPtr url(newUrl(URL_HTTP, "longhost", 8080, "/"), free);
  // "longhost:8080" is 13 characters and needs 14 bytes with its terminator: 13 must be refused
  // rather than cut, and 14 is just enough.
  char small[13] = "";
  EXPECT_EQ(getHostHeaderValueByUrl(url.get(), small, sizeof small), -1);
  char fits[14] = "";
  EXPECT_EQ(getHostHeaderValueByUrl(url.get(), fits, sizeof fits), 0);
}

// The socket is connected before the SSL Stream is made: no TLS work, connect error 3.
TEST(HandleTest, HttpsToAClosedPortFailsBeforeAnyTls) {
  qor::test::TraceCapture capture;
  UrlPtr url = qor::test::urlTo(qor::test::freeTcpPort(), "/", URL_HTTPS);
  // Starts at a value other than the expected one, so the check below proves that the call set it.
  // The null handle alone does not say why it failed.
  int http = -1;
  EXPECT_EQ(newHttpHandleCon(url.get(), nullptr, 5, &http), nullptr);
  EXPECT_EQ(http, HTTP_CONNECT_ERROR);
  EXPECT_FALSE(capture.saw("SSL"));
}

// Refused rows give only the text and false; the default members fill the rest and are not
// compared. A missing port becomes 80 or 443 by protocol, and a given one must be a plain number
// from 1 to 65535, so 0, 65536 and "8x" are refused. Brackets matter only in the host:
// "/a[1]/b.zip" is an ordinary path.
TEST(UrlTest, LocationTable) {
  struct Row {
    const char *location;
    bool ok;
    int protocol = 0;
    const char *host = "";
    int port = 0;
    const char *uri = "";
  } rows[] = {
      {"https://srv:9443/files/a.zip", true, URL_HTTPS, "srv", 9443, "/files/a.zip"},
      {"http://srv/", true, URL_HTTP, "srv", 80, "/"},
      {"https://srv/a", true, URL_HTTPS, "srv", 443, "/a"},
      {"http://[fe80::1]:8080/x", true, URL_HTTP, "fe80::1", 8080, "/x"},
      {"http://[::1]/x", true, URL_HTTP, "::1", 80, "/x"},
      {"http://srv/a:b", true, URL_HTTP, "srv", 80, "/a:b"},
      {"http://srv", false},
      {"http://srv:81", false},
      {"/files/a.zip", false},
      {"ftp://srv/a", false},
      {"http:srv/a", false},
      {"http://srv:8x/a", false},
      {"http://srv:0/a", false},
      {"http://srv:65536/a", false},
      {"http://[::1/x", false},
      {"http://[::1]x/y", false},
      {"http:///a", false},
      {"http://srv/a[1]/b.zip", true, URL_HTTP, "srv", 80, "/a[1]/b.zip"},  // '[' past the host
      {"http://[../../etc]/.", false},  // brackets hold an IPv6 address only
      {"http://[srv]/x", false},
      {"http://srv/a b", false},
      {"http://srv/a\r\nX-Injected: 1", false},
      {"http://srv/a\nb", false},
      {"http://srv/a\tb", false},
      {"http://srv/a\x7f", false},
      {"http://s rv/a", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.location);
    UrlPtr url(parseLocationUrl(r.location), free);
    EXPECT_EQ(url != nullptr, r.ok);
    // Skips refused rows and also a row that was wrongly refused, so that the failed check above
    // is not followed by a null dereference.
    if (!r.ok || url == nullptr) continue;
    EXPECT_EQ(url->protocol, r.protocol);
    EXPECT_STREQ(url->host, r.host);
    EXPECT_EQ(url->port, r.port);
    EXPECT_STREQ(url->uri, r.uri);
  }
}

// A connection whose response head is given, for the redirection rules.
struct HeadOnly {
  // The connection points to the handle and the handle to the URL, all inside this one object, so
  // it must not be copied or moved. Everything not set here is zeroed by the memsets. Port 443 is
  // used for both protocols, as the redirection rule looks at the protocol.
  HeadOnly(int protocol, const char *location) : url(newUrl(protocol, "srv", 443, "/"), free) {
    memset(&handle, 0, sizeof handle);
    handle.url = url.get();
    memset(&c, 0, sizeof c);
    c.handle = &handle;
    c.responseHeaders[0] = newHeaderData("Location", location);
    c.responseCount = 1;
  }
  // Only the header was allocated separately; url frees itself, and handle and c are members.
  // freeHttpUrlConnection is for connections made by newHttpUrlConnection, not for this one.
  ~HeadOnly() { free(c.responseHeaders[0]); }
  UrlPtr url;
  HttpHandleCon handle;
  HttpUrlConnection c;
};

TEST(RedirectionUrlTest, RefusedFromHttpsToHttpAndWhenCut) {
  qor::test::TraceCapture capture;
  HeadOnly down(URL_HTTPS, "http://srv/a.zip");
  EXPECT_EQ(getRedirectionURL(&down.c), nullptr);
  EXPECT_TRUE(capture.saw("from HTTPS to plain HTTP"));
  HeadOnly up(URL_HTTP, "https://srv/a.zip");
  UrlPtr url(getRedirectionURL(&up.c), free);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->protocol, URL_HTTPS);
  // The prefix plus kHeaderValueSize letters cannot fit the value's slot. What remains after the
  // cut would still read as a URL, so it is the truncated flag that has to stop it.
  std::string longer = "http://srv/" + std::string(kHeaderValueSize, 'a');
  HeadOnly cut(URL_HTTP, longer.c_str());
  EXPECT_TRUE(cut.c.responseHeaders[0]->truncated);
  EXPECT_EQ(getRedirectionURL(&cut.c), nullptr);
}

// The request a connection writes, through a proxy or not.
std::string requestText(const char *host, int port, Proxy *proxy, int method,
                        const std::string &body) {
  UrlPtr url(newUrl(URL_HTTP, host, static_cast<uint16_t>(port), "/path"), free);
  int http;
  HttpUrlConnection *c = newHttpUrlConnection(url.get(), proxy, 5, &http);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(setMethod(c, method), 0);
  HeaderData *host_ = newHeaderData("Host", "h");
  setHostHeader(c, host_);
  EXPECT_EQ(setRequestHeader(c, &xvtVersion), 0);
  if (method == HTTP_POST && !body.empty()) {
    // The body goes to the connection's output stream before anything is sent, since
    // Content-Length stands ahead of the body and needs its final size: "a=1\r\n" gives 5.
    Stream *out = getOutputStream(c);
    EXPECT_EQ(out->write(out->impl, body.data(), static_cast<int32_t>(body.size()), 0),
              static_cast<int32_t>(body.size()));
  }
  FakeStream s;
  EXPECT_EQ(sendHttpRequest(s.stream(), c), 0);
  freeHttpUrlConnection(c);
  // The Host header remains the caller's and is freed after the connection that was given it.
  free(host_);
  return s.written;
}

// A POST without a body still says "Content-Length: 0", while a GET has no such header. Through a
// proxy the request line carries the full URL, with the port written out even when it is 80,
// unlike in the Host value. The substr lengths 37 and 40 just cover that line and a little beyond.
TEST(HttpRequestTest, RequestLineHeadersAndLength) {
  const std::string fixed =
      "Host: h\r\nUser-Agent: QOR Agent http/lib1.0\r\nConnection: close\r\n"
      "Pragma: no-cache\r\nCache-Control: no-cache\r\nXVTVersion: 7.2.2\r\n";
  EXPECT_EQ(requestText("srv", 80, nullptr, HTTP_POST, ""),
            "POST /path HTTP/1.0\r\n" + fixed + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(requestText("srv", 80, nullptr, HTTP_POST, "a=1\r\n"),
            "POST /path HTTP/1.0\r\n" + fixed + "Content-Length: 5\r\n\r\na=1\r\n");
  EXPECT_EQ(requestText("srv", 80, nullptr, HTTP_GET, ""), "GET /path HTTP/1.0\r\n" + fixed + "\r\n");
  qor::test::ProxyPtr proxy = qor::test::proxyAt(3128);
  EXPECT_EQ(requestText("srv", 80, proxy.get(), HTTP_POST, "").substr(0, 37),
            "POST http://srv:80/path HTTP/1.0\r\nHos");
  EXPECT_EQ(requestText("fe80::1", 8080, proxy.get(), HTTP_GET, "").substr(0, 40),
            "GET http://[fe80::1]:8080/path HTTP/1.0\r");
}

TEST(HttpRequestTest, TwentyFirstRequestHeaderIsRefused) {
  UrlPtr url = qor::test::urlTo(80, "/");
  int http;
  HttpUrlConnection *c = newHttpUrlConnection(url.get(), nullptr, 0, &http);
  ASSERT_NE(c, nullptr);
  // A timeout of 0 selects the default.
  EXPECT_EQ(c->handle->timeout, kDefaultHttpTimeout);
  for (int i = 4; i < kRequestHeadersMax; ++i) EXPECT_EQ(setRequestHeader(c, &xvtVersion), 0);
  EXPECT_EQ(setRequestHeader(c, &xvtVersion), -1);
  EXPECT_EQ(setRequestMultipart(c), -1);
  freeHttpUrlConnection(c);
}

struct HeadCase {
  const char *name;
  std::string head;
  // rc is what readHttpResponse returns and http the class it reports. The status is compared only
  // when rc is 0, so the 0 in failing rows is a filler.
  int rc, http, status;
};

class ResponseHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(ResponseHeadTest, ReadWholeAndByteByByte) {
  qor::test::TraceCapture capture;
  // Chunk 0 hands over the head in one piece and 1 byte by byte; the outcome must not depend on
  // how the data arrives.
  for (size_t chunk : {size_t{0}, size_t{1}}) {
    FakeStream s;
    qor::test::feed(s, GetParam().head, chunk);
    UrlPtr url = qor::test::urlTo(80, "/");
    int http;
    HttpUrlConnection *c = newHttpUrlConnection(url.get(), nullptr, 5, &http);
    ASSERT_NE(c, nullptr);
    // No case expects -99, so a path that leaves the result unset would show.
    int result = -99;
    EXPECT_EQ(readHttpResponse(s.stream(), c, &result), GetParam().rc);
    EXPECT_EQ(result, GetParam().http);
    if (GetParam().rc == 0) {
      EXPECT_EQ(c->status, GetParam().status);
    }
    freeHttpUrlConnection(c);
  }
}

// headers(2) gives "X-0: v\r\nX-1: v\r\n". The blank line that ends a head is left to the caller.
std::string headers(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "X-" + std::to_string(i) + ": v\r\n";
  return out;
}

// Input that ends before the blank line is an I/O error; a line that is complete but malformed, or
// one header too many, is a format error. The over-long status line has no line end at all and
// still counts as a format error, because the ceiling is reached before the input runs out.
// "moved" has no Location and is reported as a redirection all the same.
INSTANTIATE_TEST_SUITE_P(
    Heads, ResponseHeadTest,
    ::testing::Values(
        HeadCase{"ok", "HTTP/1.0 200 OK\r\n\r\nbody", 0, HTTP_OK, 200},
        HeadCase{"reason_with_blanks", "HTTP/1.1 206 Partial Content\r\nA: b\r\n\r\n", 0, HTTP_OK,
                 206},
        HeadCase{"found", "HTTP/1.0 302 Found\r\nLocation: http://x/y\r\n\r\n", 0,
                 HTTP_REDIRECTION, 302},
        HeadCase{"moved", "HTTP/1.0 301 Moved\r\n\r\n", 0, HTTP_REDIRECTION, 301},
        HeadCase{"twenty_headers", "HTTP/1.0 200 OK\r\n" + headers(20) + "\r\n", 0, HTTP_OK, 200},
        HeadCase{"twenty_one_headers", "HTTP/1.0 200 OK\r\n" + headers(21) + "\r\n", -1,
                 HTTP_DATA_FORMAT_ERROR, 0},
        HeadCase{"no_reason", "HTTP/1.0 200\r\n\r\n", -1, HTTP_DATA_FORMAT_ERROR, 0},
        HeadCase{"status_word", "HTTP/1.0 OK 200\r\n\r\n", -1, HTTP_DATA_FORMAT_ERROR, 0},
        HeadCase{"empty", "", -1, HTTP_IO_ERROR, 0},
        HeadCase{"head_cut", "HTTP/1.0 200 OK\r\nA: b\r\n", -1, HTTP_IO_ERROR, 0},
        HeadCase{"status_line_over_ceiling", "HTTP/1.0 200 " + std::string(kNetLineMax, 'x'), -1,
                 HTTP_DATA_FORMAT_ERROR, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The line is split at its first colon, so "A:b:c" gives the value "b:c". Blanks before the value
// are dropped but trailing ones are kept, which is how a blank at the end of a Location reaches
// the URL check. A line without a colon is accepted with name and value both empty.
TEST(ResponseHeadTest, HeaderLinesAsStored) {
  const char *lines[] = {"Name: value", "NoColon", "Empty:", "Spaced:   v w ", "A:b:c"};
  const char *names[] = {"Name", "", "Empty", "Spaced", "A"};
  const char *values[] = {"value", "", "", "v w ", "b:c"};
  for (int i = 0; i < 5; ++i) {
    HeaderData h;
    EXPECT_EQ(parseHttpHeader(&h, lines[i]), 0);
    EXPECT_STREQ(h.name, names[i]) << lines[i];
    EXPECT_STREQ(h.value, values[i]) << lines[i];
  }
}

// With a part name of 50 characters and type "text/xml", a file name of 46 still fits and one of
// 47 does not.
TEST(MultipartTest, PartHeaderNamesLimit) {
  FakeStream ok;
  EXPECT_EQ(startNextMultipartBody(ok.stream(), std::string(50, 'n').c_str(),
                                   std::string(46, 'f').c_str(), "text/xml"),
            1);
  FakeStream refused;
  EXPECT_EQ(startNextMultipartBody(refused.stream(), std::string(50, 'n').c_str(),
                                   std::string(47, 'f').c_str(), "text/xml"),
            -1);
  // The boundary line is already written when the names are refused, so after -1 the stream holds
  // the start of a part without its headers.
  EXPECT_EQ(refused.written, std::string("\r\n") + kMultipartBoundary + "\r\n");
  FakeStream end;
  EXPECT_EQ(endMultipartBody(end.stream()), 1);
  EXPECT_EQ(end.written, std::string("\r\n") + kMultipartBoundary + "--\r\n");
  EXPECT_EQ(strlen(kMultipartBoundary), 40u);
}

// Valid types need not be contiguous: getOxaOutputFileBaseName knows 6 but not 4. An unknown type
// is an error rather than an empty name, so callers have to check the result.
TEST(NameTableTest, DownloadResultAndPartNames) {
  qor::test::TraceCapture capture;
  char out[kFileNameTextSize];
  const char *prefixes[] = {"qor_hw_config_", "qor_fullhw_config_", "qor_local_sw_config_",
                            "qor_remote_sw_config_", "qor_use_config_", "catalog_"};
  for (int t = 0; t < 6; ++t) {
    ASSERT_EQ(getDownloadedFileName(t, out), 0);
    EXPECT_STREQ(out, prefixes[t]);
  }
  EXPECT_EQ(getDownloadedFileName(6, out), XVT_INTERNAL_ERROR);
  EXPECT_EQ(getDownloadedFileName(-1, out), XVT_INTERNAL_ERROR);
  ASSERT_EQ(getOxaOutputFileBaseName(6, out), 0);
  EXPECT_STREQ(out, "qor_use_");
  EXPECT_EQ(getOxaOutputFileBaseName(4, out), XVT_INTERNAL_ERROR);
  ASSERT_EQ(getUploadFileServiceContentName(1, out), 0);
  EXPECT_STREQ(out, "Full HW Scan");
  EXPECT_EQ(getUploadFileServiceContentName(5, out), XVT_INTERNAL_ERROR);
  EXPECT_TRUE(capture.saw("Wrong downloaded file type: %d. Cannot create name!"));
}

// The search begins after the last slash, so the dot in "/d.ir/file" does not count, and a URI
// without a slash has no segment to search.
TEST(NameTableTest, ExtensionOfTheLastSegment) {
  struct Row {
    const char *uri;
    const char *ext;  // nullptr: none
  } rows[] = {{"/f/catalog.zip", ".zip"}, {"/f/a.tar.gz", ".gz"}, {"/f/x.jsonl", ".jso"},
              {"/f/noext", nullptr},      {"/f/a", nullptr},      {"/f/", nullptr},
              {"noslash.zip", nullptr},   {"/d.ir/file", nullptr}};
  for (const Row &r : rows) {
    UrlPtr url = qor::test::urlTo(80, r.uri);
    // Its size sets where a long extension is cut: ".jsonl" is stored as ".jso". The array starts
    // uninitialised, so it is compared only for rows that expect an extension.
    char ext[kRedirectExtensionSize];
    int rc = getFileExtentionFromUrl(url.get(), ext, sizeof ext);
    EXPECT_EQ(rc, r.ext ? 0 : XVT_INTERNAL_ERROR) << r.uri;
    if (r.ext) {
      EXPECT_STREQ(ext, r.ext) << r.uri;
    }
  }
}

}  // namespace
