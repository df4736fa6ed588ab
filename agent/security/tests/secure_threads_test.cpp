// Threads that open secure connections and exchange requests while the main thread rebuilds the
// SSL environments: every exchange succeeds, on the old environment or the new one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "agent/security/kpz_environment.h"
#include "agent/security/tests/secure_fixture.h"
#include "platform/server/testing/server_standin.h"

namespace qor::test {
namespace {

using kpz::test::pkiFile;

constexpr int kThreads = 3;
constexpr int kExchangesPerThread = 6;
constexpr int kReloads = 4;

TEST_F(SecureTest, ConnectionsWhileTheEnvironmentsAreRebuilt) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  importClient(pkiFile("client.p12"));
  StandInOptions options;
  options.cert = pkiFile("server-chain.pem");
  options.key = pkiFile("server.key");
  ServerStandIn standIn(R"({"exchanges": [{"times": "*"}]})", options);
  ASSERT_TRUE(standIn.running());
  const std::string body = "agentId=1234567\r\n<request:ok>\r\n";
  const std::string post = "POST /srv HTTP/1.0\r\nHost: localhost\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
  std::atomic<int> done{0}, good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kExchangesPerThread; ++i) {
        auto c = connect(standIn.tlsPort(), "localhost");
        int last = 0;
        if (c->openResult == 0 &&
            c->exchange(post, &last).find("<response:0,0,0:OK>") != std::string::npos &&
            last == -6)
          ++good;
        // Counted for a failed exchange too, otherwise the main loop would never reach 18 and end.
        ++done;
      }
    });
  int reloads = 0;
  while (done.load() < kThreads * kExchangesPerThread) {
    // Spreads the reloads over the run: they fall due at 0, 3, 6 and 9 finished exchanges.
    if (reloads < kReloads && done.load() >= reloads * 3) {
      EXPECT_EQ(reloadSslEnvironment(), 0);
      ++reloads;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads * kExchangesPerThread);
  // The threads may finish between two polls, so fewer than kReloads are accepted.
  EXPECT_GE(reloads, 2);
}

}  // namespace
}  // namespace qor::test
