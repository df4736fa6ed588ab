// Benchmark: waited starts of /bin/true through zyl_system_argv against posix_spawn and waitpid.
// Prints the ratio. Usage: zyl_process_bench [runs] (default 1000).
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>

#include "agent/common/os_utils/zyl_process.h"

extern char **environ;

namespace {

double seconds(const std::function<bool()> &work) {
  auto start = std::chrono::steady_clock::now();
  bool ok = work();
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? t : -1;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 1000;
  if (zyl_system_init() != 0) return 2;
  const char *args[] = {"/bin/true", nullptr};
  double spawned = seconds([&] {
    for (int i = 0; i < runs; ++i) {
      pid_t pid;
      if (posix_spawn(&pid, args[0], nullptr, nullptr, const_cast<char **>(args), environ) != 0)
        return false;
      int status;
      if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return false;
    }
    return true;
  });
  double system = seconds([&] {
    for (int i = 0; i < runs; ++i) {
      int code = -1;
      if (zyl_system_argv(0, args, nullptr, ZYL_WAITPID_PROCESS, &code) != 1 || code != 0)
        return false;
    }
    return true;
  });
  zyl_system_shutdown();
  printf("%d waited starts of /bin/true: posix_spawn %.3f s, zyl_system_argv %.3f s, ratio %.2f\n",
         runs, spawned, system, system / spawned);
  return spawned > 0 && system > 0 ? 0 : 1;
}
