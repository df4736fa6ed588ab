// Helpers over the system layer: monotonic waits, process arguments, random numbers, time zones.
#include "agent/common/utility/unix/platform.h"

#include <errno.h>
#include <fcntl.h>

#include <mutex>

#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/unix/system_limits.h"

namespace qor::platform {

using qor::sys::os;

int initMonotonicCond(pthread_cond_t *condition) {
  pthread_condattr_t attr;
  int rc = pthread_condattr_init(&attr);
  if (rc != 0) return rc;
  // Deadlines from monotonicDeadline count on this clock; a condition with the default attributes
  // would compare them with the wall clock and find them long past.
  rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (rc == 0) rc = pthread_cond_init(condition, &attr);
  pthread_condattr_destroy(&attr);
  return rc;
}

int initMutexWithMonotonicCond(pthread_mutex_t *mutex, pthread_cond_t *condition) {
  int rc = pthread_mutex_init(mutex, nullptr);
  if (rc != 0) return rc;
  rc = initMonotonicCond(condition);
  // Undoes the mutex, so that after a failure the caller has nothing to destroy.
  if (rc != 0) pthread_mutex_destroy(mutex);
  return rc;
}

int64_t monotonicDeadline(long seconds, long millis) {
  int64_t now = os().monotonicNanos();
  // Left at -1, a wait of 0 s and 0 ms would give the deadline -1, which Posix::waitCondition
  // takes as no deadline.
  if (now < 0) now = 0;  // an unreadable counter: the wait ends at once
  return now + static_cast<int64_t>(seconds) * qor::sys::kNanosPerSecond +
         static_cast<int64_t>(millis) * qor::sys::kNanosPerMilli;
}

std::string processArgsPath(pid_t pid) { return "/proc/" + std::to_string(pid) + "/cmdline"; }

int processArgs(pid_t pid, std::string *args, size_t limit) {
  // The process file system here keeps the arguments NUL-separated, the last one ending with one.
  qor::files::UniqueFd fd(os().open(processArgsPath(pid).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  args->resize(limit);
  ssize_t n = qor::files::readFull(fd.get(), &(*args)[0], limit);
  if (n < 0) {
    args->clear();
    return -2;
  }
  // "ls", NUL, "-l", NUL is read as 6 bytes; held drops to 5 and the text becomes "ls -l". An
  // empty read gives an empty text and 0.
  size_t held = static_cast<size_t>(n);
  while (held > 0 && (*args)[held - 1] == '\0') --held;
  args->resize(held);
  for (char &c : *args)
    if (c == '\0') c = ' ';
  return 0;
}

namespace {
std::mutex g_randomMutex;
bool g_randomSeeded = false;
uint32_t g_randomState = 1;
}  // namespace

unsigned random15() {
  std::lock_guard<std::mutex> guard(g_randomMutex);
  // Seeded under the lock at the first call, so that two threads starting together cannot both
  // seed.
  if (!g_randomSeeded) {
    uint32_t seed = 0;
    if (os().randomBytes(&seed, sizeof seed) != static_cast<ssize_t>(sizeof seed))
      seed = static_cast<uint32_t>(os().monotonicNanos() ^ os().processId());
    g_randomState = seed;
    g_randomSeeded = true;
  }
  // The classic 15-bit linear congruential generator.
  g_randomState = g_randomState * 1103515245u + 12345u;
  // Gives bits 16 to 30 of the state: a state of 1 steps to 1103527590, which gives 16838.
  return (g_randomState >> 16) & 0x7fffu;
}

long zoneOffsetEast(time_t when, int *isDst) {
  struct tm local;
  if (os().localTime(when, &local) != 0) {
    if (isDst != nullptr) *isDst = 0;
    return 0;
  }
  // A negative tm_isdst means unknown and counts as no daylight saving.
  if (isDst != nullptr) *isDst = local.tm_isdst > 0 ? 1 : 0;
  return local.tm_gmtoff;
}

}  // namespace qor::platform
