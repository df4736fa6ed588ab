// The HTTP client through proxies: the absolute-form request line on the wire, a real proxy
// (tinyproxy) forwarding a service call and a download, its CONNECT tunnel granted and refused,
// HTTPS through the tunnel, and a proxy that is not there.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/utility/stream/socket_stream.h"
#include "agent/net/http/handle_con.h"
#include "agent/net/http/http_connection.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/services.h"
#include "agent/net/tests/http_test_support.h"
#include "agent/net/tests/tiny_proxy.h"
#include "agent/net/tests/transport_fixture.h"
#include "agent/security/kpz_environment.h"

namespace {

using qor::test::ServerStandIn;
using qor::test::ServiceLayer;
using qor::test::TinyProxy;

class ProxyTest : public ::testing::Test {
 protected:
  // As a fixture member it exists before the test body runs, so traces written during the whole
  // case are in it.
  qor::test::TraceCapture capture;
  ServiceResult result{};
};

TEST_F(ProxyTest, RequestLineInAbsoluteFormEvenForPort80) {
  // The stand-in plays the proxy here, so it records the request line as the agent wrote it.
  ServerStandIn proxy(R"({"exchanges": [{"expect": {"head": [
      "POST http://srv:80/zomv/servlet HTTP/1.0", "Host: srv", "{any}", "{any}", "{any}",
      "{any}", "{any}", "{any}", "{any}", "{any}", "Service: 1", "{any}", "{any}"]}}]})");
  // The call below brings its own URL, so the layer's port is not its target.
  ServiceLayer layer(proxy.port());
  qor::test::UrlPtr url = qor::test::urlTo(80, "/zomv/servlet", URL_HTTP, "srv");
  qor::test::ProxyPtr via = qor::test::proxyAt(proxy.port());
  ASSERT_EQ(executeService(url.get(), via.get(), SERVICE_PING, nullptr, nullptr, nullptr, &result,
                           5),
            XVT_OK);
  // Stops the case here if nothing arrived, so that request(0) is not read without a record.
  ASSERT_TRUE(proxy.waitForRequests(1));
  EXPECT_TRUE(proxy.request(0).ok()) << proxy.request(0).verdict[0];
}

TEST_F(ProxyTest, ServiceCallAndDownloadThroughTinyproxy) {
  // The control text carries the code, the value and the text at its end: "0,0,7:through" must
  // come back as value 7 and text "through". The download is answered from "files" by its path, so
  // it needs no exchange of its own.
  ServerStandIn server(R"({"exchanges": [{"match": {"service": 1},
      "expect": {"has_lines": ["agentId=42", "<request:ok>"]},
      "reply": {"control": "0,0,7:through"}}],
    "files": {"/files/conf.xml": {"text": "<c/>\n"}}})");
  TinyProxy tiny;
  ASSERT_TRUE(tiny.running());
  ServiceLayer layer(server.port());
  qor::test::ProxyPtr via = qor::test::proxyAt(tiny.port());
  // With a null URL the call goes to the layer's server, and the proxy is still used.
  ASSERT_EQ(executeService(nullptr, via.get(), SERVICE_PING, nullptr, nullptr, nullptr, &result, 5),
            XVT_OK);
  EXPECT_STREQ(result.text, "through");
  EXPECT_EQ(result.value, 7);
  qor::test::UrlPtr file = qor::test::urlTo(server.port(), "/files/conf.xml");
  char path[1024];
  // The path ends in a slash and names a directory; the file name comes from the URL, so
  // /files/conf.xml lands in dl/conf.xml.
  snprintf(path, sizeof path, "%s/dl/", qor::test::root().c_str());
  ASSERT_EQ(retrieveFile(file.get(), via.get(), path, sizeof path, 5, 1), XVT_OK);
  EXPECT_EQ(qor::test::readFile(qor::test::root() + "/dl/conf.xml"), "<c/>\n");
  ASSERT_TRUE(server.waitForRequests(2));
  EXPECT_TRUE(server.request(0).ok()) << server.request(0).verdict[0];
  // The server sees just the path because the proxy rewrites the absolute form before forwarding.
  // The proxy's log below shows the form the agent sent.
  EXPECT_EQ(server.request(1).head[0], "GET /files/conf.xml HTTP/1.0");
  EXPECT_NE(tiny.log().find("POST http://127.0.0.1:" + std::to_string(server.port()) +
                            "/zomv/servlet HTTP/1.0"),
            std::string::npos)
      << tiny.log();
}

