// The communication control over TLS with the toolkit brought up for real: levels 1 and 2 with a
// CA certificate (and level 2's fall back without a client certificate), levels 1 and 2 without
// one, refused servers, the server's refusals of a client certificate, the clock resynchronised
// on code 6 (plain too), and single file downloads.
#include <gtest/gtest.h>

#include <stdio.h>

#include <filesystem>
#include <ostream>

#include <string>

#include "agent/cache/abs_clock.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/net/http/comm_control.h"
#include "agent/net/services.h"
#include "agent/net/tests/transport_fixture.h"
#include "agent/security/kpz_environment.h"

namespace {

using kpz::test::pkiFile;
using qor::test::ServerStandIn;

class CommTlsTest : public qor::test::SecureTest {
 protected:
  void SetUp() override {
    SecureTest::SetUp();
    snprintf(tempDir, sizeof tempDir, "%s/tmp", qor::test::root().c_str());
    qor::test::makeDirs(tempDir);
  }
  void TearDown() override {
    closeHttpCommunication();
    SecureTest::TearDown();
  }
  // The client certificate's identity, the stand-in's three ports.
  static CommSettings settings(int level, const ServerStandIn &server,
                               const char *organization = "Test Org",
                               const char *agentId = "1234567") {
    CommSettings s{};
    snprintf(s.agentId, sizeof s.agentId, "%s", agentId);
    s.securityLevel = level;
    snprintf(s.organization, sizeof s.organization, "%s", organization);
    snprintf(s.server, sizeof s.server, "127.0.0.1");
    snprintf(s.path, sizeof s.path, "zomv/servlet");
    s.port = static_cast<uint16_t>(server.port());
    s.securePort = static_cast<uint16_t>(server.tlsPort());
    s.clientAuthPort = static_cast<uint16_t>(server.clientAuthPort());
    return s;
  }
  // zylGetFileFromServer of uri from the default server into the temporary directory.
  int download(const char *uri) {
    ServerInfo file = default_server;
    snprintf(file.uri, sizeof file.uri, "%s", uri);
    snprintf(path, sizeof path, "%s/", tempDir);
    return zylGetFileFromServer(&file, path, sizeof path, 1);
  }

  qor::test::TraceCapture capture;
  CommInitInfo info{};
  char path[2048] = "";
};

struct LevelCase {
  const char *name;
  int level;
  bool clientCertificate;  // imported into the keystore
  int runsAt;              // the level the calls go at
  int pollingNeeded;
};
void PrintTo(const LevelCase &c, std::ostream *out) { *out << c.name; }

class LevelTest : public CommTlsTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, CallsAndDownloadsGoOverTheLevelsPort) {
  const LevelCase &c = GetParam();
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  if (c.clientCertificate) importClient(pkiFile("client.p12"));
  ServerStandIn server(R"({"exchanges": [{"match": {"service": 1},
      "expect": {"has_lines": ["customer=Test Org", "agentId=1234567"]},
      "reply": {"control": "0,0,0:OK"}}],
    "files": {"/installagent": {"text": "#!/bin/sh\n"}}})",
                       qor::test::tlsStandIn());
  CommSettings s = settings(c.level, server);
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  EXPECT_EQ(info.kpzkitStatus, KPZKIT_WORKING);
  EXPECT_EQ(info.certificatePollingNeeded, c.pollingNeeded);
  EXPECT_EQ(cur_sec, c.runsAt);
  int descriptors = qor::test::openDescriptors();
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5), COMM_OK);
  ASSERT_EQ(download("installagent"), 0);
  EXPECT_EQ(qor::test::readFile(std::string(tempDir) + "/installagent"), "#!/bin/sh\n");
  EXPECT_EQ(download("missing"), 2);
  EXPECT_EQ(qor::test::openDescriptors(), descriptors);
  ASSERT_TRUE(server.waitForRequests(3));
  EXPECT_EQ(server.stop(), 0);
  bool withCertificate = c.runsAt == 2;
  for (size_t i = 0; i < 2; ++i) {
    const qor::test::RecordedRequest r = server.request(i);
    EXPECT_TRUE(r.ok()) << r.summary << "\n" << r.verdict[0];
    EXPECT_NE(r.summary.find(" tls=TLSv1."), std::string::npos) << r.summary;
    EXPECT_EQ(r.summary.find(" client_cert=yes") != std::string::npos, withCertificate)
        << r.summary;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTest,
    ::testing::Values(LevelCase{"level_1", 1, false, 1, 0},
                      LevelCase{"level_1_with_a_client_certificate", 1, true, 1, 0},
                      LevelCase{"level_2", 2, true, 2, 0},
                      LevelCase{"level_2_without_client_certificate", 2, false, 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a CA certificate no call and no download leaves the agent, not even in clear: the
// keystore holds the client certificate only (status 3), or nothing at all, which leaves the
// toolkit not working (status 0).
TEST_F(CommTlsTest, LevelsOneAndTwoWithoutACaCertificateSendNothing) {
  ServerStandIn server(R"({"exchanges": []})", qor::test::tlsStandIn());
  for (bool clientCertificate : {true, false}) {
    if (clientCertificate) keystore(pkiFile("client.p12"), {});
    else qor::test::makeDirs(keydb());
    int status = clientCertificate ? KPZKIT_NO_CA_CERTIFICATE : KPZKIT_NOT_WORKING;
    ASSERT_EQ(initKpzkitEnvironment(qor::test::toolkitDir().c_str(), base().c_str(), 0), status);
    for (int level : {1, 2}) {
      SCOPED_TRACE(std::to_string(status) + " at level " + std::to_string(level));
      CommSettings s = settings(level, server);
      ASSERT_EQ(initHttpCommunication(&s, &info), 0);
      EXPECT_EQ(info.kpzkitStatus, status);
      EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PLUGIN, nullptr, nullptr, nullptr, 5),
                COMM_CONNECTION_ERROR);
      EXPECT_EQ(download("installagent"), 1);
      closeHttpCommunication();
    }
    closeKpzkitEnvironment();
    std::filesystem::remove_all(keydb());
  }
  EXPECT_TRUE(capture.saw("(no fall back to plain HTTP)"));
  EXPECT_TRUE(capture.traced("Error during getting of new SSL connection handle"));
  EXPECT_EQ(server.stop(), 0);
  // Without a CA nothing connects; without a working toolkit the TLS port sees connections that
  // end before a handshake, and not one byte of a request.
  for (const auto &r : server.requests()) EXPECT_TRUE(r.head.empty()) << r.summary;
}

struct RefusalCase {
  const char *name;
  const char *chain;
  const char *check;
};
void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

class RefusedServerTest : public CommTlsTest, public ::testing::WithParamInterface<RefusalCase> {};

// The call and the download fail as connection errors, logged with the check that failed.
TEST_P(RefusedServerTest, IsAConnectionError) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  ServerStandIn server(R"({"exchanges": [], "files": {"/installagent": {"text": "x"}}})",
                       qor::test::tlsStandIn(GetParam().chain));
  CommSettings s = settings(1, server);
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  int descriptors = qor::test::openDescriptors();
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5),
            COMM_CONNECTION_ERROR);
  EXPECT_EQ(download("installagent"), 1);
  EXPECT_EQ(qor::test::openDescriptors(), descriptors);
  EXPECT_TRUE(qor::test::tracedStart(
      capture, std::string("The server 127.0.0.1 is refused: ") + GetParam().check));
  EXPECT_TRUE(capture.saw("ctrlCommService - Service %d-%s connection error (%d)"));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedServerTest,
    ::testing::Values(RefusalCase{"unknown_ca", "untrusted-chain.pem",
                                  "Certificate chain check failed"},
                      RefusalCase{"expired", "server-expired-chain.pem",
                                  "Certificate expiry check failed"},
                      RefusalCase{"other_host", "server-otherhost-chain.pem",
                                  "Certificate host check failed"}),
    [](const auto &info) { return std::string(info.param.name); });

