// The idle daemon: started in a scratch root against the server stand-in, registered, and then
// left alone. Over the idle time: its resident size, CPU time, wake-ups (voluntary context
// switches of all its threads), open descriptors and bytes written, each beside its target, and
// where a miss comes from (the largest mappings, the threads that woke).
//
//   agent_idle_bench [--seconds 600] [--settle 20]
//
// The settle time lets the registration's follow-ups pass first (the scheduled plug-in 5 s after
// the start, the upload 5 s after that).
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "bench/agent_bench_root.h"

namespace {

constexpr long kRssTargetKb = 4096;
constexpr double kWakeupTarget = 0.1;  // per second

void report(const qor::bench::ProcFigures &before, const qor::bench::ProcFigures &after,
            double elapsed, pid_t pid) {
  using qor::bench::verdict;
  double wakeups =
      static_cast<double>(after.voluntarySwitches - before.voluntarySwitches) / elapsed;
  double cpu = after.cpuSeconds - before.cpuSeconds;
  printf("idle daemon for %.0f s after registration (%d threads):\n", elapsed, after.threads);
  printf("  resident size      %6ld kB   target < %ld kB %s\n", after.rssKb, kRssTargetKb,
         verdict(after.rssKb < kRssTargetKb));
  printf("    its own memory   %6ld kB   (proportional share %ld kB)\n", after.anonymousKb,
         after.pssKb);
  printf("    largest          %s\n", qor::bench::largestMappings(pid, 5).c_str());
  printf("  wake-ups           %6.3f /s   target <= %.1f /s %s\n", wakeups, kWakeupTarget,
         verdict(wakeups <= kWakeupTarget));
  printf("    by thread       ");
  for (const auto &t : after.threadSwitches) {
    long was = 0;
    for (const auto &b : before.threadSwitches)
      if (b.first == t.first) was = b.second;
    printf(" %s%d: %ld", t.first == pid ? "main " : "", t.first, t.second - was);
  }
  printf("\n  CPU time           %6.3f s    (%.4f%% of the time)\n", cpu, 100 * cpu / elapsed);
  printf("  open descriptors   %6d      (%d before the idle time: %s)\n", after.descriptors,
         before.descriptors, qor::bench::descriptorKinds(pid).c_str());
  printf("  bytes written      %6lld\n", after.bytesWritten - before.bytesWritten);
}

}  // namespace

int main(int argc, char **argv) {
  double idle = qor::bench::option(argc, argv, "--seconds", 600);
  double settle = qor::bench::option(argc, argv, "--settle", 20);
  qor::bench::Scratch scratch("agent_idle_bench");
  if (!scratch.ok()) return 1;
  const std::string &dir = scratch.dir();
  qor::bench::Server server = qor::bench::startServer(dir + "/server", idle + settle + 120);
  if (server.pid < 0) return 1;
  int rc = 0;
  {
    qor::bench::AgentRoot agent(dir + "/agent", server.port);
    if (agent.run({"-g"}) != 0 || agent.run({"-p"}) != 0) {
      fprintf(stderr, "the agent did not start or register\n");
      rc = 1;
    } else {
      pid_t pid = agent.daemonPid();
      usleep(static_cast<useconds_t>(settle * 1e6));
      qor::bench::ProcFigures before, after;
      qor::bench::procFigures(pid, &before);
      double start = qor::bench::now();
      usleep(static_cast<useconds_t>(idle * 1e6));
      double elapsed = qor::bench::now() - start;
      if (!qor::bench::procFigures(pid, &after)) {
        fprintf(stderr, "the daemon ended while idle\n");
        rc = 1;
      } else {
        report(before, after, elapsed, pid);
      }
    }
  }
  qor::bench::stopServer(&server);
  return rc;
}
