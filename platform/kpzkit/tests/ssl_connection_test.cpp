// Secure connections of the SSL library against openssl s_server: handshakes and the checks that
// refuse a server, SNI, session resumption by peer id, the end of the data, client certificates.
#include <ctype.h>
#include <signal.h>
#include <stdlib.h>

#include "platform/kpzkit/tests/ssl_fixture.h"

namespace kpz::test {
namespace {

// Handshakes run against a real openssl s_server process, and the library's return codes,
// attributes and data are compared with what that peer must have caused. A test starts the server,
// builds an environment, then takes a connection through connect(), exchange() and
// closeConnection(). The server comes first because connect() asks it for its port, and settings
// go into the environment before it is initialised. Server, environments and sockets belong to the
// fixture, whose TearDown closes environments and sockets a test leaves behind.
const std::string kGet = "GET / HTTP/1.0\r\n\r\n";

TEST_F(SslTest, HandshakeAndExchangeOverEachProtocol) {
  for (const char *protocol : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(protocol);
    startServer("server-chain", {"-www", protocol});
    kpz_handle env = environment();
    // Both rounds reach the same loopback server; the host only sets the name or address that the
    // certificate must carry.
    for (const char *host : {"localhost", "127.0.0.1"}) {
      int rc = -1;
      kpz_handle conn = connect(env, host, &rc);
      ASSERT_EQ(rc, KPZ_OK) << host << ": " << kpz_strerror(rc);
      int type = 0;
      EXPECT_EQ(kpz_attribute_get_enum(conn, KPZ_HANDSHAKE_TYPE, &type), KPZ_OK);
      // The environment already holds a session in the second round, but no peer id is offered, so
      // this is a full handshake again.
      EXPECT_EQ(type, KPZ_SESSION_FIRST);
      std::string reply = exchange(conn, kGet, &rc);
      // exchange() reads until a code other than KPZ_OK, so the end of the data is the successful
      // outcome here, not an error.
      EXPECT_EQ(rc, KPZ_END_OF_DATA) << kpz_strerror(rc);
      EXPECT_EQ(reply.rfind("HTTP/1.0 200 ok", 0), 0u) << reply;
      // Index 6 is the minor version: "-tls1_2" has '2' there and "-tls1_3" has '3'.
      EXPECT_NE(reply.find(std::string("Protocol  : ") + (protocol[6] == '2' ? "TLSv1.2" : "TLSv1.3")),
                std::string::npos) << reply;
      char byte;
      int count = -1;
      EXPECT_EQ(kpz_secure_soc_read(conn, &byte, 1, &count), KPZ_END_OF_DATA);  // and stays so
      EXPECT_EQ(count, 0);
      closeConnection(conn);
    }
    server.stop();
  }
}

TEST_F(SslTest, ServersThatFailAPeerCheckAreRefused) {
  // One fault per row: the last three rows serve the good chain and vary only the host, and
  // "local" shows that a mere prefix of "localhost" does not match.
  struct Case {
    const char *chain;
    const char *host;
    int rc;
  } cases[] = {
      {"untrusted-chain", "localhost", KPZ_UNTRUSTED_CHAIN},
      {"server-expired-chain", "localhost", KPZ_CERT_VALIDITY},
      {"server-future-chain", "localhost", KPZ_CERT_VALIDITY},
      {"server-otherhost-chain", "localhost", KPZ_HOST_MISMATCH},
      {"server-chain", "127.0.0.2", KPZ_HOST_MISMATCH},
      {"server-chain", "local", KPZ_HOST_MISMATCH},
      {"server-chain", "other.example", KPZ_HOST_MISMATCH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.chain) + " as " + c.host);
    startServer(c.chain, {"-www"});
    kpz_handle env = environment();
    int rc = -1;
    kpz_handle conn = connect(env, c.host, &rc);
    EXPECT_EQ(rc, c.rc) << kpz_strerror(rc);
    // The message must fit the code: both validity cases, expired and not yet valid, share the
    // "expiry" text.
    EXPECT_NE(std::string(kpz_strerror(rc)).find(c.rc == KPZ_UNTRUSTED_CHAIN ? "chain"
                                                 : c.rc == KPZ_CERT_VALIDITY ? "expiry"
                                                                             : "host"),
              std::string::npos);
    int count = 0;
    char byte;
    // A refused handshake leaves a handle that cannot read but still has to be closed.
    EXPECT_EQ(kpz_secure_soc_read(conn, &byte, 1, &count), KPZ_INVALID_STATE);
    closeConnection(conn);
    // openssl s_client, trusting what the key database trusts, refuses the same server.
    std::string output;
    // s_client checks addresses and names by different options; a leading digit is enough to tell
    // this table's hosts apart. The cast keeps isdigit within its defined range.
    const bool address = isdigit(static_cast<unsigned char>(c.host[0])) != 0;
    // By default s_client goes on after a failed verification; -verify_return_error turns the
    // failure into a non-zero exit status, which this test relies on.
    EXPECT_NE(run({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server.port()),
                   "-CAfile", pkiFile("ca-chain.pem"), "-verify_return_error",
                   address ? "-verify_ip" : "-verify_hostname", c.host, "-brief"},
                  &output),
              0)
        << output;
    server.stop();
  }
  // And both accept the good one.
  startServer("server-chain", {"-www"});
  std::string output;
  // The same command succeeding here shows that the failures above came from the certificates and
  // hosts, not from a mistake in the arguments.
  EXPECT_EQ(run({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server.port()),
                 "-CAfile", pkiFile("ca-chain.pem"), "-verify_return_error", "-verify_hostname",
                 "localhost", "-brief"},
                &output),
            0)
      << output;
  int rc = -1;
  kpz_handle conn = connect(environment(), "localhost", &rc);
  EXPECT_EQ(rc, KPZ_OK);
  closeConnection(conn);
}

