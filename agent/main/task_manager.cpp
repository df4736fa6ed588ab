// The task gate: which activities may run together, guarded by one mutex and condition.
#include "agent/main/task_manager.h"

#include <errno.h>
#include <pthread.h>

#include <atomic>

#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/system.h"

namespace {

// The activities that must all be idle before the row's activity may start, in the order they
// are checked. Not symmetric: a hardware scan waits for an upload, an upload not for a hardware
// scan; two prepare-upload activities may run together.
struct DependencyRow {
  int count;
  int tasks[6];
};
constexpr DependencyRow kDepMatrix[TASK_COUNT] = {
    {2, {TASK_HW_SCAN, TASK_PLUGIN}},
    {4, {TASK_PLUGIN, TASK_UPLOAD, TASK_HW_SCAN, TASK_RESET_CACHE}},
    {3, {TASK_UPLOAD, TASK_RESET_CACHE, TASK_SW_SCAN}},
    {5, {TASK_SW_SCAN, TASK_UPLOAD, TASK_RESET_CACHE, TASK_FULL_HW_SCAN, TASK_USE_REPORT}},
    {5, {TASK_SW_SCAN, TASK_UPLOAD, TASK_HW_SCAN, TASK_RESET_CACHE, TASK_USE_REPORT}},
    {5, {TASK_PLUGIN, TASK_SW_SCAN, TASK_PARAMETERS, TASK_USE_SNAPSHOT, TASK_USE_REPORT}},
    {3, {TASK_UPLOAD, TASK_HW_SCAN, TASK_FULL_HW_SCAN}},
    {4, {TASK_HW_SCAN, TASK_SW_SCAN, TASK_FULL_HW_SCAN, TASK_USE_REPORT}},
    {3, {TASK_USE_SNAPSHOT, TASK_USE_REPORT, TASK_PARAMETERS}},
    {6, {TASK_USE_REPORT, TASK_USE_SNAPSHOT, TASK_PARAMETERS, TASK_RESET_CACHE,
         TASK_PREPARE_UPLOAD, TASK_UPLOAD}},
    {1, {TASK_SELF_UPDATE}},
};

// The busy flags; read and written only under g_mutex.
unsigned char master_tasks[TASK_COUNT];

pthread_mutex_t g_mutex;
pthread_cond_t g_changed;  // broadcast on every release and at the stop
std::atomic<bool> g_ready{false};

bool validTask(int task) { return task >= 0 && task < TASK_COUNT; }

}  // namespace

int has_task_permissions(int task) {
  if (!validTask(task)) return 0;
  const DependencyRow &row = kDepMatrix[task];
  for (int i = 0; i < row.count; ++i)
    if (master_tasks[row.tasks[i]] != 0) return 0;
  return 1;
}

void set_task_permissions(int task) {
  if (validTask(task)) master_tasks[task] = 1;
}

void reset_task_permissions(int task) {
  if (validTask(task)) master_tasks[task] = 0;
}

int init_taskmgr(void) {
  if (g_ready.load()) return 0;
  if (qor::platform::initMutexWithMonotonicCond(&g_mutex, &g_changed) != 0) return 1;
  for (unsigned char &flag : master_tasks) flag = 0;
  g_ready.store(true);
  return 0;
}

int stop_taskmgr(void) {
  if (!g_ready.load()) return 0;
  pthread_mutex_lock(&g_mutex);
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_mutex);
  return 0;
}

int close_taskmgr(void) {
  if (!g_ready.exchange(false)) return 0;
  pthread_mutex_lock(&g_mutex);
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_mutex);
  int rc = pthread_cond_destroy(&g_changed);
  int rc2 = pthread_mutex_destroy(&g_mutex);
  return rc != 0 || rc2 != 0 ? 1 : 0;
}

int acquire_task_permissions(int task, int seconds) {
  if (!validTask(task) || !g_ready.load()) return TASK_FAILED;
  if (pthread_mutex_lock(&g_mutex) != 0) return TASK_FAILED;
  // The deadline is on the monotonic counter, so a clock set back cannot stretch the wait.
  int64_t deadline = qor::platform::monotonicDeadline(seconds, 0);
  while (has_task_permissions(task) == 0) {
    if (stopping_agent.load() != 0) {
      pthread_mutex_unlock(&g_mutex);
      return TASK_FAILED;
    }
    if (qor::sys::os().waitCondition(&g_changed, &g_mutex, deadline) == ETIMEDOUT &&
        has_task_permissions(task) == 0) {
      pthread_mutex_unlock(&g_mutex);
      return TASK_TIMED_OUT;
    }
  }
  if (stopping_agent.load() != 0) {
    pthread_mutex_unlock(&g_mutex);
    return TASK_FAILED;
  }
  set_task_permissions(task);
  return pthread_mutex_unlock(&g_mutex) == 0 ? TASK_GRANTED : TASK_FAILED;
}

int try_acquire_task_permissions(int task) {
  if (!validTask(task) || !g_ready.load()) return TASK_FAILED;
  if (pthread_mutex_lock(&g_mutex) != 0) return TASK_FAILED;
  int result = TASK_BUSY;
  if (has_task_permissions(task) != 0) {
    set_task_permissions(task);
    result = TASK_GRANTED;
  }
  return pthread_mutex_unlock(&g_mutex) == 0 ? result : TASK_FAILED;
}

int release_task_permissions(int task) {
  if (!validTask(task) || !g_ready.load()) return TASK_FAILED;
  if (pthread_mutex_lock(&g_mutex) != 0) return TASK_FAILED;
  reset_task_permissions(task);
  pthread_cond_broadcast(&g_changed);
  return pthread_mutex_unlock(&g_mutex) == 0 ? 0 : TASK_FAILED;
}
