// A fleet of daemons, each a process with a root of its own, registered with one server
// stand-in that then goes away and comes back. During the outage every agent takes a full
// hardware scan (-fullhw), whose result waits for the scheduled upload; an agent learns that
// the server is gone at its next parameter download and pings from then on. After the return:
// the requests per second over time, their peak against their mean (the agents must not all
// come back at once), and the CPU time of all the daemons over the outage and the return.
//
//   agent_fleet_bench [--agents 200] [--down 600] [--after 600] [--ping-period 0]
//                     [--upload-period 300] [--buckets 20]
//
// The periods are the server parameters "pingPeriod" and "uploadDataPeriod", handed to each
// agent through -read_parameters; 0 leaves the agent's own default (ping every 360 s, upload
// every 50400 s). The parameter download keeps its default of 600 s (30 s at the least), so an
// outage shorter than that goes unnoticed by some agents, which simply upload when it is over.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/agent_bench_root.h"

namespace {

constexpr double kPeakTarget = 3.0;  // peak rate at most this many times the mean

using Agents = std::vector<std::unique_ptr<qor::bench::AgentRoot>>;

struct Settings {
  int agents, buckets;
  double down, after, pingPeriod, uploadPeriod;
};

// Starts, registers and configures the agents one after the other. One that fails is said,
// killed and left out; the number of those is returned.
int startFleet(const std::string &dir, int port, const Settings &s, Agents *agents) {
  int leftOut = 0;
  std::vector<std::string> parameters;
  if (s.pingPeriod > 0) parameters.push_back("pingPeriod=" + std::to_string(int(s.pingPeriod)));
  if (s.uploadPeriod > 0)
    parameters.push_back("uploadDataPeriod=" + std::to_string(int(s.uploadPeriod)));
  for (int i = 0; i < s.agents; ++i) {
    agents->push_back(
        std::make_unique<qor::bench::AgentRoot>(dir + "/agent" + std::to_string(i), port));
    qor::bench::AgentRoot &a = *agents->back();
    const char *failed = a.run({"-g"}, 120) != 0   ? "start"
                         : a.run({"-p"}, 120) != 0 ? "register"
                         : !parameters.empty() && !a.setParameters(parameters)
                             ? "take its parameters"
                             : nullptr;
    if (failed != nullptr) {
      fprintf(stderr, "agent %d did not %s: left out\n", i, failed);
      a.killDaemon();
      agents->pop_back();
      ++leftOut;
    }
  }
  return leftOut;
}

// Waits until no agent has a result waiting: the registration's follow-ups (the scheduled
// plug-in and the upload of the first scan) are over.
bool settled(const Agents &agents, double timeoutSeconds) {
  double deadline = qor::bench::now() + timeoutSeconds;
  for (const auto &a : agents) {
    while (!qor::bench::emptyDirectory(a->uploadDir())) {
      if (qor::bench::now() > deadline) return false;
      usleep(100000);
    }
  }
  return true;
}

double fleetCpu(const std::vector<pid_t> &pids, int *running) {
  double cpu = 0;
  *running = 0;
  for (pid_t pid : pids) {
    qor::bench::ProcFigures f;
    if (qor::bench::procFigures(pid, &f)) {
      cpu += f.cpuSeconds;
      ++*running;
    }
  }
  return cpu;
}

// The requests after the return in buckets, and their peak against their mean.
void reportRequests(const std::vector<qor::bench::Recorded> &requests, double returned,
                    const Settings &s) {
  double width = s.after / s.buckets;
  std::vector<int> counts(static_cast<size_t>(s.buckets), 0);
  int total = 0, pings = 0, uploads = 0;
  for (const qor::bench::Recorded &r : requests) {
    int b = static_cast<int>((r.time - returned) / width);
    if (b < 0 || b >= s.buckets) continue;
    ++counts[static_cast<size_t>(b)];
    ++total;
    pings += r.service == 1;
    uploads += r.service == 25;
  }
  printf("  requests in the %.0f s after the return: %d (%d pings, %d uploads, %d others)\n",
         s.after, total, pings, uploads, total - pings - uploads);
  printf("  per second, in steps of %.1f s:", width);
  int peak = 0;
  for (size_t b = 0; b < counts.size(); ++b) {
    printf("%s%.1f", b % 10 == 0 ? "\n   " : " ", counts[b] / width);
    if (counts[b] > peak) peak = counts[b];
  }
  double mean = total / s.after, top = peak / width;
  printf("\n  peak %.2f/s, mean %.2f/s: peak/mean %.2f   target < %.1f %s\n", top, mean,
         mean > 0 ? top / mean : 0, kPeakTarget,
         qor::bench::verdict(mean > 0 && top / mean < kPeakTarget));
}

}  // namespace