TEST_F(SslTest, TheSystemsTrustStoreIsNeverConsulted) {
  // OpenSSL's default trust locations follow these variables: a client that uses them (as
  // s_client does without -CAfile) trusts the other root; an environment must not.
  ASSERT_EQ(setenv("SSL_CERT_FILE", pkiFile("other-ca.pem").c_str(), 1), 0);
  // Both variables are set before the environment is created, so a library that read them at init
  // would pick them up.
  ASSERT_EQ(setenv("SSL_CERT_DIR", pkiDir().c_str(), 1), 0);
  startServer("untrusted-chain", {"-www"});
  std::string output;
  // Success without -CAfile proves that the variables work and lead to the other root; only then
  // does the refusal below mean anything.
  EXPECT_EQ(run({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server.port()),
                 "-verify_return_error", "-verify_hostname", "localhost", "-brief"},
                &output),
            0)
      << output;
  int rc = -1;
  kpz_handle conn = connect(environment(), "localhost", &rc);
  EXPECT_EQ(rc, KPZ_UNTRUSTED_CHAIN) << kpz_strerror(rc);
  closeConnection(conn);
}

// connect() leaves out KPZ_TARGET_HOST when the host is empty. The server's chain is the good one,
// so the missing host alone explains the code.
TEST_F(SslTest, NoTargetHostNoHandshake) {
  startServer("server-chain", {"-www"});
  int rc = -1;
  kpz_handle conn = connect(environment(), "", &rc);
  EXPECT_EQ(rc, KPZ_NO_TARGET_HOST);
  closeConnection(conn);
}

TEST_F(SslTest, OlderProtocolsAreRefused) {
  // An RSA server and the AES-SHA codes, which TLS 1.0 and 1.1 have too: only the protocol floor
  // can refuse them. The key database trusts that PKI's root.
  const std::string rsa = pkiDirWithRsa();
  // Replaces the database that SetUp made. The password stays the same, so the existing stash file
  // still opens it; the call must precede environment(), which reads the file.
  makeKeyDb(rsa + "/ca.pem");
  for (const char *protocol : {"-tls1", "-tls1_1", "-tls1_2"}) {
    // Started directly because startServer() takes its certificates from the ordinary PKI files.
    // Recent OpenSSL releases permit TLS 1.0 and 1.1 only at security level 0, so without that
    // cipher string the server itself would refuse them.
    ASSERT_TRUE(server.start({"-cert", rsa + "/server-rsa.pem", "-key", rsa + "/server-rsa.key",
                              "-cert_chain", rsa + "/intermediate.pem", "-www", protocol,
                              "-cipher", "DEFAULT:@SECLEVEL=0"}))
        << server.output();
    // The first round keeps the library's default specs, since environment() skips an empty
    // setting.
    for (const char *specs : {"", "352F"}) {
      SCOPED_TRACE(std::string(protocol) + " with specs " + specs);
      int rc = -1;
      kpz_handle conn = connect(environment({"", false, specs}), "localhost", &rc);
      // TLS 1.2 is the control: the same certificates and specs must connect there. Making one
      // side a std::string compares the text rather than two pointers.
      EXPECT_EQ(rc, protocol == std::string("-tls1_2") ? KPZ_OK : KPZ_HANDSHAKE_FAILED)
          << kpz_strerror(rc);
      closeConnection(conn);
    }
    server.stop();
  }
}

