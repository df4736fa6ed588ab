// Test helpers around the toolkit: a PKI made with the openssl command, bounded child processes,
// openssl s_server as a peer, and loopback connections. They do not link the toolkit.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kpz::test {

// Runs the program to its end, at most timeoutMs; stdout and stderr go to *output when given.
// The exit status, or -1 when it could not start, died of a signal or had to be killed.
int run(const std::vector<std::string> &argv, std::string *output = nullptr,
        int timeoutMs = 20000);

// A process in the background, killed (SIGKILL) and reaped when the object goes.
class Child {
 public:
  Child() = default;
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child();
  // stdout and stderr go to outputFile; with pipeInput its stdin is a pipe fed by writeInput.
  bool start(const std::vector<std::string> &argv, const std::string &outputFile,
             bool pipeInput = false);
  bool writeInput(const std::string &text);
  void closeInput();
  void signal(int number);
  // The exit status once it ended within timeoutMs, -2 when it still runs, -1 after a signal.
  int wait(int timeoutMs);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// The PKI of make_test_pki.sh below root() + "/pki" (made once per test process); fails the
// test when the openssl command fails.
const std::string &pkiDir();
std::string pkiFile(const std::string &name);
// The same with the RSA server certificate too.
const std::string &pkiDirWithRsa();

// openssl s_server on a free loopback port, started with the arguments after "-accept port".
class OpensslServer {
 public:
  // True once it listens (its "ACCEPT" line came within the time limit).
  bool start(const std::vector<std::string> &arguments, bool pipeInput = false);
  int port() const { return port_; }
  std::string output() const;
  // True when text shows up in its output within timeoutMs.
  bool waitForOutput(const std::string &text, int timeoutMs = 10000) const;
  // Kills it; start may be called again.
  void stop();
  Child &process() { return child_; }

 private:
  Child child_;
  int port_ = 0;
  std::string outputFile_;
};

// A connected TCP socket to 127.0.0.1:port, or -1.
int connectLoopback(int port);

}  // namespace kpz::test
