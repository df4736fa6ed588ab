// A counting semaphore and a broadcast condition made of pipes.
#include "agent/common/os_utils/pipe_sync.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

// Builds a counting semaphore from a pipe, whose unread bytes are the count, and a broadcast
// condition from three such semaphores. A waiter announces itself, gives up the caller's lock and
// blocks on the queue. A broadcast turns the announced waiters into threads to wake and puts one
// token per thread into the queue. The gate stays shut until the last of them has left, so that a
// newcomer cannot take a token meant for an earlier waiter.
int createSem(PipeSemaphore *sem, int count) {
  sem->fds[0] = sem->fds[1] = -1;
  if (os().pipe(sem->fds, O_CLOEXEC) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "ERROR - creating pipe %d", errno);
    sem->fds[0] = sem->fds[1] = -1;
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    if (postSem(sem) != 0) {
      ZYL_ERROR(TRACE_SYSTEM, "ERROR - incrementing semaphore");
      destroySem(sem);
      return 1;
    }
  }
  return 0;
}

// Resetting to -1 makes a second call harmless, and lets a failed createSem be destroyed too.
void destroySem(PipeSemaphore *sem) {
  for (int &fd : sem->fds) {
    if (fd >= 0) os().close(fd);
    fd = -1;
  }
}

// A token in the pipe is one count of the semaphore.
int postSem(PipeSemaphore *sem) {
  const char token = 1;
  return qor::files::writeAll(sem->fds[1], &token, 1) == 0 ? 0 : 1;
}

int waitSem(PipeSemaphore *sem) {
  char token;
  return qor::files::readFull(sem->fds[0], &token, 1) == 1 ? 0 : 1;
}

int createCond(PipeCondition *cond) {
  cond->waiters = 0;
  cond->toWake = 0;
  if (createSem(&cond->wakeLock, 1) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "ERROR - creating first semaphore");
    return 1;
  }
  if (createSem(&cond->gate, 1) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "ERROR - creating second semaphore");
    destroySem(&cond->wakeLock);
    return 1;
  }
  if (createSem(&cond->queue, 0) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "ERROR - creating third semaphore");
    destroySem(&cond->wakeLock);
    destroySem(&cond->gate);
    return 1;
  }
  return 0;
}

void destroyCond(PipeCondition *cond) {
  destroySem(&cond->wakeLock);
  destroySem(&cond->gate);
  destroySem(&cond->queue);
}

int waitCond(PipeCondition *cond, PipeSemaphore *outer) {
  int rc = waitSem(&cond->gate);
  cond->waiters++;
  rc |= postSem(&cond->gate);
  // The waiter is counted before outer is released, so a broadcast made under outer cannot miss
  // it. If it comes before the queue read, its token waits in the pipe.
  rc |= postSem(outer);
  rc |= waitSem(&cond->queue);
  rc |= waitSem(&cond->wakeLock);
  int taken = cond->toWake--;
  rc |= postSem(&cond->wakeLock);
  // The last thread a broadcast released opens the gate for new waiters again.
  if (taken == 1) rc |= postSem(&cond->gate);
  rc |= waitSem(outer);
  return rc;
}

int broadcastCond(PipeCondition *cond) {
  int rc = waitSem(&cond->wakeLock);
  if (cond->waiters <= 0) return rc | postSem(&cond->wakeLock);
  // With toWake above zero the gate is still shut from an earlier broadcast, and taking it again
  // would block.
  if (cond->toWake == 0) rc |= waitSem(&cond->gate);
  int released = cond->waiters;
  // With three waiters toWake becomes 3; the leaving threads see 3, 2 and 1, and the one that sees
  // 1 opens the gate.
  cond->toWake += released;
  cond->waiters = 0;
  rc |= postSem(&cond->wakeLock);
  for (int i = 0; i < released; ++i) rc |= postSem(&cond->queue);
  return rc;
}
