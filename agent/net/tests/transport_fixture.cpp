// The HTTP client tests' transports to the server stand-in.
#include "agent/net/tests/transport_fixture.h"

#include <filesystem>

#include "agent/security/kpz_environment.h"

namespace qor::test {

// Turns the chosen transport into what a test needs: a name, a port, a placeholder, an identity
// and a check of the recorded request. SetUp runs first and brings up the security toolkit for the
// two TLS transports, then imports the client certificate that identity() later relies on. The
// switches have to stay in step when a transport is added.
std::string transportName(Transport transport) {
  switch (transport) {
    case Transport::Plain: return "plain";
    case Transport::Tls: return "tls";
    case Transport::ClientAuth: return "client_auth";
  }
  return "?";
}

int openDescriptors() {
  int n = 0;
  // The iterator holds a descriptor on the directory and counts it too, so only the difference
  // between two calls means anything.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

StandInOptions tlsStandIn(const std::string &chain) {
  StandInOptions options;
  options.cert = kpz::test::pkiFile(chain);
  options.key = kpz::test::pkiFile("server.key");
  options.clientCa = kpz::test::pkiFile("ca.pem");
  return options;
}

void TransportFixture::SetUp() {
  SecureTest::SetUp();
  if (!secure()) return;
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  if (transport == Transport::ClientAuth) importClient(kpz::test::pkiFile("client.p12"));
}

int TransportFixture::port(const ServerStandIn &server) const {
  switch (transport) {
    case Transport::Plain: return server.port();
    case Transport::Tls: return server.tlsPort();
    case Transport::ClientAuth: return server.clientAuthPort();
  }
  return 0;
}

std::string TransportFixture::portPattern() const {
  switch (transport) {
    case Transport::Plain: return "{port}";
    case Transport::Tls: return "{tls_port}";
    case Transport::ClientAuth: return "{client_port}";
  }
  return "";
}

Identity TransportFixture::identity() const {
  return transport == Transport::ClientAuth ? clientCertificateIdentity() : Identity{};
}

void TransportFixture::expectCarriedAsAsked(const RecordedRequest &request) const {
  const std::string &s = request.summary;
  // Comparing for equality checks both directions: a plain request that arrived over TLS fails as
  // well.
  EXPECT_EQ(s.find(" tls=TLSv1.") != std::string::npos, secure()) << s;
  EXPECT_EQ(s.find(" client_cert=yes client_cn=1234567 client_o=Test_Org") != std::string::npos,
            transport == Transport::ClientAuth)
      << s;
}

std::string TransportFixture::forTransport(std::string caseText) const {
  // Each placeholder is replaced until none is left, so a replacement must not contain its own
  // placeholder; "{port}" does not contain "{p}".
  for (auto [from, to] : {std::pair<std::string, std::string>{"{scheme}", scheme()},
                          {"{p}", portPattern()}})
    for (size_t at; (at = caseText.find(from)) != std::string::npos;)
      caseText.replace(at, from.size(), to);
  return caseText;
}

}  // namespace qor::test
