// The inter-process semaphore over a System V set of one semaphore: made private to its user,
// marked ready by its creator, taken with a time limit and given back by the system when a holder dies.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <time.h>
#include <unistd.h>

#include "vexra/src/util/cxmutex.h"
#include "vexra/src/util/cxsystem_seams.h"

namespace {
// Status of the set, or false with errno.
bool statSet(int id, semid_ds *ds) { return semctl(id, 0, IPC_STAT, ds) == 0; }

// Only the user that owns the set may use it, and nobody else may have been let in.
CxStatus checkOwner(int id) {
  semid_ds ds{};
  if (!statSet(id, &ds)) return cxStatusErrno();
  if (ds.sem_perm.uid != geteuid() || (ds.sem_perm.mode & 077) != 0) return cxStatusError(EACCES);
  return cxStatusOk();
}

// Marks the set ready: a completed operation that leaves the value as it is sets the set's
// last-operation time, which every opener waits for.
CxStatus markReady(int id) {
  sembuf ops[2] = {{0, -1, IPC_NOWAIT}, {0, 1, IPC_NOWAIT}};
  return semop(id, ops, 2) != 0 ? cxStatusErrno() : cxStatusOk();
}

// A set whose creator died before marking it has never been operated on: the first opener
// to find it so after the checks makes it what the creator would have (value 1, marked). The
// value is set only when no one ever raised it, so a set in use is never given a second token.
CxStatus takeOver(int id) {
  sembuf fresh[2] = {{0, 0, IPC_NOWAIT}, {0, 1, IPC_NOWAIT}};
  if (semop(id, fresh, 2) == 0) return cxStatusOk();
  if (errno != EAGAIN) return cxStatusErrno();
  CxStatus marked = markReady(id);
  if (cxStatusIsOk(marked) || errno != EAGAIN) return marked;
  // Someone holds it now: it is in use, so it is ready.
  return cxStatusOk();
}

CxStatus waitReady(int id) {
  CxSystemSeams &seams = cxSystemSeams();
  for (int check = 1; check <= CX_SEM_READY_CHECKS; ++check) {
    semid_ds ds{};
    if (!statSet(id, &ds)) return cxStatusErrno();
    if (ds.sem_otime != 0) return cxStatusOk();
    if (check < CX_SEM_READY_CHECKS) seams.sleepMs(seams.semReadyCheckIntervalMs);
  }
  return takeOver(id);
}
}  // namespace

CxStatus CxSemOpen(std::int32_t *sem, key_t key) {
  if (sem == nullptr) return cxStatusBadArgument();
  int id = semget(key, 1, IPC_CREAT | IPC_EXCL | CX_SEM_MODE);
  if (id >= 0) {
    if (semctl(id, 0, SETVAL, 1) != 0) return cxStatusErrno();
    CxStatus status = markReady(id);
    if (!cxStatusIsOk(status)) return status;
    *sem = id;
    return cxStatusOk();
  }
  if (errno != EEXIST) return cxStatusErrno();
  id = semget(key, 1, 0);
  if (id < 0) return cxStatusErrno();
  CxStatus status = checkOwner(id);
  if (cxStatusIsOk(status)) status = waitReady(id);
  if (cxStatusIsOk(status)) *sem = id;
  return status;
}

CxStatus CxSemLock(std::int32_t *sem) {
  if (sem == nullptr) return cxStatusBadArgument();
  CxSystemSeams &seams = cxSystemSeams();
  for (int retry = 0;; ++retry) {
    sembuf op{0, -1, SEM_UNDO};
    const std::int32_t limit = seams.semLockTimeoutMs;
    timespec timeout{static_cast<time_t>(limit / 1000), static_cast<long>(limit % 1000) * 1000000L};
    if (semtimedop(*sem, &op, 1, &timeout) == 0) return cxStatusOk();
    if (errno == EAGAIN) return cxStatusError(CX_CODE_TIMED_OUT);
    if (errno != ENOSPC && errno != EINTR) return cxStatusErrno();
    if (retry == CX_SEM_LOCK_RETRIES) return cxStatusError(CX_CODE_TIMED_OUT);
    seams.sleepMs(seams.semRetryDelayMs);
  }
}

CxStatus CxSemUnlock(std::int32_t *sem) {
  if (sem == nullptr) return cxStatusBadArgument();
  sembuf op{0, 1, SEM_UNDO};
  return semop(*sem, &op, 1) != 0 ? cxStatusErrno() : cxStatusOk();
}

CxStatus CxSemClose(std::int32_t *sem) {
  if (sem == nullptr) return cxStatusBadArgument();
  *sem = -1;
  return cxStatusOk();
}
