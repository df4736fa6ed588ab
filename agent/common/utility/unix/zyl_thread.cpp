// OS threads and the agent's thread objects. Threads are stopped cooperatively: a thread can be
// cancelled only while it waits in its own sleep, never while it holds a lock or writes a file,
// and whether it has ended is known from its own record, not by probing a thread id.
#include "agent/common/utility/unix/zyl_thread.h"

#include <errno.h>

#include <atomic>
#include <new>

#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/unix/system_limits.h"

// Shared by an OSThread record and the thread running under it; freed by the last of the two.
struct OSThreadControl {
  pthread_mutex_t lock;
  pthread_cond_t ended;  // monotonic clock
  bool hasEnded = false;
  void *(*function)(void *) = nullptr;
  void *argument = nullptr;
  std::atomic<int> references{2};
};

namespace {

void releaseControl(OSThreadControl *control) {
  if (control->references.fetch_sub(1) == 1) {
    pthread_cond_destroy(&control->ended);
    pthread_mutex_destroy(&control->lock);
    delete control;
  }
}

OSThreadControl *newControl(void *(*function)(void *), void *argument) {
  OSThreadControl *control = new (std::nothrow) OSThreadControl;
  if (control == nullptr) return nullptr;
  if (qor::platform::initMutexWithMonotonicCond(&control->lock, &control->ended) != 0) {
    delete control;
    return nullptr;
  }
  control->function = function;
  control->argument = argument;
  return control;
}

// Runs when the body returns, calls pthread_exit or is cancelled.
void markEnded(void *data) {
  OSThreadControl *control = static_cast<OSThreadControl *>(data);
  pthread_mutex_lock(&control->lock);
  control->hasEnded = true;
  pthread_cond_broadcast(&control->ended);
  pthread_mutex_unlock(&control->lock);
  releaseControl(control);
}

void *threadMain(void *data) {
  OSThreadControl *control = static_cast<OSThreadControl *>(data);
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
  // Wait until the starter has stored this thread's id in its record.
  pthread_mutex_lock(&control->lock);
  pthread_mutex_unlock(&control->lock);
  pthread_cleanup_push(markEnded, control);
  control->function(control->argument);
  pthread_cleanup_pop(1);
  return nullptr;
}

// Waits, holding control->lock, until the thread has ended or the monotonic deadline passed; 0,
// or -1 on error.
int waitForEnd(OSThreadControl *control, int64_t deadline) {
  while (!control->hasEnded) {
    int rc = qor::sys::os().waitCondition(&control->ended, &control->lock, deadline);
    if (rc == ETIMEDOUT) return 0;
    if (rc != 0) return -1;
  }
  return 0;
}

bool hasEnded(OSThreadControl *control) {
  if (control == nullptr) return true;
  pthread_mutex_lock(&control->lock);
  bool ended = control->hasEnded;
  pthread_mutex_unlock(&control->lock);
  return ended;
}

void unlockOnCancel(void *mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t *>(mutex)); }

}  // namespace

int setOSThreadStackSize(void) { return 0; }

