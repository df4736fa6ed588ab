// Start-up and command-line round trips of the qoragent program, with an empty upload directory
// and with many result files waiting in it: the time of `qoragent -g` until it has reported the
// daemon's start (the first start of a root and restarts), and of `-v` (answered by the program
// itself) and `-dump_cmds` (answered by the running daemon), beside the start of /bin/true as
// the floor that any program start pays.
//
//   agent_startup_bench [--files 10000] [--reps 20]
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/agent_bench_root.h"

namespace {

constexpr double kRoundTripTargetMs = 20;

struct Times {
  std::vector<double> ms;
  int failures = 0;
  double median() const {
    std::vector<double> v = ms;
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Times one run of the agent with args; a status other than 0 counts as a failure.
void timeRun(const qor::bench::AgentRoot &agent, const std::vector<std::string> &args,
             Times *times) {
  double start = qor::bench::now();
  int status = agent.run(args, 120);
  times->ms.push_back((qor::bench::now() - start) * 1000);
  times->failures += status != 0;
}

void print(const char *what, const Times &t, bool withTarget) {
  printf("  %-26s median %7.2f ms  max %7.2f ms", what, t.median(), t.max());
  if (withTarget)
    printf("  target < %.0f ms %s", kRoundTripTargetMs,
           qor::bench::verdict(t.median() < kRoundTripTargetMs));
  if (t.failures > 0) printf("  (%d of %zu failed)", t.failures, t.ms.size());
  printf("\n");
}

// Result files of the form the agent writes, waiting for the upload.
void fillUploadDirectory(const std::string &dir, int files) {
  qor::bench::makeDirs(dir);
  for (int i = 0; i < files; ++i) {
    std::string name = "qor_local_sw_" + std::to_string(1700000000 + i) + "-.gz";
    qor::bench::writeText(dir + "/" + name, "result\n", 0600);
  }
}

// The floor: /bin/true started and waited for the same way.
Times processFloor(int reps) {
  Times t;
  for (int i = 0; i < reps; ++i) {
    double start = qor::bench::now();
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/true", "true", static_cast<char *>(nullptr));
      _exit(127);
    }
    t.failures += qor::bench::waitChild(pid, 10) != 0;
    t.ms.push_back((qor::bench::now() - start) * 1000);
  }
  return t;
}

bool measure(const std::string &dir, int port, int files, int reps) {
  qor::bench::AgentRoot agent(dir, port);
  fillUploadDirectory(agent.uploadDir(), files);
  printf("upload directory with %d files:\n", files);
  Times first, restart, version, dump;
  timeRun(agent, {"-g"}, &first);
  if (first.failures > 0) {
    fprintf(stderr, "the agent did not start\n");
    return false;
  }
  // The round trips come first, before the scheduled plug-in 5 s after the start.
  for (int i = 0; i < reps; ++i) {
    timeRun(agent, {"-v"}, &version);
    timeRun(agent, {"-dump_cmds"}, &dump);
  }
  for (int i = 0; i < reps; ++i) {
    agent.stop();
    timeRun(agent, {"-g"}, &restart);
  }
  print("-g, first start", first, false);
  print("-g, restart", restart, false);
  print("-v round trip", version, true);
  print("-dump_cmds round trip", dump, true);
  return first.failures + restart.failures + version.failures + dump.failures == 0;
}

}  // namespace

int main(int argc, char **argv) {
  int files = static_cast<int>(qor::bench::option(argc, argv, "--files", 10000));
  int reps = static_cast<int>(qor::bench::option(argc, argv, "--reps", 20));
  qor::bench::Scratch scratch("agent_startup_bench");
  if (!scratch.ok()) return 1;
  qor::bench::Server server = qor::bench::startServer(scratch.dir() + "/server", 600);
  if (server.pid < 0) return 1;
  bool ok = true;
  for (int n : {0, files}) ok = measure(scratch.dir() + "/agent", server.port, n, reps) && ok;
  printf("process start floor:\n");
  print("/bin/true", processFloor(reps), false);
  qor::bench::stopServer(&server);
  return ok ? 0 : 1;
}
