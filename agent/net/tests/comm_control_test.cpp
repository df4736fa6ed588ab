// Tests of the communication control: the security level and its fall back, the default URL,
// the mapping of every outcome, and single file downloads (the clock resynchronisation is tested
// with the TLS levels in comm_tls_test.cpp).
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "agent/common/utility/agent_globals.h"
#include "agent/net/http/comm_control.h"
#include "agent/net/http/kpzkit_state.h"
#include "agent/net/http/service_defaults.h"
#include "agent/net/services.h"
#include "agent/net/tests/http_test_support.h"

namespace {

using qor::test::FixedWall;
using qor::test::ServerStandIn;

// The SSL environment's records as the set-up would leave them; these tests write them directly
// (the secure-connection tests bring the toolkit up for real).
void setRecords(int status, int present = 0, zyl_int64 agentId = 0, int32_t start = 0,
                int32_t end = 0) {
  // Both records are cleared first, so nothing from an earlier set-up within the same test carries
  // over.
  kpzInfo = KpzkitInfo{};
  kpzInfo.status = status;
  snprintf(kpzInfo.version, sizeof kpzInfo.version, "7.0.test");
  kpzInfo.caStartDate = 1600000000;
  kpzInfo.caExpirationDate = 1900000000;
  clientCertInfo = ClientCertInfo{};
  clientCertInfo.present = present;
  snprintf(clientCertInfo.organization, sizeof clientCertInfo.organization, "Acme");
  clientCertInfo.agentId = agentId;
  clientCertInfo.startDate = start;
  clientCertInfo.expirationDate = end;
}

// Each test starts with a working toolkit and no client certificate. wall_ must stay declared
// before system_, because members are built in declaration order and system_ takes wall_ in its
// constructor.
class CommControlTest : public ::testing::Test {
 protected:
  CommControlTest() : system_(wall_) {
    setRecords(KPZKIT_WORKING);
    snprintf(tempDir, sizeof tempDir, "%s/tmp", qor::test::root().c_str());
    qor::test::makeDirs(tempDir);
  }
  // The communication state is global; without this close the default URL of one test would still
  // be there in the next.
  ~CommControlTest() override { closeHttpCommunication(); }

  CommSettings settings(int level, int port, const char *agentId = "42") {
    CommSettings s{};
    snprintf(s.agentId, sizeof s.agentId, "%s", agentId);
    s.securityLevel = level;
    snprintf(s.organization, sizeof s.organization, "Acme");
    snprintf(s.server, sizeof s.server, "127.0.0.1");
    snprintf(s.path, sizeof s.path, "zomv/servlet");
    s.port = static_cast<uint16_t>(port);
    // The plain, secure and client authentication ports all differ, so the port in defaultUrl()
    // shows which level is in force.
    s.securePort = 9443;
    s.clientAuthPort = 9444;
    return s;
  }
  // The default URL the service layer holds now.
  std::string defaultUrl() {
    ServiceDefaults d;
    if (!copyServiceDefaults(nullptr, nullptr, &d)) return "(none)";
    return std::string(d.url->protocol == URL_HTTPS ? "https" : "http") + "://" + d.url->host +
           ":" + std::to_string(d.url->port) + d.url->uri + " id " + std::to_string(d.agentId);
  }

