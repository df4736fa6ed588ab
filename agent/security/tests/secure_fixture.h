// What the secure-connection tests share: the toolkit brought up the daemon's way over a keystore
// that trusts the test root CA, openssl s_server peers, and SSL Streams over plain socket Streams.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/common/utility/stream/stream.h"
#include "agent/security/kpz_loader.h"
#include "agent/security/tests/keystore_fixture.h"

namespace qor::test {

// The plain socket Stream to a loopback port and the SSL Stream over it; both closed and freed
// when the object goes.
struct SecureConnection {
  SecureConnection() = default;
  SecureConnection(const SecureConnection &) = delete;
  SecureConnection &operator=(const SecureConnection &) = delete;
  ~SecureConnection();
  // The plain socket's descriptor (-1 once closed).
  int descriptor() const;
  // Writes the request whole, then reads until a read gives no bytes; that result in *last.
  std::string exchange(const std::string &request, int *last);

  Stream *socket = nullptr;
  Stream *tls = nullptr;
  int openResult = 0;  // of the SSL Stream
};

class SecureTest : public KeystoreTest {
 protected:
  SecureTest() : KeystoreTest(false) {}
  void SetUp() override;
  void TearDown() override;

  // The test root CA waiting as cert.arm in the keystore directory.
  void placeRootCa();
  // placeRootCa, then the toolkit brought up; the status.
  int bringUp(int fips = 0);
  // The .p12's private certificate imported into the keystore, the environments reloaded.
  void importClient(const std::string &p12);
  // Runs fill with the toolkit loaded for the test itself (to make key databases).
  template <class Fill>
  void withToolkit(Fill fill) {
    char version[security::kKpzVersionSize];
    ASSERT_EQ(loadKpzkit(toolkitDir().c_str(), version, sizeof version), 0);
    fill();
    unloadKpzkit();
  }
  // The keystore as a server drop would leave it: the database, its stash, no cert.arm.
  void keystore(const std::string &p12, const std::vector<std::pair<std::string, std::string>> &cas,
                const std::string &stashed = kDefaultPassword);
  // An SSL Stream for targetHost over a connected socket to 127.0.0.1:port, its open done.
  std::unique_ptr<SecureConnection> connect(int port, const std::string &targetHost,
                                            int timeout = 5);
  // openssl s_server -www with the certificate (key server.key, the intermediate sent along
  // unless told otherwise) and further arguments.
  void startServer(const std::string &certificate, std::vector<std::string> more = {},
                   bool withIntermediate = true);

  kpz::test::OpensslServer server;
};

// "GET / HTTP/1.0" and its blank line.
extern const char kGet[];

}  // namespace qor::test
