// Starting and stopping the server stand-in as a child process, for tests and benchmarks alike.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qor::standin {

// The path of the stand-in program (qorserver.py).
std::string script();

struct Started {
  pid_t pid = -1;
  int port = 0;
  int tlsPort = 0;         // with a certificate: server authentication
  int clientAuthPort = 0;  // with a client CA too: client authentication
  std::string error;  // why it did not start
};

// Runs the stand-in with dir/case.json, recording into dir/record, stderr into dir/stderr, plus
// the extra arguments; waits up to startMs until it listens. The child dies with its parent.
Started start(const std::string &dir, const std::vector<std::string> &extra, double timeLimit,
              int startMs);

// Ends a child (SIGTERM, SIGKILL after graceMs) and reaps it: its exit status, -1 when a signal
// ended it.
int stopChildProcess(pid_t pid, int graceMs);

// Waits up to timeoutMs for the child to end by itself: its exit status, -1 for a signal, -2
// when it still runs (then it is not reaped).
int waitChildProcess(pid_t pid, int timeoutMs);

}  // namespace qor::standin
