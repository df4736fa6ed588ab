// Starts the central-server stand-in for one test, waits until it listens, stops and reaps it,
// and reads back what it recorded of every request.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qor::test {

struct RecordedPart {
  std::vector<std::string> head;  // the part's header lines
  std::string data;               // its bytes, exactly as received
};

// One request as the stand-in received it.
struct RecordedRequest {
  int number = 0;
  std::string summary;                // its line of requests.log
  std::vector<std::string> head;      // request line, then the header lines in order
  std::vector<std::string> lines;     // protocol text lines as sent (escaped form)
  std::vector<std::string> decoded;   // the same lines decoded (\\n, \\r, \\xHH, \\\\ escapes)
  std::vector<RecordedPart> parts;    // file parts of a multipart body
  std::vector<std::string> verdict;   // {"ok"} or the differences from the exchange's "expect"
  std::string raw;                    // all bytes of the request (unless "record_raw" is false)
  bool ok() const { return verdict.size() == 1 && verdict[0] == "ok"; }
  // The value of the first header of that name, "" when there is none.
  std::string header(const std::string &name) const;
};

// The test signing key pair's private half (the public half is the one built into the agent's
// test builds): pass it as signKey so that ".sign2" files verify.
std::string testSigningKey();

struct StandInOptions {
  std::string signKey;      // PEM private key that signs ".sign2" files; "" for none
  double timeLimit = 60;    // seconds until the stand-in ends by itself
  bool ipv6 = true;         // also listen on ::1 (same port)
  // TLS ports: the server certificate and key (PEM) open one with server authentication; a
  // client CA as well opens one that asks for a client certificate and answers -601, -602 or
  // -603 when it is missing or its O or CN differs from the request's customer or agentId.
  std::string cert, key, clientCa;
};

class ServerStandIn {
 public:
  // Writes the case (JSON text) below the test root and starts the stand-in on a free loopback
  // port; fails the test (and leaves running() false) when it does not come up in time.
  explicit ServerStandIn(const std::string &caseJson, const StandInOptions &options = {});
  ~ServerStandIn();  // stop()
  ServerStandIn(const ServerStandIn &) = delete;
  ServerStandIn &operator=(const ServerStandIn &) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  int tlsPort() const { return tlsPort_; }
  int clientAuthPort() const { return clientAuthPort_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(const std::string &path = "/") const;
  const std::string &recordDir() const { return recordDir_; }

  // Waits up to timeoutMs for at least count recorded requests; whether they came.
  bool waitForRequests(size_t count, int timeoutMs = 5000) const;
  size_t requestCount() const;
  // Request number index + 1 (0: the first); an empty record when there is none.
  RecordedRequest request(size_t index) const;
  std::vector<RecordedRequest> requests() const;

  // Ends the stand-in (SIGTERM, then SIGKILL after a grace time) and reaps it; returns its exit
  // status (0 clean, 3 time limit, -1 killed or not running). Afterwards unusedExchanges() names
  // the scripted exchanges that no request used.
  int stop();
  // Waits up to timeoutMs for the stand-in to end by itself and reaps it: its exit status as
  // stop() gives it, or -2 when it still runs.
  int waitForExit(int timeoutMs);
  std::vector<std::string> unusedExchanges() const;
  // What the stand-in wrote on its standard error.
  std::string log() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0, tlsPort_ = 0, clientAuthPort_ = 0;
  std::string dir_, recordDir_;
};



}  // namespace qor::test
