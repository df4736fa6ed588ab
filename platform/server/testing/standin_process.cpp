// The stand-in as a child process: fork, exec python3, wait for its ready file, stop and reap.
#include "platform/server/testing/standin_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace qor::standin {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollMs = 5;

int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::string script() { return QOR_SERVER_STANDIN_SCRIPT; }

Started start(const std::string &dir, const std::vector<std::string> &extra, double timeLimit,
              int startMs) {
  Started s;
  std::string ready = dir + "/ready", err = dir + "/stderr";
  std::vector<std::string> args = {"python3", script(), "--case", dir + "/case.json", "--ready",
                                   ready, "--record", dir + "/record", "--time-limit",
                                   std::to_string(timeLimit), "--parent-pid",
                                   std::to_string(getpid())};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char *> argv;
  // The pointers lead into the strings of args, so args must not change from here on. Building the
  // array before fork() spares the child any allocation.
  for (auto &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // A ready file left by an earlier run in this directory would end the wait below before the new
  // child listens.
  unlink(ready.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A test program that blocks signals for a SIGCHLD listener (as the daemon does) would pass
    // the mask on, and the stand-in would not hear its SIGTERM.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDONLY);
    if (fd >= 0) dup2(fd, 2);
    if (null >= 0) dup2(null, 0);
    execvp(argv[0], argv.data());
    // Reached only when execvp() fails. _exit() keeps the child from running the test program's
    // exit handlers or flushing its copied buffers; the parent then reports "ended at start".
    _exit(127);
  }
  if (pid < 0) {
    s.error = "fork failed";
    return s;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(startMs);
  while (access(ready.c_str(), F_OK) != 0) {
    int status;
    // This call reaps the child, so s.pid stays -1 and nobody waits for it again.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      s.error = "ended at start";
      return s;
    }
    if (Clock::now() > deadline) {
      stopChildProcess(pid, 1000);
      s.error = "did not come up in time";
      return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  std::ifstream in(ready);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // For "tls_port=4433", eq is 8, the key is "tls_port" and the value 4433.
    int value = atoi(line.c_str() + eq + 1);
    if (key == "port") s.port = value;
    if (key == "tls_port") s.tlsPort = value;
    if (key == "client_auth_port") s.clientAuthPort = value;
  }
  s.pid = pid;
  return s;
}

int waitChildProcess(pid_t pid, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() > deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return exitStatus(status);
}

int stopChildProcess(pid_t pid, int graceMs) {
  kill(pid, SIGTERM);
  int status = waitChildProcess(pid, graceMs);
  if (status != -2) return status;
  kill(pid, SIGKILL);
  int raw;
  // SIGKILL cannot be caught or blocked, so this wait needs no deadline. A child that ended by
  // itself just before still gives its own exit code.
  waitpid(pid, &raw, 0);
  return exitStatus(raw);
}

}  // namespace qor::standin
