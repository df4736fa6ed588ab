// What the SSL library's tests share: a key database trusting the test root CA, environments
// over plain socket callbacks, connections to openssl s_server, and reading to the end.
#pragma once

#include <gtest/gtest.h>
#include <kpzkit/kpzkm.h>
#include <kpzkit/kpzssl.h>

#include <map>
#include <string>
#include <vector>

#include "platform/kpzkit/testing/kpz_test_support.h"

namespace kpz::test {

constexpr char kAgentLabel[] = "zomv agent certificate";

// The I/O callbacks: a receive waits at most the seconds in the user data.
int receiveCallback(int fd, void *buffer, int size, char *userData);
int sendCallback(int fd, const void *buffer, int length);

class SslTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  struct Settings {
    std::string label;  // the client certificate, or none
    bool fips = false;
    std::string v3Specs;
  };
  // Replaces the key database by one that trusts the CA (and holds the agent's certificate of
  // the .p12 file when given), under the stashed password.
  void makeKeyDb(const std::string &caPem, const std::string &clientP12 = "");
  // An initialised environment; its init code in *rc when given (then it may be NULL).
  kpz_handle environment(const Settings &settings, int *rc = nullptr);
  kpz_handle environment() { return environment(Settings()); }

  // s_server with the given certificate chain (its key server.key) and further arguments.
  void startServer(const std::string &chain, std::vector<std::string> more = {},
                   bool pipeInput = false);

  // A connection on env to the server, handshake done: its code in *rc (then it may be NULL).
  kpz_handle connect(kpz_handle env, const std::string &host, int *rc,
                     const std::string &peerId = "");
  // Writes the request and reads until the end of the data; the last read code in *rc.
  std::string exchange(kpz_handle conn, const std::string &request, int *rc);
  void closeConnection(kpz_handle &conn);

  std::string dir, keyDb, stash;
  OpensslServer server;
  std::map<kpz_handle, int> sockets;  // each connection's plain socket
  std::vector<kpz_handle> envs;
};

}  // namespace kpz::test