// With -tlsextdebug s_server prints the extensions it receives, which makes the client's server
// name visible in its output.
TEST_F(SslTest, HostNamesGoOutAsSniAndAddressesDoNot) {
  startServer("server-chain", {"-www", "-tlsextdebug"});
  kpz_handle env = environment();
  // The address goes first: one server handles both rounds, so a name printed for localhost could
  // still be in its output when the address is checked.
  for (const char *host : {"127.0.0.1", "localhost"}) {
    int rc = -1;
    kpz_handle conn = connect(env, host, &rc);
    ASSERT_EQ(rc, KPZ_OK) << kpz_strerror(rc);
    exchange(conn, kGet, &rc);
    closeConnection(conn);
    bool named = host[0] == 'l';
    EXPECT_EQ(server.output().find("\"server name\"") != std::string::npos, named)
        << host << "\n" << server.output();
  }
  EXPECT_NE(server.output().find("localhost"), std::string::npos);
}

TEST_F(SslTest, PeerIdResumesTheSessionOfItsHost) {
  for (const char *protocol : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(protocol);
    startServer("server-chain", {"-www", protocol});
    kpz_handle env = environment();
    int rc = -1;
    kpz_handle first = connect(env, "localhost", &rc);
    ASSERT_EQ(rc, KPZ_OK) << kpz_strerror(rc);
    exchange(first, kGet, &rc);  // a TLS 1.3 ticket arrives with the data
    const char *id = nullptr;
    int length = 0;
    ASSERT_EQ(kpz_attribute_get_buffer(first, KPZ_PEER_ID, &id, &length), KPZ_OK);
    ASSERT_EQ(length, 32);
    // Copied while the connection is open, so that later offers do not depend on how long the
    // library keeps the buffer.
    const std::string peerId(id, static_cast<size_t>(length));
    const char *session = nullptr;
    ASSERT_EQ(kpz_attribute_get_buffer(first, KPZ_SESSION_ID, &session, &length), KPZ_OK);
    closeConnection(first);

    // A session is resumed only if both the peer id and the target match. The third row's id has
    // the right length of 32 but was issued for no session.
    struct Next {
      const char *host;
      std::string offered;
      int type;
    } nexts[] = {
        {"localhost", peerId, KPZ_SESSION_RESUMED},
        {"127.0.0.1", peerId, KPZ_SESSION_FIRST},  // another target: never its session
        {"localhost", "00112233445566778899aabbccddeeff", KPZ_SESSION_FIRST},
        {"localhost", "", KPZ_SESSION_FIRST},
    };
    for (const Next &next : nexts) {
      kpz_handle conn = connect(env, next.host, &rc, next.offered);
      ASSERT_EQ(rc, KPZ_OK) << kpz_strerror(rc);
      int type = 0;
      EXPECT_EQ(kpz_attribute_get_enum(conn, KPZ_HANDSHAKE_TYPE, &type), KPZ_OK);
      EXPECT_EQ(type, next.type) << next.host << " offering " << next.offered;
      ASSERT_EQ(kpz_attribute_get_buffer(conn, KPZ_PEER_ID, &id, &length), KPZ_OK);
      // An offered id stays the connection's id even when no session was resumed for it; without
      // an offer only the reading of the attribute is checked.
      if (!next.offered.empty()) {
        EXPECT_EQ(std::string(id, static_cast<size_t>(length)), next.offered);
      }
      exchange(conn, kGet, &rc);
      closeConnection(conn);
    }
    // A new environment (as after a reload) knows none of the old sessions.
    kpz_handle fresh = environment();
    // Server, host and peer id are those that resumed above, so the full handshake can only come
    // from the environment, which owns the cache.
    kpz_handle conn = connect(fresh, "localhost", &rc, peerId);
    int type = 0;
    EXPECT_EQ(kpz_attribute_get_enum(conn, KPZ_HANDSHAKE_TYPE, &type), KPZ_OK);
    EXPECT_EQ(type, KPZ_SESSION_FIRST);
    closeConnection(conn);
    server.stop();
  }
}

