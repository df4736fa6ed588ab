// The points where the system layer meets the clock, the host's name services and its waits;
// tests replace them to run slow paths at once. Production code never changes them.
#pragma once

#include <cstddef>
#include <cstdint>

struct CxSystemSeams {
  // Milliseconds since 1970-01-01 UTC.
  std::int64_t (*timeOfDayMs)();
  // gethostname: 0, or -1 with errno.
  int (*hostName)(char *buffer, std::size_t size);
  // The official name of a host from the host database into buffer: 1 found, 0 no entry.
  int (*officialHostName)(const char *name, char *buffer, std::size_t size);
  // Sleeps for the given milliseconds.
  void (*sleepMs)(std::int64_t milliseconds);
  // Semaphore waits: between the ready checks of an opened set, before a retried lock, and the
  // longest wait for a lock that another process holds.
  std::int32_t semReadyCheckIntervalMs;
  std::int32_t semRetryDelayMs;
  std::int32_t semLockTimeoutMs;
};

// The process's seams (set up with the system's own functions and the standard timings).
CxSystemSeams &cxSystemSeams();
// Puts every seam back to its standard value.
void cxResetSystemSeams();