// A CONNECT exchange to the proxy for host:port, as the TLS-through-proxy case makes it.
Stream *tunnel(int proxyPort, int targetPort, int *http) {
  qor::test::UrlPtr url = qor::test::urlTo(proxyPort, "127.0.0.1:" + std::to_string(targetPort));
  HttpUrlConnection *c = newHttpUrlConnection(url.get(), nullptr, 5, http);
  // GoogleTest's ASSERT macros need a void function, so the checks in this helper are EXPECTs.
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(setMethod(c, HTTP_CONNECT), 0);
  HeaderData *host = newHeaderData("Host", ("127.0.0.1:" + std::to_string(targetPort)).c_str());
  setHostHeader(c, host);
  Stream *socket = getTunneledStream(c, http);
  // The stream outlives the connection and passes to the caller, who must close it. The Host
  // header still belongs to this function and is freed after the connection that was given its
  // pointer.
  freeHttpUrlConnection(c);
  free(host);
  return socket;
}

TEST_F(ProxyTest, ConnectTunnelCarriesTheBytesBothWays) {
  ServerStandIn server(R"({"exchanges": [{"match": {"method": "GET"},
      "reply": {"body": "through the tunnel", "control": null}}]})");
  TinyProxy tiny({server.port(), false});
  ASSERT_TRUE(tiny.running());
  // Starts at a value that is no HTTP status, so HTTP_OK below must have been set by the call.
  int http = -1;
  Stream *socket = tunnel(tiny.port(), server.port(), &http);
  ASSERT_NE(socket, nullptr) << tiny.log();
  EXPECT_EQ(http, HTTP_OK);
  // Written by hand onto the raw stream, past the HTTP client. The length is sizeof minus 1 to
  // leave out the terminating zero.
  const char request[] = "GET /t HTTP/1.0\r\nHost: x\r\n\r\n";
  ASSERT_EQ(socket->write(socket->impl, request, sizeof request - 1, 0),
            static_cast<int32_t>(sizeof request - 1));
  std::string reply;
  char buf[512];
  // The loop ends when read returns zero or less, so it depends on the server closing the
  // connection after its HTTP/1.0 reply.
  int32_t n;
  while ((n = socket->read(socket->impl, buf, sizeof buf, 0)) > 0) reply.append(buf, n);
  socket->close(socket->impl);
  closeSocketStream(socket);
  EXPECT_NE(reply.find("\r\n\r\nthrough the tunnel"), std::string::npos) << reply;
  EXPECT_NE(tiny.log().find("CONNECT 127.0.0.1:" + std::to_string(server.port())),
            std::string::npos)
      << tiny.log();
}

// The proxy answers before any contact with srv:8443, so that host need not exist. The caller gets
// HTTP_CONNECT_ERROR rather than 407; the proxy's own status shows up in the trace.
TEST_F(ProxyTest, RefusedTunnelIsAConnectionFailure) {
  TinyProxy tiny({0, true});  // 407 for every request without credentials
  ASSERT_TRUE(tiny.running());
  qor::test::UrlPtr url = qor::test::urlTo(8443, "/zomv/servlet", URL_HTTPS, "srv");
  qor::test::ProxyPtr via = qor::test::proxyAt(tiny.port());
  int http = -1;
  EXPECT_EQ(newHttpHandleCon(url.get(), via.get(), 5, &http), nullptr);
  EXPECT_EQ(http, HTTP_CONNECT_ERROR);
  // This check looks for the format string, with its %s unfilled; the next one looks for the
  // finished text.
  EXPECT_TRUE(capture.saw("getTunneledStream failure, http message=%s"));
  EXPECT_TRUE(capture.traced("ERROR - the proxy refused the tunnel: 407 Proxy Authentication Required"));
}

// The target server is up and reachable, so an agent that fell back to a direct connection would
// leave a request there. The count of zero rules that out.
TEST_F(ProxyTest, ProxyThatIsNotThereIsAConnectError) {
  ServerStandIn server(R"({"exchanges": []})");
  ServiceLayer layer(server.port());
  qor::test::ProxyPtr via = qor::test::proxyAt(qor::test::freeTcpPort());
  EXPECT_EQ(executeService(nullptr, via.get(), SERVICE_PING, nullptr, nullptr, nullptr, &result, 5),
            XVT_CONNECT_ERROR);
  // The same dead proxy one layer lower and for HTTPS, where the failure is reported as a null
  // connection and an HTTP code.
  qor::test::UrlPtr tls = qor::test::urlTo(8443, "/", URL_HTTPS);
  int http = -1;
  EXPECT_EQ(newHttpHandleCon(tls.get(), via.get(), 5, &http), nullptr);
  EXPECT_EQ(http, HTTP_CONNECT_ERROR);
  // Stopping first makes the count below final.
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(server.requestCount(), 0u);
}

