// The registry of started children: a list of records under a pipe-semaphore lock, a pipe
// condition broadcast whenever the SIGCHLD work has run, and the waits of the starting threads.
#include "agent/common/os_utils/child_registry.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <vector>

#include "agent/common/os_utils/pipe_sync.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/guarded.h"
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

// Records one wait status (zyl_handle_child_status).
void handleStatus(ChildProcessRecord *r, int status) {
  if (WIFSTOPPED(status)) {
    // The kill brings a later status that records the end.
    if (!(r->flags & ZYL_KEEP_STOPPED_PROCESS)) os().signalProcess(r->pid, SIGKILL);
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
  qor::guardedVoid([&] {
    if (!child_registry::initialized() || waitSem(&m) != 0) return;
    if (!zyl_system_enabled) {
      postSem(&m);
      return;
    }
    zyl_system_enabled = 0;
    std::vector<ChildProcessRecord> records;
    for (void *e = getNext(child_processes, nullptr); e != nullptr; e = getNext(child_processes, e))
      records.push_back(*static_cast<ChildProcessRecord *>(e));
    std::vector<pid_t> killed;
    for (ChildProcessRecord &r : records) {
      if (r.flags & ZYL_WAITPID_PROCESS) continue;
      if (!r.exited) {
        if (os().signalProcess(r.pid, SIGKILL) == 0)
          killed.push_back(r.pid);
        else
          ZYL_ERROR(TRACE_START_STOP,
                    "zyl_system_shutdown: failure killing process (pid = %d) - errno: %d", r.pid,
                    errno);
      }
      listRemove(child_processes, &r);
    }
    deleteList(child_processes);
    child_processes = nullptr;
    broadcastCond(&cv);
    postSem(&m);
    // Nobody waits for the killed children any more: collect them so that none stays a zombie.
    for (pid_t pid : killed) {
      int status;
      waitFor(pid, &status, 0);
    }
  });
}

// Only children of the registry are collected, each by its own pid, so that the exit status of a
// child that other code waits for is never taken away from it. A ZYL_WAITPID_PROCESS child is
// collected by its own waiter.
int zyl_child_exited(void) {
  return qor::guarded(-1, [&]() -> int {
    if (!child_registry::initialized() || waitSem(&m) != 0) return -1;
    if (!zyl_system_enabled) {
      postSem(&m);
      return -1;
    }
    int rc = 0;
    std::vector<int32_t> pending;
    for (void *e = getNext(child_processes, nullptr); e != nullptr;
         e = getNext(child_processes, e)) {
      ChildProcessRecord *r = static_cast<ChildProcessRecord *>(e);
      if (!r->exited && !(r->flags & ZYL_WAITPID_PROCESS)) pending.push_back(r->pid);
    }
    for (int32_t pid : pending) {
      int status = 0;
      pid_t got = waitFor(pid, &status, WNOHANG);
      ChildProcessRecord *r = find(pid);
      if (r == nullptr) continue;
      if (got == pid) {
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
  });
}
