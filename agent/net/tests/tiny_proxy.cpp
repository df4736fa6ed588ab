// Starting, waiting for and stopping tinyproxy.
#include "agent/net/tests/tiny_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/server/testing/standin_process.h"
#include "testing/test_root.h"

namespace qor::test {

namespace {

using Clock = std::chrono::steady_clock;
// Runs tinyproxy as a child process on a free loopback port and treats it as started once a
// connection to that port succeeds. The constructor repeats the start with a new port when an
// attempt fails, and stop() ends the child and forgets its pid. A positive pid_ is the sole sign
// of a running proxy, so each path that reaps the child must reset it.
constexpr int kStartMs = 5000;
constexpr int kStopGraceMs = 3000;
constexpr int kPollMs = 10;
constexpr int kTries = 5;  // free ports taken by someone else in between

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

TinyProxy::TinyProxy(const TinyProxyOptions &options) {
  // Numbers the directories, so that proxies in one process do not share a configuration or a log.
  static std::atomic<int> instances{0};
  dir_ = root() + "/tinyproxy." + std::to_string(++instances);
  makeDirs(dir_);
  // The body is empty because the condition does the work: each call picks a fresh port.
  for (int i = 0; i < kTries && !start(options); ++i) {
  }
  if (pid_ <= 0) ADD_FAILURE() << "tinyproxy did not come up: " << log();
}

bool TinyProxy::start(const TinyProxyOptions &options) {
  port_ = freeTcpPort();
  std::string conf = "Port " + std::to_string(port_) +
                     "\nListen 127.0.0.1\nTimeout 20\nMaxClients 64\nAllow 127.0.0.1\n"
                     "DisableViaHeader Yes\nLogLevel Connect\n";
  if (options.connectPort > 0) conf += "ConnectPort " + std::to_string(options.connectPort) + "\n";
  if (options.requireAuth) conf += "BasicAuth agent secret\n";
  writeFile(dir_ + "/tinyproxy.conf", conf);
  std::string confPath = dir_ + "/tinyproxy.conf", logPath = dir_ + "/log";
  pid_t pid = fork();
  if (pid == 0) {
    // Linux sends this signal when the thread that forked ends, not only when the whole process
    // does.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // -d keeps tinyproxy in the foreground, so the forked pid is the proxy itself.
    execlp("tinyproxy", "tinyproxy", "-d", "-c", confPath.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  if (pid < 0) return false;
  pid_ = pid;
  auto deadline = Clock::now() + std::chrono::milliseconds(kStartMs);
  while (!accepts(port_)) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Without this, stop() could signal a pid that the system has since given to another
      // process.
      pid_ = -1;  // reaped: it could not listen
      return false;
    }
    if (Clock::now() > deadline) {
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

TinyProxy::~TinyProxy() { stop(); }

void TinyProxy::stop() {
  if (pid_ <= 0) return;
  standin::stopChildProcess(pid_, kStopGraceMs);
  pid_ = -1;
}

std::string TinyProxy::log() const { return readFile(dir_ + "/log"); }

}  // namespace qor::test
