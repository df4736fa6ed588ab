// The inter-process semaphore over a System V set of one semaphore: private to its user, made
// ready by its creator in one operation, taken with a time limit, and given back by the system
// when a holder dies.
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

// Gives a new set its one token and marks it ready in one operation: it succeeds only on a set
// that nobody ever raised (the system makes sets with the value 0), and as a completed operation
// it sets the last-operation time that every opener waits for. The creator does it at once; an
// opener does it when the creator died before it, so a set in use never gets a second token.
CxStatus initialise(int id) {
  sembuf fresh[2] = {{0, 0, IPC_NOWAIT}, {0, 1, IPC_NOWAIT}};
  if (semop(id, fresh, 2) == 0) return cxStatusOk();
  if (errno != EAGAIN) return cxStatusErrno();
  // The value is not 0: someone initialised it already (or holds it now).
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
  return initialise(id);
}
}  // namespace

CxStatus CxSemOpen(std::int32_t *sem, key_t key) {
  if (sem == nullptr) return cxStatusBadArgument();
  int id = semget(key, 1, IPC_CREAT | IPC_EXCL | CX_SEM_MODE);
  if (id >= 0) {
    CxStatus status = initialise(id);
    if (cxStatusIsOk(status)) *sem = id;
    return status;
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

CxStatus CxSemTryLock(std::int32_t *sem) {
  if (sem == nullptr) return cxStatusBadArgument();
  sembuf op{0, -1, SEM_UNDO | IPC_NOWAIT};
  for (;;) {
    if (semop(*sem, &op, 1) == 0) return cxStatusOk();
    if (errno == EAGAIN) return cxStatusError(CX_CODE_TIMED_OUT);
    if (errno != EINTR) return cxStatusErrno();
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
