// Benchmark: waited starts of /bin/true through zyl_system_argv against posix_spawn and waitpid,
// one of each in turn so that both see the same load on a shared machine. Prints the ratio and
// its target. Usage: zyl_process_bench [runs] (default 1000).
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>

#include "agent/common/os_utils/zyl_process.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Adds the seconds one start and wait took; false when it failed.
template <class Start>
bool timed(double *total, Start start) {
  auto begin = Clock::now();
  bool ok = start();
  *total += std::chrono::duration<double>(Clock::now() - begin).count();
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 1000;
  if (zyl_system_init() != 0) return 2;
  const char *args[] = {"/bin/true", nullptr};
  double spawned = 0, system = 0;
  bool ok = true;
  for (int i = 0; i < runs && ok; ++i) {
    ok = timed(&spawned, [&] {
      pid_t pid;
      if (posix_spawn(&pid, args[0], nullptr, nullptr, const_cast<char **>(args), environ) != 0)
        return false;
      int status;
      return waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    });
    ok = ok && timed(&system, [&] {
           int code = -1;
           return zyl_system_argv(0, args, nullptr, ZYL_WAITPID_PROCESS, &code) == 1 && code == 0;
         });
  }
  zyl_system_shutdown();
  if (!ok) return 1;
  printf(
      "%d waited starts of /bin/true: posix_spawn %.3f s, zyl_system_argv %.3f s, ratio %.2f "
      "(target within 1.1)\n",
      runs, spawned, system, system / spawned);
  return 0;
}
