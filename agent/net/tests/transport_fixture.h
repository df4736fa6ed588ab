// The ways the HTTP client's tests reach the server stand-in: plain HTTP, TLS with server
// authentication, and TLS with client authentication, with the toolkit brought up for real over
// a keystore that trusts the test root CA.
#pragma once

#include <ostream>
#include <string>

#include "agent/net/tests/http_test_support.h"
#include "agent/security/tests/secure_fixture.h"

namespace qor::test {

enum class Transport { Plain, Tls, ClientAuth };

// "plain", "tls" or "client_auth", for test names and messages.
std::string transportName(Transport transport);
inline void PrintTo(Transport transport, std::ostream *out) { *out << transportName(transport); }

// How many descriptors this process has open: a connection that is not closed whole leaves one.
int openDescriptors();

// The stand-in's TLS ports with a server certificate chain of the test PKI (key server.key),
// asking client certificates of the test root CA on the client-authentication port.
StandInOptions tlsStandIn(const std::string &chain = "server-chain.pem");

// A test over one transport, set by the derived fixture's constructor.
class TransportFixture : public SecureTest {
 protected:
  // For TLS the toolkit comes up; for client authentication the test client certificate is
  // imported as well (before any test clock stands still: its validity is judged now).
  void SetUp() override;

  bool secure() const { return transport != Transport::Plain; }
  // What the stand-in needs for this transport.
  StandInOptions options() const { return secure() ? tlsStandIn() : StandInOptions{}; }
  int port(const ServerStandIn &server) const;
  int protocol() const { return secure() ? URL_HTTPS : URL_HTTP; }
  std::string scheme() const { return secure() ? "https" : "http"; }
  // The case-text placeholder of the port: "{port}", "{tls_port}" or "{client_port}".
  std::string portPattern() const;
  // The client certificate's identity with client authentication, else the default.
  Identity identity() const;
  // The request came over this transport: TLS or not, with the client certificate or without.
  void expectCarriedAsAsked(const RecordedRequest &request) const;
  // "{scheme}" and "{p}" in a case text replaced by this transport's scheme and port pattern.
  std::string forTransport(std::string caseText) const;

  Transport transport = Transport::Plain;
};

// The transport as the test's parameter.
class TransportTest : public TransportFixture, public ::testing::WithParamInterface<Transport> {
 protected:
  TransportTest() { transport = GetParam(); }
};

// All three transports, or the two that need no client identity.
inline auto allTransports() {
  return ::testing::Values(Transport::Plain, Transport::Tls, Transport::ClientAuth);
}
inline auto plainAndTls() { return ::testing::Values(Transport::Plain, Transport::Tls); }
// A parameter name for INSTANTIATE_TEST_SUITE_P.
inline std::string transportParamName(const ::testing::TestParamInfo<Transport> &info) {
  return transportName(info.param);
}

}  // namespace qor::test
