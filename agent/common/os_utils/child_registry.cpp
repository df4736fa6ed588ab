// The registry of started children: a list of records under a pipe-semaphore lock, a pipe
// condition broadcast whenever the SIGCHLD work has run, and the waits of the starting threads.
#include "agent/common/os_utils/child_registry.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>

#include "agent/common/os_utils/pipe_sync.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_containers.h"

using qor::sys::os;

namespace {

List *child_processes = nullptr;
PipeSemaphore m{{-1, -1}};
PipeCondition cv;
std::atomic<int> zyl_system_initialized{0};
int zyl_system_enabled = 0;  // guarded by m

ChildProcessRecord *find(int32_t pid) {
  if (child_processes == nullptr) return nullptr;
  for (void *e = getNext(child_processes, nullptr); e != nullptr; e = getNext(child_processes, e)) {
    ChildProcessRecord *r = static_cast<ChildProcessRecord *>(e);
    if (r->pid == pid) return r;
  }
  return nullptr;
}

// Every child runs in a process group of its own: killing the group ends what it started too (a
// shell's commands). A child whose group is gone already gets the signal itself.
int killGroup(pid_t pid) {
  if (os().signalProcess(-pid, SIGKILL) == 0) return 0;
  return os().signalProcess(pid, SIGKILL);
}

// Records one wait status (zyl_handle_child_status).
void handleStatus(ChildProcessRecord *r, int status) {
  if (WIFSTOPPED(status)) {
    // The kill brings a later status that records the end.
    if (!(r->flags & ZYL_KEEP_STOPPED_PROCESS)) killGroup(r->pid);
    return;
  }
  r->exited = 1;
  if (WIFEXITED(status)) {
    r->signaled = 0;
    r->exitCode = WEXITSTATUS(status);
  } else {
    r->signaled = 1;
    r->exitCode = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  if ((r->flags & ZYL_DETACH_PROCESS) && zyl_system_enabled) {
    ChildProcessRecord copy = *r;
    listRemove(child_processes, &copy);
  }
}

// A child that someone else has reaped can never report again: its end is recorded without a
// status so that its waiter does not wait for ever.
void recordLost(ChildProcessRecord *r) {
  r->exited = 1;
  r->signaled = 1;
  r->exitCode = -1;
}

pid_t waitFor(pid_t pid, int *status, int options) {
  pid_t rc;
  do {
    rc = os().waitProcess(pid, status, options | WUNTRACED);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// The ZYL_WAITPID_PROCESS wait: this thread collects the child itself, without the lock.
ChildProcessRecord *waitByPid(int32_t pid) {
  for (;;) {
    child_registry::post();
    int status = 0;
    pid_t rc = waitFor(pid, &status, 0);
    int err = errno;
    waitSem(&m);
    ChildProcessRecord *r = zyl_system_enabled ? find(pid) : nullptr;
    if (r == nullptr) return nullptr;
    if (rc == pid)
      handleStatus(r, status);
    else if (rc < 0 && err == ECHILD && !r->exited)
      recordLost(r);
    if (r->exited) return r;
  }
}

// The wait for the SIGCHLD work to record the child's end.
ChildProcessRecord *waitBySignal(int32_t pid) {
  ChildProcessRecord *r = zyl_system_enabled ? find(pid) : nullptr;
  while (r != nullptr && !r->exited) {
    waitCond(&cv, &m);
    r = zyl_system_enabled ? find(pid) : nullptr;
  }
  return r;
}

}  // namespace

namespace child_registry {

bool initialized() { return zyl_system_initialized.load() != 0; }

bool enabled() { return zyl_system_enabled != 0; }

bool pre() {
  if (!initialized() || waitSem(&m) != 0) return false;
  if (zyl_system_enabled) return true;
  postSem(&m);
  return false;
}

void post() { postSem(&m); }

ChildProcessRecord *wait(ChildProcessRecord record, int flags) {
  if (!(flags & ZYL_REGISTERED_PROCESS)) {
    record.exited = 0;
    record.flags = flags;
    if (append(child_processes, &record) != 0) {
      ZYL_ERROR(TRACE_SYSTEM, "zyl_system_wait: failure registering process (pid = %d)",
                record.pid);
      return nullptr;
    }
  }
  if (flags & ZYL_REGISTER_ONLY_PROCESS) return nullptr;
  // A child registered for collection by its waiter is never collected by the SIGCHLD work, so
  // its waiter collects it even when asked without the flag.
  ChildProcessRecord *registered = zyl_system_enabled ? find(record.pid) : nullptr;
  int registeredFlags = registered != nullptr ? registered->flags : 0;
  if ((flags | registeredFlags) & ZYL_WAITPID_PROCESS) return waitByPid(record.pid);
  return waitBySignal(record.pid);
}

void remove(ChildProcessRecord *record) {
  ChildProcessRecord copy = *record;
  listRemove(child_processes, &copy);
}

}  // namespace child_registry

int zyl_system_init(void) {
  List *list = createList(sizeof(ChildProcessRecord));
  if (list == nullptr) {
    ZYL_ERROR(TRACE_START_STOP, "zyl_system_init: failure creating process info list");
    return -1;
  }
  if (createSem(&m, 1) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "zyl_system_init: failure creating mutex");
    deleteList(list);
    return -1;
  }
  if (createCond(&cv) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "zyl_system_init: failure creating cond var");
    destroySem(&m);
    deleteList(list);
    return -1;
  }
  child_processes = list;
  zyl_system_enabled = 1;
  zyl_system_initialized = 1;
  return 0;
}

void zyl_system_shutdown(void) {
  if (!child_registry::initialized() || waitSem(&m) != 0) return;
  if (!zyl_system_enabled) {
    postSem(&m);
    return;
  }
  zyl_system_enabled = 0;
  // Nothing is allocated while the registry is locked: the list is taken out whole and its
  // children are collected after the lock is given back.
  List *ending = child_processes;
  child_processes = nullptr;
  for (void *e = getNext(ending, nullptr); e != nullptr; e = getNext(ending, e)) {
    const ChildProcessRecord *r = static_cast<const ChildProcessRecord *>(e);
    if ((r->flags & ZYL_WAITPID_PROCESS) || r->exited) continue;
    if (killGroup(r->pid) != 0)
      ZYL_ERROR(TRACE_START_STOP,
                "zyl_system_shutdown: failure killing process (pid = %d) - errno: %d", r->pid,
                errno);
  }
  broadcastCond(&cv);
  postSem(&m);
  // Nobody waits for the killed children any more: collect them so that none stays a zombie.
  for (void *e = getNext(ending, nullptr); e != nullptr; e = getNext(ending, e)) {
    const ChildProcessRecord *r = static_cast<const ChildProcessRecord *>(e);
    if ((r->flags & ZYL_WAITPID_PROCESS) || r->exited) continue;
    int status;
    waitFor(r->pid, &status, 0);
  }
  deleteList(ending);
}

// Only children of the registry are collected, each by its own pid, so that the exit status of a
// child that other code waits for is never taken away from it. A ZYL_WAITPID_PROCESS child is
// collected by its own waiter.
int zyl_child_exited(void) {
  if (!child_registry::initialized() || waitSem(&m) != 0) return -1;
  if (!zyl_system_enabled) {
    postSem(&m);
    return -1;
  }
  // Records change in place, none is added or removed: the walk needs no copy (nothing is
  // allocated under the lock).
  int rc = 0;
  for (void *e = getNext(child_processes, nullptr); e != nullptr; e = getNext(child_processes, e)) {
    ChildProcessRecord *r = static_cast<ChildProcessRecord *>(e);
    if (r->exited || (r->flags & ZYL_WAITPID_PROCESS)) continue;
    int status = 0;
    pid_t got = waitFor(r->pid, &status, WNOHANG);
    if (got == r->pid) {
      handleStatus(r, status);
    } else if (got < 0) {
      if (errno == ECHILD)
        recordLost(r);
      else
        rc = -1;
    }
  }
  broadcastCond(&cv);
  postSem(&m);
  return rc;
}
