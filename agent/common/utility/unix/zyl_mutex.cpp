// Plain mutexes, timed mutexes and reader/writer locks.
#include <errno.h>
#include <stdlib.h>

#include <new>

#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/unix/zyl_thread.h"

Mutex *createMutex(void) {
  Mutex *mutex = new (std::nothrow) Mutex;
  if (mutex == nullptr) return nullptr;
  if (pthread_mutex_init(&mutex->mutex, nullptr) != 0) {
    delete mutex;
    return nullptr;
  }
  return mutex;
}

// No thread may hold or wait for the mutex any more; null is ignored.
void deleteMutex(Mutex *mutex) {
  if (mutex == nullptr) return;
  pthread_mutex_destroy(&mutex->mutex);
  delete mutex;
}

// Returns 0 on success and 1 on failure. The mutex has default attributes, so a thread must not
// lock it again while holding it.
int lockMutex(Mutex *mutex) {
  return mutex != nullptr && pthread_mutex_lock(&mutex->mutex) == 0 ? 0 : 1;
}

int unlockMutex(Mutex *mutex) {
  return mutex != nullptr && pthread_mutex_unlock(&mutex->mutex) == 0 ? 0 : 1;
}

TOMutex *createTOMutex(void) {
  TOMutex *mutex = new (std::nothrow) TOMutex;
  if (mutex == nullptr) return nullptr;
  if (qor::platform::initMutexWithMonotonicCond(&mutex->mutex, &mutex->condition) != 0) {
    delete mutex;
    return nullptr;
  }
  // This flag is the lock that callers hold; the pthread mutex beside it guards the flag and is
  // held only briefly, which is what makes a timed wait possible.
  mutex->busy = 0;
  return mutex;
}

void deleteTOMutex(TOMutex *mutex) {
  if (mutex == nullptr) return;
  pthread_cond_destroy(&mutex->condition);
  pthread_mutex_destroy(&mutex->mutex);
  delete mutex;
}

// Returns 0 with the lock taken, 2 if the time ran out and 1 on error. A free lock is taken at
// once, without a wait.
int lockMutexTimeout(TOMutex *mutex, int seconds) {
  if (mutex == nullptr) return 1;
  // The deadline is taken on the monotonic clock, so a clock turned back cannot stretch the wait.
  int64_t deadline = qor::platform::monotonicDeadline(seconds, 0);
  if (pthread_mutex_lock(&mutex->mutex) != 0) return 1;
  int result = 0;
  // A wake-up does not prove that the lock is free: it may be spurious, or another thread may have
  // been quicker. The deadline is a fixed point in time, so further rounds do not prolong the
  // wait.
  while (mutex->busy) {
    int rc = qor::sys::os().waitCondition(&mutex->condition, &mutex->mutex, deadline);
    if (rc == ETIMEDOUT) {
      result = 2;
      break;
    }
    if (rc != 0) {
      result = 1;
      break;
    }
  }
  if (result == 0) mutex->busy = 1;
  pthread_mutex_unlock(&mutex->mutex);
  return result;
}

// No owner is recorded, so the flag is cleared whichever thread calls. One waiter is woken, as
// only one can take the lock.
int unlockTOMutex(TOMutex *mutex) {
  if (mutex == nullptr) return 1;
  if (pthread_mutex_lock(&mutex->mutex) != 0) return 1;
  mutex->busy = 0;
  int result = pthread_cond_signal(&mutex->condition) == 0 ? 0 : 1;
  if (pthread_mutex_unlock(&mutex->mutex) != 0) result = 1;
  return result;
}

int initRwl(Rwl **lock) {
  if (lock == nullptr) return 1;
  Rwl *rwl = new (std::nothrow) Rwl;
  if (rwl == nullptr) return 1;
  if (pthread_mutex_init(&rwl->mutex, nullptr) != 0) {
    delete rwl;
    return 1;
  }
  // From here on a failure undoes the steps before it in reverse; *lock is set only once
  // everything has succeeded.
  if (pthread_cond_init(&rwl->readers, nullptr) != 0) {
    pthread_mutex_destroy(&rwl->mutex);
    delete rwl;
    return 1;
  }
  if (pthread_cond_init(&rwl->writers, nullptr) != 0) {
    pthread_cond_destroy(&rwl->readers);
    pthread_mutex_destroy(&rwl->mutex);
    delete rwl;
    return 1;
  }
  rwl->activeReaders = rwl->writerActive = rwl->waitingReaders = rwl->waitingWriters = 0;
  rwl->valid = 1;
  *lock = rwl;
  return 0;
}

// Neither holders nor waiters are checked for: the caller must make sure that no thread still uses
// the lock.
int freeRwl(Rwl *lock) {
  if (lock == nullptr || !lock->valid) return 1;
  lock->valid = 0;
  pthread_cond_destroy(&lock->writers);
  pthread_cond_destroy(&lock->readers);
  pthread_mutex_destroy(&lock->mutex);
  delete lock;
  return 0;
}

int readLock(Rwl *lock) {
  if (lock == nullptr || !lock->valid) return 1;
  if (pthread_mutex_lock(&lock->mutex) != 0) return 1;
  // Readers wait only for an active writer, never for writers that merely wait.
  while (lock->writerActive) {
    // The waiting counts change only under the mutex, so releaseLock can rely on them when it
    // chooses whom to wake.
    ++lock->waitingReaders;
    int rc = pthread_cond_wait(&lock->readers, &lock->mutex);
    --lock->waitingReaders;
    if (rc != 0) {
      pthread_mutex_unlock(&lock->mutex);
      return 1;
    }
  }
  ++lock->activeReaders;
  pthread_mutex_unlock(&lock->mutex);
  return 0;
}

int writeLock(Rwl *lock) {
  if (lock == nullptr || !lock->valid) return 1;
  if (pthread_mutex_lock(&lock->mutex) != 0) return 1;
  // A writer needs the lock to itself. As new readers do not give way to it, it waits until a
  // moment when no reader is left.
  while (lock->writerActive || lock->activeReaders > 0) {
    ++lock->waitingWriters;
    int rc = pthread_cond_wait(&lock->writers, &lock->mutex);
    --lock->waitingWriters;
    if (rc != 0) {
      pthread_mutex_unlock(&lock->mutex);
      return 1;
    }
  }
  lock->writerActive = 1;
  pthread_mutex_unlock(&lock->mutex);
  return 0;
}

int releaseLock(Rwl *lock) {
  if (lock == nullptr || !lock->valid) return 1;
  if (pthread_mutex_lock(&lock->mutex) != 0) return 1;
  // The state tells which kind of hold ends, since a writer and readers never hold the lock
  // together. A waiting writer goes first and is woken alone; otherwise all waiting readers are
  // woken, as they can share the lock.
  if (lock->writerActive) {
    lock->writerActive = 0;
    if (lock->waitingWriters > 0)
      pthread_cond_signal(&lock->writers);
    else if (lock->waitingReaders > 0)
      pthread_cond_broadcast(&lock->readers);
  } else if (lock->activeReaders > 0) {
    // Only the last reader wakes a writer: with two readers, the first release leaves 1 and
    // signals nobody, the second reaches 0 and signals.
    if (--lock->activeReaders == 0 && lock->waitingWriters > 0) pthread_cond_signal(&lock->writers);
  }
  return pthread_mutex_unlock(&lock->mutex) == 0 ? 0 : 1;
}
