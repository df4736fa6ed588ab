// The scanner-program stand-in: started as zprobhw, zprobsw, zprobuse, zprobfs or zprobcfg from
// the bin directory of a scanner home, it logs the call, follows its script and does that
// program's work.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/scanners/zprob.h"

namespace {

using namespace zprob;

// The name this copy was installed under, and the home above its bin directory.
std::string ownPath(const char *argv0) {
  char path[PATH_MAX];
  if (realpath("/proc/self/exe", path) != nullptr) return path;
  return argv0;
}

Home homeOf(const std::string &program) {
  Home h;
  h.home = dirName(dirName(program));
  h.standin = h.home + "/standin";
  h.cache = h.home + "/cache_data";
  return h;
}

[[noreturn]] void end(const Home &home, int status) {
  logRecord(home, "end " + std::to_string(getpid()) + " exit=" + std::to_string(status) + "\n");
  _exit(status);
}

// Ends the call as its rule says: a hang first (a real scanner gives up after its own time
// limit with status 9, and nobody is left to wait for once the caller is gone), then a signal,
// then an exit status.
[[noreturn]] void scriptedEnd(const Home &home, const Behaviour &b, pid_t parent) {
  std::string pid = std::to_string(getpid());
  if (b.hang) {
    logRecord(home, "hang " + pid + "\n");
    if (!waitWhileParent(static_cast<long>(b.hangSeconds) * 1000, parent)) {
      logRecord(home, "end " + pid + " parent-gone\n");
      _exit(kExitTimeout);
    }
    end(home, kExitTimeout);
  }
  if (b.signal != 0) {
    logRecord(home, "end " + pid + " signal=" + std::to_string(b.signal) + "\n");
    signal(b.signal, SIG_DFL);
    kill(getpid(), b.signal);
    _exit(128 + b.signal);
  }
  end(home, b.exitCode >= 0 ? b.exitCode : kExitOk);
}

}  // namespace

int main(int argc, char **argv) {
  std::string path = ownPath(argv[0]);
  // The record is made first, while no descriptor of our own is open.
  std::string record = callRecord(baseName(path), argc, argv);
  pid_t parent = getppid();
  Home home = homeOf(path);
  logRecord(home, record);

  Call call;
  call.program = baseName(path);
  for (int i = 1; i < argc; ++i) call.args.push_back(argv[i]);
  if (!call.args.empty()) {
    size_t start = call.args[0].find_first_not_of('-');
    if (start != std::string::npos) call.mode = call.args[0].substr(start);
  }
  Behaviour b = scriptedBehaviour(home, call);
  if (b.delayMs > 0 && !waitWhileParent(b.delayMs, parent)) end(home, kExitTimeout);

  bool scripted = b.hang || b.signal != 0 || b.exitCode >= 0;
  if (scripted && b.partial < 0) scriptedEnd(home, b, parent);
  int status = runProgram(home, call, b);
  // With a partial result the script decides the end, once the inputs passed their checks.
  if (status == kExitOk && b.partial >= 0) scriptedEnd(home, b, parent);
  end(home, status);
}
