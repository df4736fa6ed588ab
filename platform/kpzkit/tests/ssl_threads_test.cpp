// One environment shared by threads that connect at once: they all resume the cached session,
// and the cache and the environment's references stay sound.
#include <unistd.h>

#include <thread>

#include "platform/kpzkit/tests/ssl_fixture.h"

namespace kpz::test {
namespace {

// One connection fills the environment's session cache, then four threads connect three times each
// with its peer id, and all twelve handshakes must resume. The threads call the library directly
// instead of connect(), which would change the fixture's socket map from several threads at once.
TEST_F(SslTest, ThreadsShareOneEnvironment) {
  startServer("server-chain", {"-www", "-tls1_2"});
  kpz_handle env = environment();
  std::string peerId;
  {
    int rc = -1;
    kpz_handle conn = connect(env, "localhost", &rc);
    ASSERT_EQ(rc, KPZ_OK);
    const char *id = nullptr;
    int length = 0;
    ASSERT_EQ(kpz_attribute_get_buffer(conn, KPZ_PEER_ID, &id, &length), KPZ_OK);
    peerId.assign(id, static_cast<size_t>(length));
    exchange(conn, "GET / HTTP/1.0\r\n\r\n", &rc);
    closeConnection(conn);
  }
  constexpr int kThreads = 4, kRounds = 3;
  // One slot per thread, read only after the joins, so the counters need no lock.
  std::vector<int> resumed(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        int fd = connectLoopback(server.port());
        kpz_handle conn = nullptr;
        // A skipped round is not counted, so it still fails the final comparison.
        if (fd < 0 || kpz_secure_soc_open(env, &conn) != KPZ_OK) continue;
        kpz_attribute_set_buffer(conn, KPZ_USER_DATA, "10", 3);
        kpz_attribute_set_numeric_value(conn, KPZ_FD, fd);
        kpz_attribute_set_buffer(conn, KPZ_TARGET_HOST, "localhost", 0);
        kpz_attribute_set_buffer(conn, KPZ_PEER_ID, peerId.data(), static_cast<int>(peerId.size()));
        int type = 0;
        if (kpz_secure_soc_init(conn) == KPZ_OK &&
            kpz_attribute_get_enum(conn, KPZ_HANDSHAKE_TYPE, &type) == KPZ_OK &&
            type == KPZ_SESSION_RESUMED)
          ++resumed[t];
        int count = 0;
        char buffer[512];
        // 18 is the length of the request without its terminating null.
        kpz_secure_soc_write(conn, "GET / HTTP/1.0\r\n\r\n", 18, &count);
        while (kpz_secure_soc_read(conn, buffer, sizeof buffer, &count) == KPZ_OK) {
        }
        kpz_secure_soc_close(&conn);
        close(fd);
      }
    });
  }
  // TearDown closes the environment, so no thread may still be using it.
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(resumed[t], kRounds) << "thread " << t;
}

}  // namespace
}  // namespace kpz::test