OSThread *createOSThread(void) {
  OSThread *thread = new (std::nothrow) OSThread;
  if (thread == nullptr) return nullptr;
  thread->id = 0;
  thread->wakeups = 0;
  thread->control = nullptr;
  if (qor::platform::initMutexWithMonotonicCond(&thread->mutex, &thread->wakeUp) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

int startOSThread(OSThread *thread, void *(*function)(void *), void *argument) {
  if (thread == nullptr || function == nullptr) return -1;
  OSThreadControl *control = newControl(function, argument);
  if (control == nullptr) return -1;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    control->references = 1;
    releaseControl(control);
    return -1;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The record learns of its thread before the thread runs, so the thread can recognise itself.
  OSThreadControl *previous = thread->control;
  thread->control = control;
  pthread_t id;
  pthread_mutex_lock(&control->lock);
  int rc = pthread_create(&id, &attr, threadMain, control);
  pthread_attr_destroy(&attr);
  thread->id = rc == 0 ? id : 0;
  pthread_mutex_unlock(&control->lock);
  if (rc != 0) {
    thread->control = previous;
    control->references = 1;
    releaseControl(control);
    return -1;
  }
  if (previous != nullptr) releaseControl(previous);
  return 0;
}

int stopOSThread(OSThread *thread) {
  if (thread == nullptr || thread->id == 0 || thread->control == nullptr) return -1;
  OSThreadControl *control = thread->control;
  bool self = pthread_equal(thread->id, pthread_self());
  if (pthread_mutex_lock(&control->lock) != 0) return -1;
  // The thread gets the one grace period to return by itself.
  if (!self &&
      waitForEnd(control, qor::platform::monotonicDeadline(0, kThreadStopGraceMillis)) != 0) {
    pthread_mutex_unlock(&control->lock);
    return -1;
  }
  int result = 0;
  if (!control->hasEnded) {
    // Still running: it cannot pass markEnded while the lock is held, so the id is its own.
    result = pthread_cancel(thread->id) == 0 ? 1 : -1;
    // A thread cancelled in its sleep unwinds at once. One that is busy elsewhere acts on the
    // request only at its next sleep: it has not ended, so the stop says so and the record stays
    // in use (a clean-up is refused until the thread has ended).
    if (result == 1 && !self) {
      waitForEnd(control, qor::platform::monotonicDeadline(0, kThreadCancelUnwindMillis));
      if (!control->hasEnded) result = -1;
    }
  }
  pthread_mutex_unlock(&control->lock);
  if (result >= 0) thread->id = 0;
  return result;
}

int cleanOSThread(OSThread *thread) {
  if (thread == nullptr || thread->id != 0) return -1;
  // A thread asked to stop that has not reached its sleep yet still uses the record.
  if (!hasEnded(thread->control)) return -1;
  if (pthread_cond_destroy(&thread->wakeUp) != 0) return -1;
  if (pthread_mutex_destroy(&thread->mutex) != 0) return -1;
  if (thread->control != nullptr) releaseControl(thread->control);
  delete thread;
  return 0;
}

int wakeOSThread(OSThread *thread) {
  if (thread == nullptr || thread->id == 0) return -1;
  ++thread->wakeups;
  return pthread_cond_signal(&thread->wakeUp) == 0 ? 0 : -1;
}

int isItMe(OSThread *thread) {
  if (thread == nullptr) return -1;
  pthread_t id = thread->id;
  if (id == 0) return -1;
  return pthread_equal(id, pthread_self()) ? 1 : 0;
}

int sleepOSThread(OSThread *thread, int seconds) {
  if (isItMe(thread) != 1) return -1;
  int64_t deadline = seconds < 0 ? -1 : qor::platform::monotonicDeadline(seconds, 0);
  unsigned long wakeups = thread->wakeups;
  int result = 1;
  int oldState;
  // The only place where the thread may be cancelled: here, holding no lock but its own mutex,
  // which the clean-up action gives back. It is registered before the first cancellation point,
  // so that a request that came while the thread was busy, acted upon right away, releases the
  // mutex too: the ended thread would otherwise keep it for good.
  pthread_cleanup_push(unlockOnCancel, &thread->mutex);
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &oldState);
  pthread_testcancel();
  while (thread->wakeups == wakeups) {
    int rc = qor::sys::os().waitCondition(&thread->wakeUp, &thread->mutex, deadline);
    if (rc == ETIMEDOUT) {
      result = thread->wakeups != wakeups ? 1 : 0;
      break;
    }
    if (rc != 0) {
      result = -1;
      break;
    }
  }
  pthread_testcancel();
  pthread_cleanup_pop(0);
  pthread_setcancelstate(oldState, nullptr);
  return result;
}

int enterCriticalZylThread(OSThread *thread) {
  return thread != nullptr && pthread_mutex_lock(&thread->mutex) == 0 ? 0 : -1;
}

int exitCriticalZylThread(OSThread *thread) {
  return thread != nullptr && pthread_mutex_unlock(&thread->mutex) == 0 ? 0 : -1;
}

int setZylThreadStackSize(void) { return setOSThreadStackSize() == 0 ? 0 : -1; }

ZylThread *createZylThread(ZylThreadInit init, ZylThreadRun run, ZylThreadStopNotify stopNotify,
                           ZylThreadCleanup cleanup) {
  if (run == nullptr) return nullptr;
  ZylThread *thread = new (std::nothrow) ZylThread;
  if (thread == nullptr) return nullptr;
  thread->osThread = createOSThread();
  if (thread->osThread == nullptr) {
    delete thread;
    return nullptr;
  }
  thread->init = init;
  thread->run = run;
  thread->stopNotify = stopNotify;
  thread->cleanup = cleanup;
  enterCriticalZylThread(thread->osThread);
  thread->status = ZYL_THREAD_STOP;
  int rc = init != nullptr ? init() : 0;
  exitCriticalZylThread(thread->osThread);
  if (rc != 0) {
    cleanOSThread(thread->osThread);
    delete thread;
    return nullptr;
  }
  return thread;
}

int startZylThread(ZylThread *thread) {
  if (thread == nullptr) return -1;
  if (enterCriticalZylThread(thread->osThread) != 0) return -1;
  int result = -1;
  if (thread->status == ZYL_THREAD_STOP) {
    thread->status = ZYL_THREAD_RUNNING;
    if (startOSThread(thread->osThread, thread->run, nullptr) == 0) {
      result = 0;
    } else {
      thread->status = ZYL_THREAD_STOP;
    }
  }
  exitCriticalZylThread(thread->osThread);
  return result;
}

int stopZylThread(ZylThread *thread) {
  if (thread == nullptr) return -1;
  if (enterCriticalZylThread(thread->osThread) != 0) return -1;
  thread->status = ZYL_THREAD_STOP;
  if (isItMe(thread->osThread) == 0) wakeOSThread(thread->osThread);
  exitCriticalZylThread(thread->osThread);
  if (thread->stopNotify != nullptr) thread->stopNotify();
  return stopOSThread(thread->osThread);
}

int cleanZylThread(ZylThread *thread) {
  if (thread == nullptr) return -1;
  if (enterCriticalZylThread(thread->osThread) != 0) return -1;
  // The clean-up frees what the body uses: it runs once the body has ended (or never ran), never
  // under a body still running, and never again after it succeeded.
  OSThread *os = thread->osThread;
  bool bodyEnded = os->id == 0 && hasEnded(os->control);
  bool refused = thread->status != ZYL_THREAD_STOP || !bodyEnded ||
                 (thread->cleanup != nullptr && thread->cleanup() != 0);
  exitCriticalZylThread(os);
  if (refused) return -1;
  cleanOSThread(os);
  delete thread;
  return 0;
}

int sleepZylThread(ZylThread *thread, int seconds) {
  if (thread == nullptr) return -1;
  if (enterCriticalZylThread(thread->osThread) != 0) return -1;
  int result;
  switch (thread->status) {
    case ZYL_THREAD_RUNNING:
      result = sleepOSThread(thread->osThread, seconds);
      break;
    case ZYL_THREAD_STOP:
    case ZYL_THREAD_REEVALUATE:
      result = 1;
      break;
    default:
      result = -1;
  }
  exitCriticalZylThread(thread->osThread);
  return result;
}

int getZylThreadStatus(ZylThread *thread, int *status) {
  if (thread == nullptr || status == nullptr) return -1;
  if (enterCriticalZylThread(thread->osThread) != 0) return -1;
  *status = thread->status;
  exitCriticalZylThread(thread->osThread);
  return 0;
}

int setZylThreadStatus(ZylThread *thread, int status) {
  if (thread == nullptr) return -1;
  if (enterCriticalZylThread(thread->osThread) != 0) return -1;
  int me = isItMe(thread->osThread);
  int result = -1;
  // The thread itself may put a re-evaluation back to running, never a stop request.
  if (thread->status == ZYL_THREAD_RUNNING ||
      (status == ZYL_THREAD_RUNNING && me == 1 && thread->status == ZYL_THREAD_REEVALUATE)) {
    thread->status = status;
    result = 0;
    if (me == 0 && wakeOSThread(thread->osThread) != 0) result = -1;
  }
  exitCriticalZylThread(thread->osThread);
  return result;
}
