// The standard seams of the system layer: the system's own clock, name services and sleeps.
#include "vexra/src/util/cxsystem_seams.h"

#include <netdb.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "vexra/src/util/cx_limits.h"

namespace {
// Fills the seam table with functions over the operating system and with the timing constants. The
// table is one process-wide object handed out by reference, so a replaced member acts on later
// calls until a reset assigns a fresh standard set.
std::int64_t systemTimeOfDayMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<std::int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int systemHostName(char *buffer, std::size_t size) { return gethostname(buffer, size); }

int systemOfficialHostName(const char *name, char *buffer, std::size_t size) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return 0;
  // A missing canonical name becomes an empty text and still counts as found.
  const char *official = list->ai_canonname != nullptr ? list->ai_canonname : "";
  if (size > 0) {
    std::strncpy(buffer, official, size - 1);
    buffer[size - 1] = '\0';
  }
  // official points into the list, so the list goes only after the copy.
  freeaddrinfo(list);
  return 1;
}

void systemSleepMs(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  // 1500 ms become 1 s and 500000000 ns.
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the remaining time back to ts, so the next round sleeps just
  // the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

CxSystemSeams standardSeams() {
  return CxSystemSeams{systemTimeOfDayMs,        systemHostName,      systemOfficialHostName, systemSleepMs,
                       CX_SEM_READY_CHECK_INTERVAL_MS, CX_SEM_RETRY_DELAY_MS, CX_SEM_LOCK_TIMEOUT_MS};
}

CxSystemSeams g_seams = standardSeams();
}  // namespace

CxSystemSeams &cxSystemSeams() { return g_seams; }

void cxResetSystemSeams() { g_seams = standardSeams(); }
