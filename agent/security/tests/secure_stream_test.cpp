// SSL Streams against real peers: openssl s_server (with -Verify for client authentication) and
// the central-server stand-in. The server's chain, validity and name are checked for the target
// host, a client certificate is offered when the keystore holds one, the peer id resumes
// sessions, and a server that ends without close_notify ends the data, not the connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "agent/security/kpz_environment.h"
#include "agent/security/ssl_environment.h"
#include "agent/security/tests/secure_fixture.h"
#include "platform/server/testing/server_standin.h"

namespace qor::test {
namespace {

using kpz::test::pkiFile;

TEST_F(SecureTest, AnExchangeWithAServerOfTheKeystoresCa) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  startServer("server.pem");
  for (const char *host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    auto c = connect(server.port(), host);
    ASSERT_EQ(c->openResult, 0);
    int last = 0;
    std::string reply = c->exchange(kGet, &last);
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 ok", 0), 0u) << reply;
    EXPECT_NE(reply.find("no client certificate available"), std::string::npos);
    EXPECT_EQ(last, -6);
  }
}

TEST_F(SecureTest, ARefusedServerIsARefusedConnectionThatSaysWhichCheckFailed) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  struct Case {
    const char *name;
    const char *certificate;
    bool intermediate;
    const char *host;
    const char *check;
  } cases[] = {
      {"unknown CA", "untrusted.pem", false, "localhost", "Certificate chain check failed"},
      {"expired", "server-expired.pem", true, "localhost", "Certificate expiry check failed"},
      {"not yet valid", "server-future.pem", true, "localhost", "Certificate expiry check failed"},
      {"other host", "server-otherhost.pem", true, "localhost", "Certificate host check failed"},
      {"other address", "server.pem", true, "127.0.0.2", "Certificate host check failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    startServer(c.certificate, {}, c.intermediate);
    TraceCapture capture;
    auto conn = connect(server.port(), c.host);
    EXPECT_EQ(conn->openResult, -12);
    EXPECT_TRUE(tracedStart(capture, std::string("Error during kpz_sec_soc_init function - rc=") +
                                         c.check));
    EXPECT_TRUE(tracedStart(capture, std::string("The server ") + c.host + " is refused: " +
                                         c.check));
    // The connection handle is gone; the plain socket is its owner's to close.
    EXPECT_EQ(static_cast<SecureSocket *>(conn->tls->impl)->connection, nullptr);
    EXPECT_NE(fcntl(conn->descriptor(), F_GETFD), -1);
    server.stop();
  }
}

TEST_F(SecureTest, AServerThatNeverAnswersTheHandshakeTimesOut) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
  TraceCapture capture;
  auto started = std::chrono::steady_clock::now();
  auto c = connect(ntohs(address.sin_port), "localhost", 1);  // connected, never served
  EXPECT_EQ(c->openResult, -11);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(tracedStart(capture, "Error during kpz_sec_soc_init function - rc=An I/O error"));
  close(listener);
}

TEST_F(SecureTest, ClientAuthenticationWithAndWithoutTheAgentsCertificate) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  startServer("server.pem", {"-Verify", "1", "-CAfile", pkiFile("ca.pem")});
  {
    // Without a certificate the TLS 1.3 server refuses after the handshake: the first read fails.
    TraceCapture capture;
    auto c = connect(server.port(), "localhost");
    ASSERT_EQ(c->openResult, 0);
    int last = 0;
    EXPECT_EQ(c->exchange(kGet, &last), "");
    EXPECT_EQ(last, -10);
    EXPECT_TRUE(capture.saw("Error during kpz_sec_soc_read function: rc=%s, rd_bytes=%d"));
  }
  importClient(pkiFile("client.p12"));
  auto c = connect(server.port(), "localhost");
  ASSERT_EQ(c->openResult, 0);
  int last = 0;
  std::string reply = c->exchange(kGet, &last);
  EXPECT_NE(reply.find("Subject: CN=1234567, OU=ZOMV AGENT, O=Test Org, C=US"), std::string::npos)
      << reply;
  EXPECT_EQ(last, -6);
}

TEST_F(SecureTest, ThePeerIdOfTheLastHandshakeResumesTheSession) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  startServer("server.pem");
  int last = 0;
  {
    TraceCapture capture;
    auto first = connect(server.port(), "localhost");
    ASSERT_EQ(first->openResult, 0);
    EXPECT_NE(first->exchange(kGet, &last).find("\nNew, TLSv1.3"), std::string::npos);
    ASSERT_NE(peerId, nullptr);
    EXPECT_EQ(peerIdLen, 32);
    // Traced by length and digest only.
    for (const TraceRecord &r : capture.records())
      EXPECT_EQ(r.text.find(std::string(peerId, static_cast<size_t>(peerIdLen))),
                std::string::npos)
          << r.text;
    EXPECT_TRUE(tracedStart(capture, "Peer id of the connection: 32 bytes, md5 "));
  }
  TraceCapture capture;
  auto second = connect(server.port(), "localhost");
  ASSERT_EQ(second->openResult, 0);
  EXPECT_NE(second->exchange(kGet, &last).find("\nReused, TLSv1.3"), std::string::npos);
}

