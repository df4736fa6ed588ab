// Process-local mutexes over POSIX threads.
#include "vexra/src/util/cxmutex.h"

#include <pthread.h>

#include <new>

// Wraps a default pthread mutex in a heap object that callers hold by an opaque handle; create and
// destroy own its memory, and the calls turn the POSIX return code into a status.
struct CxMutex {
  pthread_mutex_t mutex;
};

CxStatus CxMutexCreate(CxMutex **mutex) {
  if (mutex == nullptr) return cxStatusBadArgument();
  auto *m = new (std::nothrow) CxMutex;
  if (m == nullptr) return cxStatusError(CX_CODE_NO_MEMORY);
  int rc = pthread_mutex_init(&m->mutex, nullptr);
  if (rc != 0) {
    // Only the memory is released here: the mutex was never initialised, so it must not be
    // destroyed.
    delete m;
    *mutex = nullptr;
    return cxStatusError(rc);
  }
  *mutex = m;
  return cxStatusOk();
}

CxStatus CxMutexLock(CxMutex *mutex) {
  if (mutex == nullptr) return cxStatusBadArgument();
  int rc = pthread_mutex_lock(&mutex->mutex);
  return rc != 0 ? cxStatusError(rc) : cxStatusOk();
}

CxStatus CxMutexUnlock(CxMutex *mutex) {
  if (mutex == nullptr) return cxStatusBadArgument();
  int rc = pthread_mutex_unlock(&mutex->mutex);
  return rc != 0 ? cxStatusError(rc) : cxStatusOk();
}

CxStatus CxMutexDestroy(CxMutex **mutex) {
  if (mutex == nullptr || *mutex == nullptr) return cxStatusBadArgument();
  int rc = pthread_mutex_destroy(&(*mutex)->mutex);
  delete *mutex;
  *mutex = nullptr;
  return rc != 0 ? cxStatusError(rc) : cxStatusOk();
}
