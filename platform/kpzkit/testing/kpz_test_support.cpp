// Bounded child processes, the test PKI and openssl s_server for the toolkit's tests.
#include "platform/kpzkit/testing/kpz_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "testing/test_root.h"

namespace kpz::test {
namespace {

constexpr int kPollMs = 10;

// The monotonic clock keeps deadlines right when the system time is changed. 5 s and 250000000 ns
// give 5250.
long nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The result points into the strings of argv, which must outlive it. The closing null is what
// execvp takes as the end of the list.
std::vector<char *> argvOf(const std::vector<std::string> &argv) {
  std::vector<char *> out;
  for (const std::string &a : argv) out.push_back(const_cast<char *>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string makePki(bool rsa) {
  std::string dir = qor::test::root() + (rsa ? "/pki-rsa" : "/pki");
  std::vector<std::string> argv{KPZ_TEST_PKI_SCRIPT, dir};
  if (rsa) argv.push_back("rsa");
  std::string output;
  int status = run(argv, &output, 60000);
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value; the
  // script's output is shown when it fails.
  EXPECT_EQ(status, 0) << output;
  return dir;
}

}  // namespace

// Kills and reaps a child that is still running, so neither a process nor a zombie is left behind.
// After a successful wait() pid_ is -1, and no signal can hit a reused process id.
Child::~Child() {
  closeInput();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Child::start(const std::vector<std::string> &argv, const std::string &outputFile,
                  bool pipeInput) {
  int in[2] = {-1, -1};
  // Close-on-exec keeps the child from inheriting the write end of its own input, which would stop
  // it from seeing the end of that input.
  if (pipeInput && pipe2(in, O_CLOEXEC) != 0) return false;
  int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  // Built before the fork, so that the child allocates no memory between fork and exec.
  std::vector<char *> args = argvOf(argv);
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDONLY);
    // dup2 gives copies without close-on-exec, so descriptors 0 to 2 survive the exec.
    dup2(pipeInput ? in[0] : null, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(args[0], args.data());
    // _exit leaves the parent's buffered output and exit handlers alone; 127 is the shell's code
    // for a command not found.
    _exit(127);
  }
  close(out);
  if (pipeInput) {
    close(in[0]);
    input_ = in[1];
  }
  return pid_ > 0;
}

bool Child::writeInput(const std::string &text) {
  return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void Child::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void Child::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

// Gives the exit code, -1 when there is no child or a signal ended it, and -2 on timeout. After -2
// the child still runs and can be waited for again.
int Child::wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const long deadline = nowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (nowMs() >= deadline) return -2;
    usleep(kPollMs * 1000);
  }
}

int run(const std::vector<std::string> &argv, std::string *output, int timeoutMs) {
  // The name is fixed, so two runs under the same test root must not overlap.
  std::string file = qor::test::root() + "/.run-output";
  int status;
  {
    // The inner block ends the child's life before its output is read and the file is removed.
    Child child;
    if (!child.start(argv, file)) return -1;
    status = child.wait(timeoutMs);
    if (status == -2) status = -1;  // the destructor kills it
  }
  if (output != nullptr) *output = qor::test::readFile(file);
  unlink(file.c_str());
  return status;
}

const std::string &pkiDir() {
  // Built on the first call and then shared by the whole process, so the script runs once for this
  // kind of PKI.
  static const std::string dir = makePki(false);
  return dir;
}

const std::string &pkiDirWithRsa() {
  static const std::string dir = makePki(true);
  return dir;
}

std::string pkiFile(const std::string &name) { return pkiDir() + "/" + name; }

bool OpensslServer::start(const std::vector<std::string> &arguments, bool pipeInput) {
  port_ = qor::test::freeTcpPort();
  outputFile_ = qor::test::root() + "/s_server-" + std::to_string(port_) + ".out";
  std::vector<std::string> argv{"openssl", "s_server", "-accept", std::to_string(port_)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Waiting for "ACCEPT", which s_server prints once it listens, keeps a test from connecting too
  // early.
  return child_.start(argv, outputFile_, pipeInput) && waitForOutput("ACCEPT");
}

void OpensslServer::stop() {
  child_.closeInput();
  child_.signal(SIGKILL);
  // Reaps the killed process, so that the destructor has nothing left to do.
  child_.wait(10000);
}

std::string OpensslServer::output() const { return qor::test::readFile(outputFile_); }

bool OpensslServer::waitForOutput(const std::string &text, int timeoutMs) const {
  const long deadline = nowMs() + timeoutMs;
  // Searches the whole output from the start, so a text that was printed earlier matches at once.
  // The first look comes before the deadline check, so a timeout of 0 still looks once.
  while (output().find(text) == std::string::npos) {
    if (nowMs() >= deadline) return false;
    usleep(kPollMs * 1000);
  }
  return true;
}

// The caller owns the returned descriptor and must close it; -1 means that there was no socket or
// no connection.
int connectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace kpz::test
