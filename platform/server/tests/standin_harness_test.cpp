// Tests of the harness that starts the server stand-in and reads its record, with a raw socket
// client standing in for the agent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/server/testing/server_standin.h"

namespace {

// Sends the bytes to the stand-in and returns everything it answers.
std::string exchange(int port, const std::string &request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

const char kBody[] = "timestamp=1000\r\nname=a&lf;b\r\n<request:ok>\r\n";

std::string post(const std::string &body) {
  // The length is counted from the body, so kBody gives "Content-Length: 43" (16 + 13 + 14 bytes,
  // line ends included).
  return "POST /zomv HTTP/1.0\r\nHost: x\r\nService: 8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The one request uses the exchange "params"; nothing asks for "never", so it must be the only
// name left over.
TEST(ServerStandInTest, RecordsRequestsAndNamesUnusedExchanges) {
  qor::test::ServerStandIn server(R"({"exchanges": [
    {"name": "params", "match": {"service": 8},
     "expect": {"lines": ["timestamp={digits}", "name=a&lf;b", "<request:ok>"]},
     "reply": {"params": [["a", "1"]]}},
    {"name": "never"}]})");
  ASSERT_TRUE(server.running());
  std::string reply = exchange(server.port(), post(kBody));
  // The expected text starts with the blank line that ends the headers, which pins down the start
  // of the body as well.
  EXPECT_NE(reply.find("\r\n\r\na=1\r\n<response:0,0,0:OK>\r\n"), std::string::npos) << reply;
  // The record is read from files, not from the connection, so wait for its log line before
  // looking at it.
  ASSERT_TRUE(server.waitForRequests(1));
  qor::test::RecordedRequest r = server.request(0);
  EXPECT_TRUE(r.ok()) << r.verdict[0];
  EXPECT_EQ(r.head[0], "POST /zomv HTTP/1.0");
  EXPECT_EQ(r.header("Service"), "8");
  EXPECT_EQ(r.lines[1], "name=a&lf;b");
  // This literal is a backslash and an n, not a line feed: the escape keeps a decoded line on one
  // line of the record.
  EXPECT_EQ(r.decoded[1], "name=a\\nb");
  EXPECT_EQ(r.raw, post(kBody));
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(server.unusedExchanges(), std::vector<std::string>{"never"});
}

TEST(ServerStandInTest, SignaturesOfTheTestKeyAre64Bytes) {
  qor::test::StandInOptions options;
  options.signKey = qor::test::testSigningKey();
  qor::test::ServerStandIn server(R"({"files": {"/f/installagent": {"text": "#!/bin/sh\n"}}})",
                                  options);
  ASSERT_TRUE(server.running());
  std::string reply = exchange(server.port(), "GET /f/installagent.sign2 HTTP/1.0\r\n\r\n");
  size_t body = reply.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos) << reply;
  // The 4 is the length of the blank-line marker: found at 60 in a reply of 128 bytes, it leaves
  // 128 - 60 - 4 = 64.
  EXPECT_EQ(reply.size() - body - 4, 64u);
}

TEST(ServerStandInTest, EndsByItselfAtItsTimeLimit) {
  qor::test::StandInOptions options;
  options.timeLimit = 0.3;
  qor::test::ServerStandIn server(R"({"exchanges": []})", options);
  ASSERT_TRUE(server.running());
  // 3 is the exit code for the time limit; -2 would mean that it still ran after five seconds.
  EXPECT_EQ(server.waitForExit(5000), 3);
  EXPECT_NE(server.log().find("time limit"), std::string::npos);
}

}  // namespace