// HTTPS through tinyproxy's CONNECT tunnel to the stand-in's TLS port.
class TlsProxyTest : public qor::test::SecureTest {
 protected:
  // The base set-up runs before bringUp. A failed ASSERT in SetUp keeps the test body from
  // running, so the cases can rely on a working kit.
  void SetUp() override {
    SecureTest::SetUp();
    ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  }
  ServiceResult result{};
};

TEST_F(TlsProxyTest, ServiceCallAndDownloadThroughTheTunnel) {
  ServerStandIn server(R"({"exchanges": [{"match": {"service": 1},
      "expect": {"has_headers": ["Host: 127.0.0.1:{tls_port}"]},
      "reply": {"control": "0,0,7:tunnelled"}}],
    "files": {"/files/conf.xml": {"text": "<c/>\n"}}})",
                       qor::test::tlsStandIn());
  TinyProxy tiny({server.tlsPort(), false});
  ASSERT_TRUE(tiny.running());
  ServiceLayer layer(server.tlsPort(), "/zomv/servlet", URL_HTTPS);
  qor::test::ProxyPtr via = qor::test::proxyAt(tiny.port());
  // Counted once the server, proxy and layer are up, so the equal count after both calls shows
  // that they left no socket or file open.
  int descriptors = qor::test::openDescriptors();
  ASSERT_EQ(executeService(nullptr, via.get(), SERVICE_PING, nullptr, nullptr, nullptr, &result, 5),
            XVT_OK);
  EXPECT_STREQ(result.text, "tunnelled");
  qor::test::UrlPtr file = qor::test::urlTo(server.tlsPort(), "/files/conf.xml", URL_HTTPS);
  char path[1024];
  snprintf(path, sizeof path, "%s/dl/", qor::test::root().c_str());
  ASSERT_EQ(retrieveFile(file.get(), via.get(), path, sizeof path, 5, 1), XVT_OK);
  EXPECT_EQ(qor::test::readFile(qor::test::root() + "/dl/conf.xml"), "<c/>\n");
  EXPECT_EQ(qor::test::openDescriptors(), descriptors);
  ASSERT_TRUE(server.waitForRequests(2));
  // The TLS mark on both requests shows that encryption reached the server through the proxy; the
  // prefix accepts any 1.x version.
  for (const auto &r : server.requests()) {
    EXPECT_TRUE(r.ok()) << r.summary << "\n" << r.verdict[0];
    EXPECT_NE(r.summary.find(" tls=TLSv1."), std::string::npos) << r.summary;
  }
  std::string connect = "CONNECT 127.0.0.1:" + std::to_string(server.tlsPort());
  size_t first = tiny.log().find(connect);
  EXPECT_NE(first, std::string::npos) << tiny.log();
  // Two CONNECT lines are expected, since the call and the download each open a tunnel. If the
  // first search fails, first + 1 wraps to 0 and this search fails as well.
  EXPECT_NE(tiny.log().find(connect, first + 1), std::string::npos) << tiny.log();
}

// The certificate is checked against the host the agent asked for, not the proxy it went
// through: here the server's certificate names neither, and the refusal names the target.
TEST_F(TlsProxyTest, TheTunnelledServerIsCheckedForTheTargetHost) {
  ServerStandIn server(R"({"exchanges": []})", qor::test::tlsStandIn("server-otherhost-chain.pem"));
  TinyProxy tiny({server.tlsPort(), false});
  ASSERT_TRUE(tiny.running());
  qor::test::TraceCapture capture;
  ServiceLayer layer(server.tlsPort(), "/zomv/servlet", URL_HTTPS);
  qor::test::UrlPtr url =
      qor::test::urlTo(server.tlsPort(), "/zomv/servlet", URL_HTTPS, "localhost");
  qor::test::ProxyPtr via = qor::test::proxyAt(tiny.port());
  // This is the same code as for a proxy that is not there, so the trace and the CONNECT line in
  // the log are needed to show that the tunnel was asked for and the certificate was the reason.
  EXPECT_EQ(executeService(url.get(), via.get(), SERVICE_PING, nullptr, nullptr, nullptr, &result,
                           5),
            XVT_CONNECT_ERROR);
  EXPECT_TRUE(qor::test::tracedStart(capture,
                                     "The server localhost is refused: Certificate host check failed"));
  EXPECT_NE(tiny.log().find("CONNECT localhost:" + std::to_string(server.tlsPort())),
            std::string::npos)
      << tiny.log();
}

}  // namespace