// Over TLS 1.2 the session id is known at the handshake's end (TLS 1.3 has one only once a ticket
// came): neither it nor the peer id is ever traced in full.
TEST_F(SecureTest, IdsAreTracedByLengthAndDigestOnly) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  startServer("server.pem", {"-tls1_2"});
  TraceCapture capture;
  auto c = connect(server.port(), "localhost");
  ASSERT_EQ(c->openResult, 0);
  const char *session = nullptr;
  int length = 0;
  ASSERT_EQ(kpz_attr_get_buffer(static_cast<SecureSocket *>(c->tls->impl)->connection,
                                KPZ_SESSION_ID, &session, &length),
            KPZ_OK);
  ASSERT_GT(length, 0);
  ASSERT_NE(peerId, nullptr);
  std::vector<std::string> hidden{std::string(peerId, static_cast<size_t>(peerIdLen)),
                                  std::string(session, static_cast<size_t>(length)), ""};
  for (unsigned char byte : hidden[1]) {
    char digits[3];
    snprintf(digits, sizeof digits, "%02x", byte);
    hidden[2] += digits;
  }
  hidden.push_back(hidden[2].substr(0, 16));
  for (const TraceRecord &r : capture.records())
    for (const std::string &id : hidden) EXPECT_EQ(r.text.find(id), std::string::npos) << r.text;
  EXPECT_TRUE(tracedStart(capture, "Peer id of the connection: 32 bytes, md5 "));
  EXPECT_TRUE(tracedStart(capture, "Session id " + std::to_string(length) + " bytes, md5 "));
}

// A reload follows a certificate import: the rebuilt environments offer the client certificate.
TEST_F(SecureTest, AReloadKeepsOpenConnectionsAndForgetsThePeerId) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  importClient(pkiFile("client.p12"));
  startServer("server.pem");
  int last = 0;
  // s_server serves one connection at a time: each one ends before the next begins.
  ASSERT_EQ(connect(server.port(), "localhost")->exchange(kGet, &last).find("HTTP/1.0 200 ok"), 0u);
  ASSERT_NE(peerId, nullptr);
  auto open = connect(server.port(), "localhost");
  ASSERT_EQ(open->openResult, 0);
  SslEnvironmentHandle before = current_env_handle;
  TraceCapture capture;
  ASSERT_EQ(reloadSslEnvironment(), 0);
  EXPECT_TRUE(capture.traced("Freeing cached peerId ..."));
  EXPECT_NE(current_env_handle, before);
  EXPECT_EQ(peerId, nullptr);
  // The connection opened on the replaced environment still works.
  EXPECT_NE(open->exchange(kGet, &last).find("HTTP/1.0 200 ok"), std::string::npos);
  EXPECT_EQ(last, -6);
  open.reset();
  // The next one offers no peer id: a new session on the new environment.
  auto next = connect(server.port(), "localhost");
  ASSERT_EQ(next->openResult, 0);
  bool offeredNone = false;
  for (const TraceRecord &r : capture.records())
    offeredNone |= r.text.rfind("Peer id of the connection: 32 bytes", 0) == 0 &&
                   r.text.find("cached peer id: none") != std::string::npos;
  EXPECT_TRUE(offeredNone);
  EXPECT_NE(next->exchange(kGet, &last).find("\nNew, TLSv1.3"), std::string::npos);
}

// The stand-in ends each reply by closing its socket without close_notify, as HTTP/1.0 servers
// do: the data has ended, nothing failed.
TEST_F(SecureTest, TheServerStandInsTlsPorts) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  StandInOptions options;
  options.cert = pkiFile("server-chain.pem");
  options.key = pkiFile("server.key");
  options.clientCa = pkiFile("ca.pem");
  ServerStandIn standIn(R"({"exchanges": [{"times": "*"}]})", options);
  ASSERT_TRUE(standIn.running());
  const std::string body = "customer=Test Org\r\nagentId=1234567\r\n<request:ok>\r\n";
  const std::string post = "POST /srv HTTP/1.0\r\nHost: localhost\r\nContent-Type: text/plain\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  auto send = [&](int port, const char *host) {
    auto c = connect(port, host);
    EXPECT_EQ(c->openResult, 0);
    int last = 0;
    std::string reply = c->exchange(post, &last);
    EXPECT_EQ(last, -6) << reply;
    return reply;
  };
  EXPECT_NE(send(standIn.tlsPort(), "127.0.0.1").find("<response:0,0,0:OK>"), std::string::npos);
  EXPECT_NE(send(standIn.clientAuthPort(), "localhost").find("<response:0,-601,"),
            std::string::npos);
  importClient(pkiFile("client.p12"));
  EXPECT_NE(send(standIn.clientAuthPort(), "localhost").find("<response:0,0,0:OK>"),
            std::string::npos);
  ASSERT_TRUE(standIn.waitForRequests(3));
  EXPECT_NE(standIn.request(2).summary.find("client_cert=yes client_cn=1234567 client_o=Test_Org"),
            std::string::npos)
      << standIn.request(2).summary;
}

}  // namespace
}  // namespace qor::test