  FixedWall wall_;
  qor::sys::ScopedSystem system_;
  qor::test::TraceCapture capture;
  CommInitInfo info{};
};

TEST_F(CommControlTest, LevelTwoFallsBackWithoutAValidClientCertificate) {
  CommSettings s = settings(2, 9080);
  // The constructor's records hold no client certificate, so level 2 is set up as level 1: port
  // 9443, cur_sec 1 and polling requested.
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  EXPECT_EQ(info.certificatePollingNeeded, 1);
  EXPECT_EQ(info.agentId, 42);
  EXPECT_EQ(cur_sec, 1);
  EXPECT_EQ(defaultUrl(), "https://127.0.0.1:9443/zomv/servlet id 42");
  EXPECT_STREQ(info.kpzkitVersion, "7.0.test");
  EXPECT_EQ(info.caExpirationDate, 1900000000);
  closeHttpCommunication();

  // Expired a second ago.
  setRecords(KPZKIT_WORKING, 1, 777, FixedWall::kSeconds - 100, FixedWall::kSeconds - 1);
  // With "0" as the configured id the agent id comes from the certificate, 777, even though that
  // certificate has expired and the level drops to 1.
  CommSettings zero = settings(2, 9080, "0");
  info = {};
  ASSERT_EQ(initHttpCommunication(&zero, &info), 0);
  EXPECT_EQ(info.certificatePollingNeeded, 1);
  EXPECT_EQ(info.agentId, 777);
  EXPECT_EQ(cur_sec, 1);
  EXPECT_TRUE(capture.saw("ERROR: the client certificate is expired ! - schedule polling..."));
  closeHttpCommunication();

  // The fixed time now lies inside the validity period, so level 2 holds and port 9444 is used.
  // The configured id 42 wins over the certificate's 777.
  setRecords(KPZKIT_WORKING, 1, 777, FixedWall::kSeconds - 100, FixedWall::kSeconds + 100);
  info = {};
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  EXPECT_EQ(info.certificatePollingNeeded, 0);
  EXPECT_EQ(cur_sec, 2);
  EXPECT_EQ(defaultUrl(), "https://127.0.0.1:9444/zomv/servlet id 42");
}

TEST_F(CommControlTest, BadLevelAndChangesOfTheLevel) {
  CommSettings bad = settings(3, 9080);
  // A refused level must leave no default URL behind.
  EXPECT_EQ(initHttpCommunication(&bad, &info), COMM_FAILURE);
  EXPECT_EQ(defaultUrl(), "(none)");
  CommSettings s = settings(1, 9080);
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  // An empty agent id means keep the present one, here 42. Unlike the initial set-up, this change
  // goes to level 2 and port 9444 although the records hold no client certificate.
  CommSettings change = settings(2, 9080, "");
  ASSERT_EQ(changeHttpCommSettings(&change), 0);
  EXPECT_EQ(defaultUrl(), "https://127.0.0.1:9444/zomv/servlet id 42");
  change = settings(2, 9080, "43");
  change.force = 1;
  ASSERT_EQ(changeHttpCommSettings(&change), 0);  // same level: no new URL, the id changes
  EXPECT_EQ(defaultUrl(), "https://127.0.0.1:9444/zomv/servlet id 43");
  // Assigning fresh settings also puts force back to 0; the id 43 from the step before is kept.
  change = settings(0, 9080, "");
  ASSERT_EQ(changeHttpCommSettings(&change), 0);
  EXPECT_EQ(defaultUrl(), "http://127.0.0.1:9080/zomv/servlet id 43");
  EXPECT_EQ(cur_sec, 0);
  // The failed change must not touch the level in force, so cur_sec is still 0 afterwards.
  change.securityLevel = 5;
  EXPECT_EQ(changeHttpCommSettings(&change), COMM_FAILURE);
  EXPECT_EQ(cur_sec, 0);
}

struct CodeCase {
  const char *control;
  int status;
  const char *logged;  // a format the mapping writes
};

class OutcomeTest : public CommControlTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(OutcomeTest, ServerCodeToCommStatus) {
  ServerStandIn server(std::string(R"({"exchanges": [{"reply": {"control": ")") +
                       GetParam().control + "\"}}]}");
  CommSettings s = settings(0, server.port());
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  // A null server record sends the call to the default server that the initialisation has just
  // set.
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PLUGIN, nullptr, nullptr, nullptr, 5),
            GetParam().status);
  EXPECT_TRUE(capture.saw(GetParam().logged)) << GetParam().logged;
}

// A first number of 0 leaves the outcome to the second: "0,-1,0:who" gives COMM_UNKNOWN_AGENT, and
// a number without a case of its own, such as -12345, gives COMM_FAILURE. A first number of 1 is a
// remote error even when the second is 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, OutcomeTest,
    ::testing::Values(
        CodeCase{"0,0,0:OK", COMM_OK, "ctrlCommService - Service %d-%s ok (%d-%s)"},
        CodeCase{"0,1,0:new", COMM_NEW_AGENT_PLUGIN, "new agent plugin (%d-%s)"},
        CodeCase{"0,510,0:hw", COMM_HW_RESCAN, "Server's HW_RESET request to perform hw rescan"},
        CodeCase{"0,-1,0:who", COMM_UNKNOWN_AGENT, "unknown agent (%d-%s) ... unplugged"},
        CodeCase{"0,-8,0:dup", COMM_PACKET_ALREADY_RECEIVED, "packet already received"},
        CodeCase{"0,-11,0:denied", COMM_PLUGIN_DENIED, "plug-in denied by \"force\""},
        CodeCase{"0,-501,0:guid", COMM_PLUGIN_DENIED, "wrong serverID"},
        CodeCase{"0,-802,0:file", COMM_UNKNOWN_FILE, "unknown file"},
        CodeCase{"0,-999,0:oops", COMM_FAILURE, "server internal error"},
        CodeCase{"0,-12345,0:what", COMM_FAILURE, "unknown error (%d-%s)"},
        CodeCase{"1,0,0:failed", COMM_FAILURE, "ctrlCommService - Service %d-%s remote error"}),
    [](const auto &info) {
      // GoogleTest wants names of letters, digits and underscores, each used once. "0,-1,0:who"
      // becomes rc_code_value_0__1_0, while "0,1,0:new" becomes rc_code_value_0_1_0. The text is
      // dropped, so two cases with the same three numbers would clash.
      std::string n = info.param.control;
      n = n.substr(0, n.find(':'));
      for (char &c : n)
        if (c == ',' || c == '-') c = '_';
      return "rc_code_value_" + n;
    });