int main(int argc, char **argv) {
  Settings s;
  s.agents = static_cast<int>(qor::bench::option(argc, argv, "--agents", 200));
  s.down = qor::bench::option(argc, argv, "--down", 600);
  s.after = qor::bench::option(argc, argv, "--after", 600);
  s.pingPeriod = qor::bench::option(argc, argv, "--ping-period", 0);
  s.uploadPeriod = qor::bench::option(argc, argv, "--upload-period", 300);
  s.buckets = static_cast<int>(qor::bench::option(argc, argv, "--buckets", 20));
  if (s.buckets < 1) s.buckets = 1;
  qor::bench::Scratch scratch("agent_fleet_bench");
  if (!scratch.ok()) return 1;
  const std::string &dir = scratch.dir();
  double limit = 60 * 60 + s.agents * 10 + s.down + s.after;
  qor::bench::Server server = qor::bench::startServer(dir + "/before", limit);
  if (server.pid < 0) return 1;
  int rc = 0;
  Agents agents;
  double setup = qor::bench::now();
  int leftOut = startFleet(dir, server.port, s, &agents);
  if (leftOut > 0) rc = 1;
  s.agents = static_cast<int>(agents.size());
  if (s.agents == 0) {
    rc = 1;
  } else {
    printf("fleet of %d agents (started in %.1f s; %d left out), server down for %.0f s; "
           "ping period %s, upload period %.0f s\n",
           s.agents, qor::bench::now() - setup, leftOut, s.down,
           s.pingPeriod > 0 ? (std::to_string(int(s.pingPeriod)) + " s").c_str()
                            : "the default",
           s.uploadPeriod);
    if (!settled(agents, 30 + s.agents))
      fprintf(stderr, "uploads still waiting before the outage\n");
    std::vector<pid_t> pids;
    for (const auto &a : agents) pids.push_back(a->daemonPid());
    int running = 0;
    double cpuBefore = fleetCpu(pids, &running);
    int port = server.port;
    qor::bench::stopServer(&server);
    double downAt = qor::bench::now();
    for (const auto &a : agents) a->run({"-fullhw"}, 120);
    usleep(static_cast<useconds_t>(std::max(0.0, s.down - (qor::bench::now() - downAt)) * 1e6));
    server = qor::bench::startServer(dir + "/after", limit, port);
    double returned = qor::bench::wallNow();
    if (server.pid < 0) {
      rc = 1;
    } else {
      usleep(static_cast<useconds_t>(s.after * 1e6));
      double cpu = fleetCpu(pids, &running) - cpuBefore;
      reportRequests(qor::bench::serverRequests(dir + "/after"), returned, s);
      printf("  agent CPU over the outage and the return: %.2f s in all, %.1f ms per agent; "
             "%d of %d daemons running\n",
             cpu, 1000 * cpu / s.agents, running, s.agents);
      if (running != s.agents) rc = 1;
    }
  }
  // The daemons stop side by side; then each root goes.
  std::vector<pid_t> stops;
  for (const auto &a : agents) stops.push_back(a->spawn({"-e"}));
  for (pid_t pid : stops)
    if (pid > 0) qor::bench::waitChild(pid, 300);
  agents.clear();
  qor::bench::stopServer(&server);
  return rc;
}
