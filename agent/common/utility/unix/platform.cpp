// Linux implementations of the foundation's system services.
#include "agent/common/utility/unix/platform.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <mutex>

#include "agent/common/utility/unix/fd_util.h"

namespace qor::platform {

int64_t monotonicNanos() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int initMonotonicCond(pthread_cond_t *condition) {
  pthread_condattr_t attr;
  int rc = pthread_condattr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (rc == 0) rc = pthread_cond_init(condition, &attr);
  pthread_condattr_destroy(&attr);
  return rc;
}

int initMutexWithMonotonicCond(pthread_mutex_t *mutex, pthread_cond_t *condition) {
  int rc = pthread_mutex_init(mutex, nullptr);
  if (rc != 0) return rc;
  rc = initMonotonicCond(condition);
  if (rc != 0) pthread_mutex_destroy(mutex);
  return rc;
}

struct timespec monotonicDeadline(long seconds, long millis) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds + millis / 1000;
  deadline.tv_nsec += (millis % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  } else if (deadline.tv_nsec < 0) {
    deadline.tv_sec -= 1;
    deadline.tv_nsec += 1000000000;
  }
  return deadline;
}

std::string processArgsPath(pid_t pid) { return "/proc/" + std::to_string(pid) + "/cmdline"; }

int processArgs(pid_t pid, std::string *args, size_t limit) {
  // The process file system here keeps the arguments NUL-separated, the last one ending with one.
  qor::files::UniqueFd fd(open(processArgsPath(pid).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  args->resize(limit);
  ssize_t n = qor::files::readFull(fd.get(), &(*args)[0], limit);
  if (n < 0) {
    args->clear();
    return -2;
  }
  size_t held = static_cast<size_t>(n);
  while (held > 0 && (*args)[held - 1] == '\0') --held;
  args->resize(held);
  for (char &c : *args)
    if (c == '\0') c = ' ';
  return 0;
}

namespace {

int systemInterfaceIPv4Addresses(std::vector<std::string> *addresses) {
  struct ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  for (struct ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto *address = reinterpret_cast<const struct sockaddr_in *>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
      addresses->push_back(text);
  }
  freeifaddrs(list);
  return 0;
}

int systemHostName(char *buffer, size_t size) {
  if (gethostname(buffer, size) != 0) return -1;
  if (size > 0) buffer[size - 1] = '\0';
  return 0;
}

const HostQueries kSystemQueries = {systemHostName, systemInterfaceIPv4Addresses};
HostQueries g_queries = kSystemQueries;

}  // namespace

HostQueries setHostQueries(const HostQueries *queries) {
  HostQueries previous = g_queries;
  g_queries = queries != nullptr ? *queries : kSystemQueries;
  return previous;
}

int interfaceIPv4Addresses(std::vector<std::string> *addresses) {
  return g_queries.interfaceIPv4Addresses(addresses);
}

int hostName(char *buffer, size_t size) { return g_queries.hostName(buffer, size); }

namespace {

void closeRange(unsigned first, unsigned last, int maxFallback) {
  if (first > last) return;
  if (close_range(first, last, 0) == 0) return;
  unsigned end =
      last < static_cast<unsigned>(maxFallback) ? last : static_cast<unsigned>(maxFallback);
  for (unsigned fd = first; fd <= end; ++fd) close(static_cast<int>(fd));
}

}  // namespace

void closeDescriptorsFrom(int from, int keep, int maxFallback) {
  if (keep >= from) {
    closeRange(static_cast<unsigned>(from), static_cast<unsigned>(keep) - 1, maxFallback);
    closeRange(static_cast<unsigned>(keep) + 1, ~0U, maxFallback);
  } else {
    closeRange(static_cast<unsigned>(from), ~0U, maxFallback);
  }
}

int descriptorLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(kDescriptorLimitCap))
    return kDescriptorLimitCap;
  return static_cast<int>(limit.rlim_cur);
}

namespace {
std::mutex g_randomMutex;
bool g_randomSeeded = false;
uint32_t g_randomState = 1;
}  // namespace

unsigned random15() {
  std::lock_guard<std::mutex> guard(g_randomMutex);
  if (!g_randomSeeded) {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
      seed = static_cast<uint32_t>(monotonicNanos() ^ getpid());
    g_randomState = seed;
    g_randomSeeded = true;
  }
  // The classic 15-bit linear congruential generator.
  g_randomState = g_randomState * 1103515245u + 12345u;
  return (g_randomState >> 16) & 0x7fffu;
}

long zoneOffsetEast(time_t when, int *isDst) {
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) {
    if (isDst != nullptr) *isDst = 0;
    return 0;
  }
  if (isDst != nullptr) *isDst = local.tm_isdst > 0 ? 1 : 0;
  return local.tm_gmtoff;
}

}  // namespace qor::platform