TEST_F(CommControlTest, TransportFailuresAndAServerRecordOfItsOwn) {
  ServerStandIn server(R"({"exchanges": [{"reply": {"status": 404}},
      {"match": {"target": "/other/servlet"}, "reply": {}}]})");
  CommSettings s = settings(0, qor::test::freeTcpPort());
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PING, nullptr, nullptr, nullptr, 5),
            COMM_CONNECTION_ERROR);
  ServerInfo own{};
  snprintf(own.host, sizeof own.host, "127.0.0.1");
  snprintf(own.uri, sizeof own.uri, "zomv/servlet");
  own.httpPort = static_cast<uint16_t>(server.port());
  EXPECT_EQ(ctrlHttpCommService(&own, SERVICE_PING, nullptr, nullptr, nullptr, 5), COMM_FAILURE);
  EXPECT_TRUE(capture.saw("ctrlCommService - Service %d-%s http error (%d)"));
  // This URI has a leading slash and the one before had none; the exact target in the script shows
  // that the slash is not doubled.
  snprintf(own.uri, sizeof own.uri, "/other/servlet");
  EXPECT_EQ(ctrlHttpCommService(&own, SERVICE_PING, nullptr, nullptr, nullptr, 5), COMM_OK);
}

TEST_F(CommControlTest, DownloadsOfSingleFiles) {
  ServerStandIn server(R"({"files": {"/installagent": {"text": "#!/bin/sh\n"}}})");
  CommSettings s = settings(0, server.port());
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  // The copy is taken after the initialisation so that it carries the host and port just set;
  // changes to it leave the default server alone.
  ServerInfo file = default_server;
  snprintf(file.uri, sizeof file.uri, "installagent");
  char path[2048];
  // The path ends in a slash and names only a directory; the file name is taken from the URI,
  // giving tempDir/installagent.
  snprintf(path, sizeof path, "%s/", tempDir);
  ASSERT_EQ(zylGetFileFromServer(&file, path, sizeof path, 1), 0);
  EXPECT_EQ(qor::test::readFile(std::string(tempDir) + "/installagent"), "#!/bin/sh\n");
  snprintf(file.uri, sizeof file.uri, "missing");
  // The path is passed as a writable buffer with its size, so the directory is written into it
  // again before the next download.
  snprintf(path, sizeof path, "%s/", tempDir);
  // The results tell the failures apart: 2 when the server answered with an HTTP error, 1 when no
  // connection was made.
  EXPECT_EQ(zylGetFileFromServer(&file, path, sizeof path, 1), 2);
  EXPECT_TRUE(capture.saw("zylGetFileFromServer - Download of %s from %s:%d/%s -> http error (%d)"));
  file.httpPort = static_cast<uint16_t>(qor::test::freeTcpPort());
  EXPECT_EQ(zylGetFileFromServer(&file, path, sizeof path, 1), 1);
}

TEST_F(CommControlTest, SecureLevelWithoutCaCertificateSendsNothingInClear) {
  ServerStandIn server(R"({"exchanges": []})");
  setRecords(KPZKIT_NO_CA_CERTIFICATE);
  CommSettings s = settings(1, server.port());
  s.securePort = static_cast<uint16_t>(server.port());
  // The set-up itself succeeds without a CA certificate and only reports the status; it is the
  // calls and downloads that fail.
  ASSERT_EQ(initHttpCommunication(&s, &info), 0);
  EXPECT_EQ(info.kpzkitStatus, KPZKIT_NO_CA_CERTIFICATE);
  ServerInfo own = default_server;
  EXPECT_EQ(ctrlHttpCommService(&own, SERVICE_PLUGIN, nullptr, nullptr, nullptr, 5),
            COMM_CONNECTION_ERROR);
  // The default server is tried as well as a record passed in, and the file download below, so
  // that no route falls back to plain HTTP.
  EXPECT_EQ(ctrlHttpCommService(nullptr, SERVICE_PLUGIN, nullptr, nullptr, nullptr, 5),
            COMM_CONNECTION_ERROR);
  char path[2048];
  snprintf(path, sizeof path, "%s/", tempDir);
  EXPECT_EQ(zylGetFileFromServer(&own, path, sizeof path, 1), 1);
  EXPECT_TRUE(capture.saw("(no fall back to plain HTTP)"));
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
