// Mutexes, timed mutexes, reader/writer locks and the agent's cooperative threads over POSIX threads.
#pragma once

#include <pthread.h>

#include <atomic>

// Plain lock (not recursive, no owner check).
typedef struct Mutex {
  pthread_mutex_t mutex;
} Mutex;

// Lock that can be waited for with a time limit; not interchangeable with a Mutex.
typedef struct TOMutex {
  pthread_cond_t condition;  // signalled when the lock is given back
  pthread_mutex_t mutex;     // guards busy; never held while the lock is taken
  int busy;                  // 1 while a holder has the lock
} TOMutex;

// Reader/writer lock; a writer's release prefers a waiting writer.
typedef struct Rwl {
  pthread_mutex_t mutex;
  pthread_cond_t readers;
  pthread_cond_t writers;
  int valid;  // 1 once initialised
  int activeReaders;
  int writerActive;
  int waitingReaders;
  int waitingWriters;
} Rwl;

struct OSThreadControl;

// A detached thread with its wake-up condition and the mutex of its critical section.
typedef struct OSThread {
  std::atomic<pthread_t> id;     // 0 when no thread runs under this record
  pthread_cond_t wakeUp;         // monotonic clock
  pthread_mutex_t mutex;         // the owning ZylThread's critical section
  unsigned long wakeups;         // counts wakeOSThread calls, under mutex
  OSThreadControl *control;      // shared with the running thread, tells when it has ended
} OSThread;

typedef enum ZylThreadStatus {
  ZYL_THREAD_RUNNING = 0,
  ZYL_THREAD_STOP = 1,
  ZYL_THREAD_REEVALUATE = 2
} ZylThreadStatus;

typedef int (*ZylThreadInit)(void);
typedef void *(*ZylThreadRun)(void *);
typedef void (*ZylThreadStopNotify)(void);
typedef int (*ZylThreadCleanup)(void);

// The agent's thread object.
typedef struct ZylThread {
  OSThread *osThread;
  ZylThreadInit init;
  ZylThreadRun run;
  ZylThreadStopNotify stopNotify;
  ZylThreadCleanup cleanup;
  int status;  // ZylThreadStatus, only inside the OSThread's critical section
} ZylThread;

// Mutexes: 0 success, 1 failure.
Mutex *createMutex(void);
void deleteMutex(Mutex *mutex);
int lockMutex(Mutex *mutex);
int unlockMutex(Mutex *mutex);

TOMutex *createTOMutex(void);
void deleteTOMutex(TOMutex *mutex);
// 0 taken; 2 not taken within the seconds; 1 a wait failed otherwise.
int lockMutexTimeout(TOMutex *mutex, int seconds);
int unlockTOMutex(TOMutex *mutex);

// Reader/writer lock: 0 success, 1 failure (also for NULL or an invalid lock).
int initRwl(Rwl **lock);
int freeRwl(Rwl *lock);
int readLock(Rwl *lock);
int writeLock(Rwl *lock);
int releaseLock(Rwl *lock);

// OS threads.
int setOSThreadStackSize(void);
OSThread *createOSThread(void);
int startOSThread(OSThread *thread, void *(*function)(void *), void *argument);
// After one grace period: 0 ended by itself; 1 cancelled in its sleep and ended; -1 no thread, an
// error, or a thread that has not ended (cancelled while busy: it ends at its next sleep, and the
// id stays set).
int stopOSThread(OSThread *thread);
int cleanOSThread(OSThread *thread);
int wakeOSThread(OSThread *thread);
int isItMe(OSThread *thread);
// 1 woken, 0 time passed, -1 error; seconds < 0: no limit.
int sleepOSThread(OSThread *thread, int seconds);
int enterCriticalZylThread(OSThread *thread);
int exitCriticalZylThread(OSThread *thread);

// Agent threads.
int setZylThreadStackSize(void);
ZylThread *createZylThread(ZylThreadInit init, ZylThreadRun run, ZylThreadStopNotify stopNotify,
                           ZylThreadCleanup cleanup);
int startZylThread(ZylThread *thread);
// Status 1, the body woken, stopNotify, then stopOSThread's result.
int stopZylThread(ZylThread *thread);
// 0: status 1, the body ended (or never started) and cleanup (when given) returned 0; the object
// is freed. -1 otherwise, cleanup not run when the body has not ended; a retry after a refusal
// runs cleanup again only if it refused.
int cleanZylThread(ZylThread *thread);
int sleepZylThread(ZylThread *thread, int seconds);
int getZylThreadStatus(ZylThread *thread, int *status);
int setZylThreadStatus(ZylThread *thread, int status);
