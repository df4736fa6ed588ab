// A soak of the running daemon: hardware scans with their upload (`qoragent -hw`) and
// command-line requests answered by the daemon (`-dump_cmds`, `-reload`), spread evenly over
// the run. Resident size, the daemon's own memory and its open descriptors at the start (after
// the first cycle), the middle and the end: they must stay flat.
//
//   agent_soak_bench [--cycles 500] [--requests 1000]
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench/agent_bench_root.h"

namespace {

// The second half of the run may grow the resident size by this much (allocator noise) and
// open no descriptor.
constexpr long kFlatSlackKb = 256;

void printPoint(const char *when, int cycles, int requests, const qor::bench::ProcFigures &f) {
  printf("  %-7s after %4d cycles, %5d requests: resident %6ld kB, own %6ld kB, "
         "descriptors %3d, threads %d\n",
         when, cycles, requests, f.rssKb, f.anonymousKb, f.descriptors, f.threads);
}

int countService(const std::vector<qor::bench::Recorded> &requests, int service) {
  int n = 0;
  for (const qor::bench::Recorded &r : requests) n += r.service == service;
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  int cycles = static_cast<int>(qor::bench::option(argc, argv, "--cycles", 500));
  int requests = static_cast<int>(qor::bench::option(argc, argv, "--requests", 1000));
  if (cycles < 2) cycles = 2;
  qor::bench::Scratch scratch("agent_soak_bench");
  if (!scratch.ok()) return 1;
  const std::string server_dir = scratch.dir() + "/server";
  qor::bench::Server server = qor::bench::startServer(server_dir, 7200);
  if (server.pid < 0) return 1;
  int rc = 0;
  {
    qor::bench::AgentRoot agent(scratch.dir() + "/agent", server.port);
    if (agent.run({"-g"}) != 0 || agent.run({"-p"}) != 0) {
      fprintf(stderr, "the agent did not start or register\n");
      qor::bench::stopServer(&server);
      return 1;
    }
    pid_t pid = agent.daemonPid();
    qor::bench::ProcFigures start, middle, end;
    int scanFailures = 0, requestFailures = 0, sent = 0;
    double began = qor::bench::now();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
      scanFailures += agent.run({"-hw"}, 300) != 0;
      // Requests due by this cycle, so that they are spread evenly over the scans.
      for (int due = static_cast<int>(static_cast<long>(requests) * cycle / cycles); sent < due;
           ++sent)
        requestFailures += agent.run({sent % 10 == 9 ? "-reload" : "-dump_cmds"}, 60) != 0;
      if (cycle == 1) qor::bench::procFigures(pid, &start);
      if (cycle == cycles / 2) qor::bench::procFigures(pid, &middle);
    }
    double elapsed = qor::bench::now() - began;
    if (!qor::bench::procFigures(pid, &end)) {
      fprintf(stderr, "the daemon ended during the soak\n");
      rc = 1;
    } else {
      int startRequests = static_cast<int>(static_cast<long>(requests) / cycles);
      int middleRequests = static_cast<int>(static_cast<long>(requests) * (cycles / 2) / cycles);
      printf("soak of %d hardware scans with upload and %d command-line requests in %.1f s:\n",
             cycles, requests, elapsed);
      printPoint("start", 1, startRequests, start);
      printPoint("middle", cycles / 2, middleRequests, middle);
      printPoint("end", cycles, requests, end);
      long growth = end.rssKb - middle.rssKb;
      bool flat = growth <= kFlatSlackKb && end.descriptors == middle.descriptors &&
                  end.threads == middle.threads;
      printf("  second half: resident %+ld kB, own %+ld kB, descriptors %+d   target: flat "
             "(resident within %ld kB, no descriptor) %s\n",
             growth, end.anonymousKb - middle.anonymousKb, end.descriptors - middle.descriptors,
             kFlatSlackKb, qor::bench::verdict(flat));
      std::vector<qor::bench::Recorded> recorded = qor::bench::serverRequests(server_dir);
      printf("  failed: %d scans, %d requests; the server saw %d uploads\n", scanFailures,
             requestFailures, countService(recorded, 25));
      if (scanFailures + requestFailures > 0) rc = 1;
    }
  }
  qor::bench::stopServer(&server);
  return rc;
}
