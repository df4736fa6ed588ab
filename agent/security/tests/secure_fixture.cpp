// The secure-connection tests' toolkit, peers and connections.
#include "agent/security/tests/secure_fixture.h"

#include <string.h>
#include <sys/stat.h>

#include "agent/common/utility/stream/socket_stream.h"
#include "agent/security/kpz_environment.h"
#include "agent/security/ssl_environment.h"

namespace qor::test {

// Brings the toolkit and an openssl s_server peer up for a test, takes them down after it, and
// opens SSL Streams to a local port. bringUp puts the root CA in place before it initialises the
// toolkit; importClient builds on that and reloads the environments. connect stacks an SSL Stream
// on a socket Stream and keeps the result of its open, and exchange then sends one request and
// gathers the reply.
const char kGet[] = "GET / HTTP/1.0\r\n\r\n";

SecureConnection::~SecureConnection() {
  // The SSL Stream was built over the socket Stream, so it is closed and freed while that one
  // still exists.
  if (tls != nullptr) {
    tls->close(tls->impl);
    closeSecureSocketStream(tls);
  }
  if (socket != nullptr) {
    socket->close(socket->impl);
    closeSocketStream(socket);
  }
}

int SecureConnection::descriptor() const {
  return static_cast<const SocketStreamImpl *>(socket->impl)->descriptor;
}

std::string SecureConnection::exchange(const std::string &request, int *last) {
  int32_t written = tls->write(tls->impl, request.data(), static_cast<int32_t>(request.size()), 0);
  // A short or failed write ends the exchange without a read, and its result goes to *last.
  if (written != static_cast<int32_t>(request.size())) {
    *last = written;
    return "";
  }
  std::string reply;
  char buffer[777];  // records end inside reads
  int32_t n;
  while ((n = tls->read(tls->impl, buffer, sizeof buffer, 0)) > 0)
    reply.append(buffer, static_cast<size_t>(n));
  *last = n;
  return reply;
}

void SecureTest::SetUp() {
  KeystoreTest::SetUp();
  ASSERT_EQ(initSocketIF(), 0);
}

void SecureTest::TearDown() {
  server.stop();
  closeKpzkitEnvironment();
  closeSocketIF();
}

void SecureTest::placeRootCa() {
  makeDirs(keydb());
  writeFile(certArm(), readFile(kpz::test::pkiFile("ca.pem")));
  ASSERT_EQ(chmod(certArm().c_str(), 0644), 0);
}

int SecureTest::bringUp(int fips) {
  placeRootCa();
  return initKpzkitEnvironment(toolkitDir().c_str(), base().c_str(), fips);
}

void SecureTest::importClient(const std::string &p12) {
  const std::string source = root() + "/source.kdb";
  // Needs the toolkit already up, as makeDb runs here without withToolkit.
  makeDb(source, kP12Password, p12);
  ASSERT_EQ(importClientCertificate(source.c_str(), kP12Password), 0);
  ASSERT_EQ(reloadSslEnvironment(), 0);
}

void SecureTest::keystore(const std::string &p12,
                          const std::vector<std::pair<std::string, std::string>> &cas,
                          const std::string &stashed) {
  makeDirs(keydb());
  withToolkit([&] {
    makeDb(keyDb(), kDefaultPassword, p12, ZYL_CLIENT_CERT_LABEL, cas);
    // The database is made with kDefaultPassword whatever is stashed, so a test can ask for a
    // stash that does not match. A failed assertion leaves only the lambda, and withToolkit still
    // unloads.
    ASSERT_EQ(kpzkm_stash_key_db_pwd(keyDb().c_str(), stashed.c_str()), KPZKM_OK);
  });
}

std::unique_ptr<SecureConnection> SecureTest::connect(int port, const std::string &targetHost,
                                                      int timeout) {
  auto c = std::make_unique<SecureConnection>();
  c->socket = newSocketStream("127.0.0.1", 9, static_cast<uint16_t>(port), timeout);
  EXPECT_NE(c->socket, nullptr);
  EXPECT_EQ(c->socket->open(c->socket->impl), 0);
  c->tls = newSecureSocketStream(c->socket, targetHost.c_str());
  EXPECT_NE(c->tls, nullptr);
  // Kept rather than asserted, because some tests expect a failure here, such as -12 for a refused
  // server or -11 for a timeout.
  c->openResult = c->tls->open(c->tls->impl);
  return c;
}

void SecureTest::startServer(const std::string &certificate, std::vector<std::string> more,
                             bool withIntermediate) {
  std::vector<std::string> arguments{"-cert", kpz::test::pkiFile(certificate), "-key",
                                     kpz::test::pkiFile("server.key"), "-www"};
  if (withIntermediate) {
    arguments.push_back("-cert_chain");
    arguments.push_back(kpz::test::pkiFile("intermediate.pem"));
  }
  arguments.insert(arguments.end(), more.begin(), more.end());
  ASSERT_TRUE(server.start(arguments)) << server.output();
}

}  // namespace qor::test