// The client-authentication port compares the certificate with the request's organisation and
// agent id.
TEST_F(CommTlsTest, TheServerRefusesACertificateOfAnotherAgent) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  importClient(pkiFile("client.p12"));
  ServerStandIn server(R"({"exchanges": [{"times": "*"}]})", qor::test::tlsStandIn());
  struct {
    const char *organization, *agentId, *logged;
  } cases[] = {
      {"Other Org", "1234567", "certificate organization mismatch the agent org"},
      {"Test Org", "99", "certificate agent id mismatch the agent id"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.logged);
    CommSettings s = settings(2, server, c.organization, c.agentId);
    ASSERT_EQ(initHttpCommunication(&s, &info), 0);
    ASSERT_EQ(cur_sec, 2);
    EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5),
              COMM_FAILURE);
    EXPECT_TRUE(capture.saw(c.logged));
    closeHttpCommunication();
  }
}

// Plain and over TLS: the agent's clock then differs from the host's, but certificates are
// still judged by the host's, so the second call gets through and is answered the same.
class TimeNotInSyncTest : public CommTlsTest, public ::testing::WithParamInterface<int> {};

TEST_P(TimeNotInSyncTest, SetsTheClockBothTimes) {
  ASSERT_EQ(bringUp(), KPZKIT_WORKING);
  ServerStandIn server(R"({"exchanges": [{"times": 2,
      "reply": {"control": "0,6,1718700000999:time not in sync"}}]})",
                       qor::test::tlsStandIn());
  CommSettings s = settings(GetParam(), server);
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  setValidTimeStatus(0);
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5),
            COMM_CLOCK_SET);
  int32_t valid = 0;
  EXPECT_NEAR(getZylAbsTimeWithOffset(0, &valid), 1718700000, 2);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5),
            COMM_FAILURE);
  ASSERT_TRUE(server.waitForRequests(2));
  EXPECT_EQ(server.request(1).summary.find(" tls=") != std::string::npos, GetParam() == 1);
}

INSTANTIATE_TEST_SUITE_P(Levels, TimeNotInSyncTest, ::testing::Values(0, 1),
                         [](const auto &info) { return "level_" + std::to_string(info.param); });

}  // namespace
