// A call waiting on a silent server, plain or over TLS, ends at once when the client stop pipe
// is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "agent/common/utility/stream/socket_stream.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/services.h"
#include "agent/net/tests/http_test_support.h"
#include "agent/net/tests/transport_fixture.h"

namespace {

using HttpStopTest = qor::test::TransportTest;

// The fixture's set-up opened the socket interface.
TEST_P(HttpStopTest, StopSocketIfEndsAPendingCall) {
  qor::test::TraceCapture capture;
  qor::test::ServerStandIn server(R"({"exchanges": [{"reply": {"hold": true}}]})", options());
  qor::test::ServiceLayer layer(port(server), "/zomv/servlet", protocol());
  auto call = std::async(std::launch::async, [] {
    ServiceResult result{};
    return executeService(nullptr, nullptr, SERVICE_PING, nullptr, nullptr, nullptr, &result, 60);
  });
  ASSERT_TRUE(server.waitForRequests(1));  // the request is out, the reply never comes
  auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(stopSocketIF(), 0);
  ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(call.get(), XVT_IO_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
  expectCarriedAsAsked(server.request(0));
}

INSTANTIATE_TEST_SUITE_P(Transports, HttpStopTest, qor::test::plainAndTls(),
                         qor::test::transportParamName);

}  // namespace
