// Start, stop and record reading of the central-server stand-in for the tests.
#include "platform/server/testing/server_standin.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/test_root.h"

namespace qor::test {

namespace {

using Clock = std::chrono::steady_clock;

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

std::string numbered(int n, const std::string &suffix) {
  char name[32];
  snprintf(name, sizeof name, "%03d", n);
  return name + suffix;
}

}  // namespace

std::string serverStandInScript() { return QOR_SERVER_STANDIN_SCRIPT; }

std::string RecordedRequest::header(const std::string &name) const {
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
  std::string ready = dir_ + "/ready";
  std::vector<std::string> args = {"python3", serverStandInScript(), "--case", dir_ + "/case.json",
                                   "--ready", ready, "--record", recordDir_, "--time-limit",
                                   std::to_string(options.timeLimit), "--parent-pid",
                                   std::to_string(getpid())};
  if (!options.signKey.empty()) args.insert(args.end(), {"--sign-key", options.signKey});
  if (!options.ipv6) args.push_back("--no-ipv6");
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::string errPath = dir_ + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDONLY);
    if (err >= 0) dup2(err, 2);
    if (null >= 0) dup2(null, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork";
    return;
  }
  pid_ = pid;
  auto deadline = Clock::now() + std::chrono::milliseconds(kStartMs);
  while (!exists(ready)) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ADD_FAILURE() << "server stand-in ended at start: " << log();
      return;
    }
    if (Clock::now() > deadline) {
      stop();
      ADD_FAILURE() << "server stand-in did not come up: " << log();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  for (const std::string &line : fileLines(ready))
    if (line.compare(0, 5, "port=") == 0) port_ = atoi(line.c_str() + 5);
}

ServerStandIn::~ServerStandIn() { stop(); }

std::string ServerStandIn::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

size_t ServerStandIn::requestCount() const { return fileLines(recordDir_ + "/requests.log").size(); }

bool ServerStandIn::waitForRequests(size_t count, int timeoutMs) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (requestCount() < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

RecordedRequest ServerStandIn::request(size_t index) const {
  RecordedRequest r;
  std::vector<std::string> log = fileLines(recordDir_ + "/requests.log");
  if (index >= log.size()) return r;
  r.number = static_cast<int>(index) + 1;
  r.summary = log[index];
  std::string base = recordDir_ + "/";
  r.head = fileLines(base + numbered(r.number, ".head"));
  r.lines = fileLines(base + numbered(r.number, ".lines"));
  r.decoded = fileLines(base + numbered(r.number, ".decoded"));
  r.verdict = fileLines(base + numbered(r.number, ".verdict"));
  r.raw = readFile(base + numbered(r.number, ".request"));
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
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (Clock::now() > deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ServerStandIn::stop() {
  if (pid_ <= 0) return -1;
  int status = stopChildProcess(pid_, kStopGraceMs);
  pid_ = -1;
  return status;
}

int stopChildProcess(pid_t pid, int graceMs) {
  kill(pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ServerStandIn::unusedExchanges() const {
  return fileLines(recordDir_ + "/unused");
}

std::string ServerStandIn::log() const { return readFile(dir_ + "/stderr"); }

}  // namespace qor::test
