// Start, stop and record reading of the central-server stand-in for the tests.
#include "platform/server/testing/server_standin.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/server/testing/standin_process.h"
#include "testing/test_root.h"

namespace qor::test {

namespace {

using Clock = std::chrono::steady_clock;

// Each ServerStandIn owns one child process and one directory below the test root, and the two
// sides share data through files there: the constructor writes case.json, and the readers parse
// the child's record afresh on every call. requests.log is the index, since a request's position
// in it gives the number that names its other files. After construction only pid_ changes: it is
// positive while there is a child to reap, and stop() and waitForExit() clear it. The record can
// still be read after that.
constexpr int kStartMs = 10000;  // a loaded machine may take a while to start Python
constexpr int kStopGraceMs = 3000;
constexpr int kPollMs = 5;

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> fileLines(const std::string &path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Pads to three digits: 7 and ".head" give "007.head".
std::string numbered(int n, const std::string &suffix) {
  char name[32];
  snprintf(name, sizeof name, "%03d", n);
  return name + suffix;
}

}  // namespace

std::string testSigningKey() { return QOR_TEST_SIGNING_KEY; }

std::string RecordedRequest::header(const std::string &name) const {
  // The match is case-sensitive and wants exactly ": " after the name, so "Service" finds
  // "Service: 8" but not "service: 8".
  std::string prefix = name + ": ";
  for (size_t i = 1; i < head.size(); ++i)
    if (head[i].compare(0, prefix.size(), prefix) == 0) return head[i].substr(prefix.size());
  return "";
}

ServerStandIn::ServerStandIn(const std::string &caseJson, const StandInOptions &options) {
  static std::atomic<int> instances{0};
  dir_ = root() + "/standin." + std::to_string(++instances);
  recordDir_ = dir_ + "/record";
  makeDirs(recordDir_);
  writeFile(dir_ + "/case.json", caseJson);
  std::vector<std::string> extra;
  if (!options.signKey.empty()) extra.insert(extra.end(), {"--sign-key", options.signKey});
  if (!options.ipv6) extra.push_back("--no-ipv6");
  if (!options.cert.empty()) extra.insert(extra.end(), {"--cert", options.cert, "--key", options.key});
  if (!options.clientCa.empty()) extra.insert(extra.end(), {"--client-ca", options.clientCa});
  standin::Started s = standin::start(dir_, extra, options.timeLimit, kStartMs);
  // start() leaves no child behind when it fails. pid_ stays -1, which makes the destructor's
  // stop() return at once.
  if (s.pid <= 0) {
    ADD_FAILURE() << "server stand-in " << s.error << ": " << log();
    return;
  }
  pid_ = s.pid;
  port_ = s.port;
  tlsPort_ = s.tlsPort;
  clientAuthPort_ = s.clientAuthPort;
}

ServerStandIn::~ServerStandIn() { stop(); }

std::string ServerStandIn::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

size_t ServerStandIn::requestCount() const { return fileLines(recordDir_ + "/requests.log").size(); }

bool ServerStandIn::waitForRequests(size_t count, int timeoutMs) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Counts before looking at the clock, so a timeout of 0 still succeeds when the requests are
  // already there.
  while (requestCount() < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

RecordedRequest ServerStandIn::request(size_t index) const {
  RecordedRequest r;
  std::vector<std::string> log = fileLines(recordDir_ + "/requests.log");
  // The empty record has number 0 and no verdict, so its ok() is false.
  if (index >= log.size()) return r;
  r.number = static_cast<int>(index) + 1;
  r.summary = log[index];
  std::string base = recordDir_ + "/";
  r.head = fileLines(base + numbered(r.number, ".head"));
  r.lines = fileLines(base + numbered(r.number, ".lines"));
  r.decoded = fileLines(base + numbered(r.number, ".decoded"));
  r.verdict = fileLines(base + numbered(r.number, ".verdict"));
  r.raw = readFile(base + numbered(r.number, ".request"));
  // Parts count from 1 without gaps, and the first missing file ends the list.
  for (int k = 1;; ++k) {
    std::string part = base + numbered(r.number, ".part" + std::to_string(k));
    if (!exists(part)) break;
    r.parts.push_back({fileLines(part + ".head"), readFile(part)});
  }
  return r;
}

std::vector<RecordedRequest> ServerStandIn::requests() const {
  std::vector<RecordedRequest> out;
  for (size_t i = 0, n = requestCount(); i < n; ++i) out.push_back(request(i));
  return out;
}

int ServerStandIn::waitForExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  int status = standin::waitChildProcess(pid_, timeoutMs);
  // On -2 the child still runs and pid_ is kept for a later stop(). Otherwise it is reaped, and
  // the system may give its pid to another process.
  if (status != -2) pid_ = -1;
  return status;
}

int ServerStandIn::stop() {
  if (pid_ <= 0) return -1;
  int status = standin::stopChildProcess(pid_, kStopGraceMs);
  pid_ = -1;
  return status;
}

std::vector<std::string> ServerStandIn::unusedExchanges() const {
  return fileLines(recordDir_ + "/unused");
}

std::string ServerStandIn::log() const { return readFile(dir_ + "/stderr"); }

}  // namespace qor::test
