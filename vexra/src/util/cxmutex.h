// Mutexes and the inter-process semaphore of the logging library's system layer.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "vexra/src/util/cxstatus.h"

// A plain mutex (not recursive, not shared between processes).
struct CxMutex;

CxStatus CxMutexCreate(CxMutex **mutex);
CxStatus CxMutexLock(CxMutex *mutex);
CxStatus CxMutexUnlock(CxMutex *mutex);
// Destroys and frees the mutex and sets the handle to NULL (also when destroying fails).
CxStatus CxMutexDestroy(CxMutex **mutex);

// The System V semaphore set of a key (handle -1 while closed). The set is private to the
// user that made it (mode 0600); a set of another user, or open to others, is refused.
CxStatus CxSemOpen(std::int32_t *sem, key_t key);
// Takes the semaphore, waiting at most the lock time-out for another holder: {'p', 62} after it.
CxStatus CxSemLock(std::int32_t *sem);
// Takes the semaphore only when it is free at once; {'p', 62} when someone holds it.
CxStatus CxSemTryLock(std::int32_t *sem);
CxStatus CxSemUnlock(std::int32_t *sem);
// Forgets the handle; the set stays in the system for the other processes of the key.
CxStatus CxSemClose(std::int32_t *sem);
