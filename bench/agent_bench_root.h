// What the agent program's benchmarks share: an agent installed in a scratch root of its own
// (configuration, logging with a semaphore key of its own, the build's toolkit, the scanner
// stand-in), the qoragent program run in it, its daemon found and stopped, the server stand-in
// and its record, and what /proc says of a process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qor::bench {

// The figures of a process and all its threads.
struct ProcFigures {
  long rssKb = 0;
  long pssKb = 0;        // shared pages counted by their share
  long anonymousKb = 0;  // the process's own memory
  double cpuSeconds = 0;      // user + system
  long voluntarySwitches = 0; // summed over the threads: how often they went to sleep
  std::vector<std::pair<int, long>> threadSwitches;  // per thread id
  int threads = 0;
  int descriptors = 0;
  long long bytesWritten = 0; // bytes handed to write calls (wchar)
};
// Figures of pid; false when it is gone.
bool procFigures(pid_t pid, ProcFigures *figures);
// The count mappings with the most resident pages: "libcrypto.so.3 3476 kB, ...".
std::string largestMappings(pid_t pid, int count);
// The open descriptors by kind: "3 files, 16 pipe ends, 1 socket, ...".
std::string descriptorKinds(pid_t pid);

// Seconds on the monotonic clock, and on the wall clock (file times are on that one).
double now();
double wallNow();
// "(met)" or "(missed)".
const char *verdict(bool met);
// The value after --name on the command line, or fallback.
double option(int argc, char **argv, const char *name, double fallback);

// A temporary directory for one benchmark run. A watchdog process removes it, kills the daemons
// started below it and removes their semaphore sets when the benchmark ends without doing so
// itself (killed by a time-out): no daemon outlives its run.
class Scratch {
 public:
  explicit Scratch(const char *name);
  ~Scratch();
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  bool ok() const { return !dir_.empty(); }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
  pid_t watchdog_ = -1;
  int pipe_ = -1;
};

class AgentRoot {
 public:
  // An agent below dir (made, emptied first) that talks to 127.0.0.1:port.
  AgentRoot(const std::string &dir, int port);
  ~AgentRoot();  // stops the daemon, removes its semaphore set and the directory
  AgentRoot(const AgentRoot &) = delete;
  AgentRoot &operator=(const AgentRoot &) = delete;

  // qoragent with the arguments in this root, waited for at most timeoutSeconds: its exit status,
  // -1 when it had to be killed.
  int run(const std::vector<std::string> &args, double timeoutSeconds = 600) const;
  // The same without waiting: the child's pid.
  pid_t spawn(const std::vector<std::string> &args) const;
  // The daemon holding this root's lock, 0 when none.
  pid_t daemonPid() const;
  // Stops the daemon (-e; killed when it does not go), or kills it at once.
  void stop();
  void killDaemon();
  // Hands the agent a set of server parameters through -read_parameters: the given
  // "name=value" lines before every other key with a value that leaves its schedule alone.
  bool setParameters(const std::vector<std::string> &lines) const;
  const std::string &dir() const { return dir_; }
  std::string uploadDir() const { return dir_ + "/var/qor/upload"; }

 private:
  std::string dir_;
  int semKey_;
};

// Waits up to timeoutSeconds for a child: its exit status, -1 when it was killed at the deadline.
int waitChild(pid_t pid, double timeoutSeconds);
// Reaps every ended child and adopted daemon.
void reapAll();

// The process holding the write lock of a file (a daemon's pid file), 0 when none.
pid_t lockHolder(const std::string &file);

// Removes a directory tree (no shell); makes a directory and its parents; writes and reads a file.
void removeTree(const std::string &dir);
void makeDirs(const std::string &path);
void writeText(const std::string &path, const std::string &text, mode_t mode = 0644);
std::string readText(const std::string &path);
// True when the directory holds no regular file (or is not there).
bool emptyDirectory(const std::string &dir);

// The server stand-in answering every request with success, in dir; its pid and port (pid -1
// with a message on failure). port 0: a free one. It records the heads and texts of requests,
// not their upload parts.
struct Server {
  pid_t pid = -1;
  int port = 0;
};
Server startServer(const std::string &dir, double timeLimit, int port = 0);
void stopServer(Server *server);

// The requests a stand-in in dir recorded: when it read each (wall clock) and its service number.
struct Recorded {
  double time = 0;
  int service = 0;
};
std::vector<Recorded> serverRequests(const std::string &dir);

}  // namespace qor::bench
