// The SSL tests' key database, environments, s_server peers and connections.
#include "platform/kpzkit/tests/ssl_fixture.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/test_root.h"

namespace kpz::test {

// Everything a test needs for a secure connection is built here: a key database with its stash,
// environments that read it, an s_server peer and connections over loopback sockets. SetUp creates
// the files first; environment() then reads them, startServer() provides the port and connect()
// joins the two. The library does not own the sockets, so the fixture maps connection handles to
// descriptors and closes them itself. One password is shared by the database and the stash, which
// is why makeKeyDb() can replace the database without writing a new stash.
constexpr char kPassword[] = "quvbarn";

// The user data is a number of seconds as text: "5" gives poll a limit of 5000 ms. Timeout and
// poll error both return -1, while a closed peer makes poll ready and recv return 0. The text must
// be set, as atoi cannot take null.
int receiveCallback(int fd, void *buffer, int size, char *userData) {
  pollfd p{fd, POLLIN, 0};
  int ready = poll(&p, 1, atoi(userData) * 1000);
  if (ready <= 0) return -1;
  return static_cast<int>(recv(fd, buffer, static_cast<size_t>(size), 0));
}

int sendCallback(int fd, const void *buffer, int length) {
  // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end the test
  // process instead of returning an error.
  return static_cast<int>(send(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL));
}

void SslTest::SetUp() {
  ASSERT_EQ(KPZKM_Init(), KPZKM_OK);
  dir = qor::test::root() + "/keydb";
  qor::test::makeDirs(dir);
  keyDb = dir + "/key.kdb";
  stash = dir + "/key.sth";
  makeKeyDb(pkiFile("ca.pem"), pkiFile("client.p12"));
  ASSERT_EQ(KPZKM_StashKeyDbPwd(keyDb.c_str(), kPassword), KPZKM_OK);
}

void SslTest::makeKeyDb(const std::string &caPem, const std::string &clientP12) {
  // The result is ignored because on the first call there is no database to remove.
  KPZKM_RemoveKeyDb(keyDb.c_str());
  KPZKM_DB_HANDLE db = nullptr;
  ASSERT_EQ(KPZKM_CreateNewKeyDb(keyDb.c_str(), kPassword, 0, &db), KPZKM_OK);
  unsigned char *der = nullptr;
  int length = 0;
  ASSERT_EQ(KPZKM_Base64DecodeFileToBuf(caPem.c_str(), &der, &length), KPZKM_OK);
  // EXPECT and not ASSERT: a failure must not return before the buffer is freed and the database
  // closed.
  EXPECT_EQ(KPZKM_StoreCACert(db, der, length, "ZOMV_Certificate_m275/21/12M07"), KPZKM_OK);
  KPZKM_Free(der);
  // The agent's private certificate; the environments use it only when asked to.
  if (!clientP12.empty()) {
    EXPECT_EQ(KPZKM_ImportKeys(db, clientP12.c_str(), "p12secret", kAgentLabel), KPZKM_OK);
  }
  KPZKM_CloseKeyDb(&db);
}

void SslTest::TearDown() {
  for (kpz_handle &env : envs)
    if (env != nullptr) kpz_environment_close(&env);
  // Holds only sockets of connections that a test did not close, for example after a failed
  // ASSERT.
  for (auto &socket : sockets) close(socket.second);
}

kpz_handle SslTest::environment(const Settings &settings, int *rc) {
  static kpz_iocallback callbacks{receiveCallback, sendCallback, nullptr, nullptr};
  kpz_handle env = nullptr;
  EXPECT_EQ(kpz_environment_open(&env), KPZ_OK);
  EXPECT_EQ(kpz_attribute_set_enum(env, KPZ_CLOSE_OPTION, KPZ_CLOSE_DELAYED), KPZ_OK);
  EXPECT_EQ(kpz_attribute_set_buffer(env, KPZ_KEYRING_FILE, keyDb.c_str(), 0), KPZ_OK);
  EXPECT_EQ(kpz_attribute_set_buffer(env, KPZ_KEYRING_STASH_FILE, stash.c_str(), 0), KPZ_OK);
  if (!settings.label.empty()) {
    EXPECT_EQ(kpz_attribute_set_buffer(env, KPZ_KEYRING_LABEL, settings.label.c_str(), 0), KPZ_OK);
  }
  if (settings.fips) {
    EXPECT_EQ(kpz_attribute_set_enum(env, KPZ_FIPS_MODE, KPZ_FIPS_MODE_ON), KPZ_OK);
  }
  if (!settings.v3Specs.empty()) {
    EXPECT_EQ(kpz_attribute_set_buffer(env, KPZ_V3_CIPHER_SPECS, settings.v3Specs.c_str(), 0),
              KPZ_OK);
  }
  EXPECT_EQ(kpz_attribute_set_callback(env, KPZ_IO_CALLBACK, &callbacks), KPZ_OK);
  EXPECT_EQ(kpz_attribute_set_numeric_value(env, KPZ_V3_SESSION_CACHE_SIZE, 8), KPZ_OK);
  // Comes after all the settings, since an initialised environment refuses further ones.
  int code = kpz_environment_init(env);
  if (rc != nullptr) {
    *rc = code;
  } else {
    EXPECT_EQ(code, KPZ_OK) << kpz_strerror(code);
  }
  // Added even when the init failed, because the opened handle still has to be closed.
  envs.push_back(env);
  return env;
}

void SslTest::startServer(const std::string &chain, std::vector<std::string> more,
                          bool pipeInput) {
  std::vector<std::string> arguments{"-cert", pkiFile(chain + ".pem"), "-key",
                                     pkiFile("server.key")};
  // The suffix is a request, not part of the file name: "server-expired-chain" is cut at index 14
  // to give server-expired.pem, sent along with the intermediate.
  if (chain.find("-chain") != std::string::npos)
    arguments = {"-cert", pkiFile(chain.substr(0, chain.find("-chain")) + ".pem"), "-key",
                 pkiFile("server.key"), "-cert_chain", pkiFile("intermediate.pem")};
  arguments.insert(arguments.end(), more.begin(), more.end());
  ASSERT_TRUE(server.start(arguments, pipeInput)) << server.output();
}

kpz_handle SslTest::connect(kpz_handle env, const std::string &host, int *rc,
                            const std::string &peerId) {
  int fd = connectLoopback(server.port());
  EXPECT_GE(fd, 0);
  kpz_handle conn = nullptr;
  EXPECT_EQ(kpz_secure_soc_open(env, &conn), KPZ_OK);
  // The length 2 includes the terminating null that atoi needs in receiveCallback().
  EXPECT_EQ(kpz_attribute_set_buffer(conn, KPZ_USER_DATA, "5", 2), KPZ_OK);
  EXPECT_EQ(kpz_attribute_set_numeric_value(conn, KPZ_FD, fd), KPZ_OK);
  if (!host.empty()) {
    EXPECT_EQ(kpz_attribute_set_buffer(conn, KPZ_TARGET_HOST, host.c_str(), 0), KPZ_OK);
  }
  if (!peerId.empty()) {
    EXPECT_EQ(kpz_attribute_set_buffer(conn, KPZ_PEER_ID, peerId.data(),
                                       static_cast<int>(peerId.size())), KPZ_OK);
  }
  *rc = kpz_secure_soc_init(conn);
  // Recorded whatever the handshake returned, so closeConnection() finds the socket of a refused
  // connection too.
  sockets[conn] = fd;
  return conn;
}

std::string SslTest::exchange(kpz_handle conn, const std::string &request, int *rc) {
  int written = 0;
  *rc = kpz_secure_soc_write(conn, request.data(), static_cast<int>(request.size()), &written);
  if (*rc != KPZ_OK) return "";
  EXPECT_EQ(written, static_cast<int>(request.size()));
  std::string reply;
  char buffer[333];  // an odd size, so that records end inside reads
  int count = 0;
  while ((*rc = kpz_secure_soc_read(conn, buffer, sizeof buffer, &count)) == KPZ_OK)
    reply.append(buffer, static_cast<size_t>(count));
  EXPECT_EQ(count, 0);
  return reply;
}

void SslTest::closeConnection(kpz_handle &conn) {
  // Looked up before the close, which sets conn to null and so loses the key.
  auto socket = sockets.find(conn);
  EXPECT_EQ(kpz_secure_soc_close(&conn), KPZ_OK);
  EXPECT_EQ(conn, nullptr);
  // Like the agent, the socket's owner closes it after the secure connection.
  if (socket != sockets.end()) {
    close(socket->second);
    // Erased so that TearDown does not close a descriptor number that may by then belong to
    // something else.
    sockets.erase(socket);
  }
}

}  // namespace kpz::test
