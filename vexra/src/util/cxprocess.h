// Child processes, threads, the clock, the host name and the internal trace of the system layer.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "vexra/src/util/cxstatus.h"

struct CxProcessStatus {
  std::uint8_t ended;      // 1 when the child has ended
  std::int32_t exitCode;   // its exit status when it ended normally, else 0
  std::uint8_t signaled;   // 1 when a signal ended it
  std::int32_t signal;     // that signal, else 0
};

// Processes.
const char *CxProcessGetEnv(const char *name);
std::int64_t CxProcessGetCurrentID();
// The user the process acts as (its effective user id).
std::uint32_t CxProcessGetUserID();
CxStatus CxProcessGetCwd(char *buffer, std::size_t size);
// Starts the program at path with argv (no shell, no PATH search); the child keeps only the
// descriptors 0 to 2, and takes childUmask as its file mode mask unless it is -1 (the parent's).
// A program that cannot be started ends its child by SIGKILL.
CxStatus CxProcessCreate(pid_t *pid, const char *path, char *const argv[], int childUmask = -1);
// Waits for the child: wait = 0 looks once; otherwise it blocks, for at most timeoutMs
// milliseconds when that is 0 or more ({'p', 62} when the child is still running then).
CxStatus CxProcessWaitFor(pid_t *pid, CxProcessStatus *status, int wait, std::int64_t timeoutMs = -1);
CxStatus CxProcessRelease(pid_t *pid);
// Ends the child at once (SIGKILL); it must still be waited for.
CxStatus CxProcessKill(pid_t *pid);

// Threads.
int CxHasThreadSupport();
// The kernel's id of the calling thread.
std::int64_t CxThreadGetCurrentID();
CxStatus CxThreadCreate(pthread_t *thread, std::size_t stackSize, void *(*start)(void *), void *argument);
CxStatus CxThreadJoin(pthread_t thread);
void CxThreadYield();
// Sleeps whole seconds: (milliseconds + 500) / 1000.
void CxThreadSleep(std::int32_t milliseconds);
// The calling thread's own T, made at its first use; NULL once the thread's destructors have
// ended it. A record may still come after that, from an object of the thread that ends later or
// from an exit handler of the process: its users then do without what they kept.
template <class T>
T *cxThreadState() {
  // Without a destructor of its own, the flag stays readable after the thread's destructors ran.
  static thread_local bool ended = false;
  struct Holder {
    T value;
    ~Holder() { ended = true; }
  };
  if (ended) return nullptr;
  static thread_local Holder holder;
  return &holder.value;
}

// System.
std::int64_t CxSystemGetTimestamp();
// Reads the local time zone (TZ, else the system's zone file) again; local times use what was
// read last, so a changed zone shows from the next call on.
void CxSystemReloadTimeZone();
// Changes at every reload of the zone, so that local times kept from before can be recognised.
std::uint32_t CxSystemTimeZoneGeneration();
// The fully qualified host name (a name with a dot as it is, else the official name of its entry
// in the host database when that has a dot); {'p', 89} when it cannot be read or found.
CxStatus CxSystemGetFQHostname(char *buffer, std::size_t size);

// Internal trace on standard error, indented by the nesting of enters and leaves.
void cxIntlTraceEnter(const char *format, ...) __attribute__((format(printf, 1, 2)));
void cxIntlTraceLeave(const char *format, ...) __attribute__((format(printf, 1, 2)));
void cxIntlTracePoint(const char *format, ...) __attribute__((format(printf, 1, 2)));