TEST_F(SslTest, EndWithoutCloseNotifyIsTheEndOfTheData) {
  startServer("server-chain", {}, true);  // s_server relays its standard input
  int rc = -1;
  kpz_handle conn = connect(environment(), "localhost", &rc);
  ASSERT_EQ(rc, KPZ_OK) << kpz_strerror(rc);
  ASSERT_TRUE(server.process().writeInput("HTTP/1.0 200 OK\n\nbody\n"));
  std::string reply;
  char buffer[64];
  int count = 0;
  // The text is looked for before reading: once it is complete, a further read would wait for data
  // that does not come until the callback's five seconds ran out. The loop also allows for a reply
  // split over several reads.
  while (reply.find("body\n") == std::string::npos &&
         (rc = kpz_secure_soc_read(conn, buffer, sizeof buffer, &count)) == KPZ_OK)
    reply.append(buffer, static_cast<size_t>(count));
  ASSERT_EQ(reply, "HTTP/1.0 200 OK\n\nbody\n");
  server.process().signal(SIGKILL);  // the peer's socket closes without a closing alert
  EXPECT_EQ(kpz_secure_soc_read(conn, buffer, sizeof buffer, &count), KPZ_END_OF_DATA);
  EXPECT_EQ(count, 0);
  closeConnection(conn);
}

TEST_F(SslTest, ClientCertificateForAServerThatAsksForOne) {
  for (const char *protocol : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(protocol);
    // -Verify makes the client certificate mandatory. The server is given just the root, so
    // verification succeeds only if the client sends its intermediate too.
    startServer("server-chain", {"-www", protocol, "-Verify", "2", "-verify_return_error",
                                 "-CAfile", pkiFile("ca.pem")});
    int rc = -1;
    kpz_handle conn = connect(environment({kAgentLabel, false, ""}), "localhost", &rc);
    ASSERT_EQ(rc, KPZ_OK) << kpz_strerror(rc);
    std::string reply = exchange(conn, kGet, &rc);
    EXPECT_EQ(rc, KPZ_END_OF_DATA) << kpz_strerror(rc);
    // The server verified the chain (the intermediate came with the certificate).
    EXPECT_NE(reply.find("Client certificate"), std::string::npos) << reply;
    EXPECT_NE(reply.find("OU=ZOMV AGENT"), std::string::npos) << reply;
    closeConnection(conn);

    // Without one: TLS 1.2 refuses the handshake, TLS 1.3 the first read after it.
    conn = connect(environment(), "localhost", &rc);
    // A TLS 1.3 client finishes its handshake before the server has judged the certificate, so the
    // refusal is picked up by exchange(). In TLS 1.2 rc already holds it and nothing is sent.
    if (rc == KPZ_OK) exchange(conn, kGet, &rc);
    EXPECT_EQ(rc, KPZ_HANDSHAKE_FAILED) << kpz_strerror(rc);
    closeConnection(conn);
    server.stop();
  }
}

TEST_F(SslTest, ClosedEnvironmentLivesOnForItsConnections) {
  startServer("server-chain", {"-www"});
  kpz_handle env = environment();
  int rc = -1;
  kpz_handle conn = connect(env, "localhost", &rc);
  ASSERT_EQ(rc, KPZ_OK);
  // Closes through the fixture's own entry, the one environment() just appended. The call sets it
  // to null, so TearDown skips it; closing through env would leave a stale handle in the list.
  ASSERT_EQ(kpz_environment_close(&envs.back()), KPZ_OK);
  EXPECT_EQ(envs.back(), nullptr);
  std::string reply = exchange(conn, kGet, &rc);
  EXPECT_EQ(rc, KPZ_END_OF_DATA);
  EXPECT_EQ(reply.rfind("HTTP/1.0 200 ok", 0), 0u);
  closeConnection(conn);  // the environment goes with its last connection
}

}  // namespace
}  // namespace kpz::test
