// Threads of the system layer over POSIX threads.
#include <unistd.h>

#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/cxsystem_seams.h"

// Wraps the creation and joining of POSIX threads, turning their return codes into statuses, and
// sends sleeps through the replaceable seams.
int CxHasThreadSupport() { return 1; }

std::int64_t CxThreadGetCurrentID() { return gettid(); }

CxStatus CxThreadCreate(pthread_t *thread, std::size_t stackSize, void *(*start)(void *), void *argument) {
  if (thread == nullptr || start == nullptr) return cxStatusBadArgument();
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return cxStatusError(rc);
  if (stackSize != 0) rc = pthread_attr_setstacksize(&attr, stackSize);
  // Held locally so that the caller's variable is written only after success.
  pthread_t id{};
  if (rc == 0) rc = pthread_create(&id, &attr, start, argument);
  pthread_attr_destroy(&attr);
  if (rc != 0) return cxStatusError(rc);
  *thread = id;
  return cxStatusOk();
}

CxStatus CxThreadJoin(pthread_t thread) {
  int rc = pthread_join(thread, nullptr);
  return rc != 0 ? cxStatusError(rc) : cxStatusOk();
}

void CxThreadYield() {}

void CxThreadSleep(std::int32_t milliseconds) {
  // Sleeps last whole seconds; the added constant sets where a remainder rounds up, and a result
  // of 0 returns at once.
  const std::int64_t seconds = (static_cast<std::int64_t>(milliseconds) + CX_SLEEP_ROUNDING_MS) / 1000;
  if (seconds > 0) cxSystemSeams().sleepMs(seconds * 1000);
}
