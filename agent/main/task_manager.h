// The gate that keeps the agent's heavy activities apart: a busy flag per activity, the fixed
// matrix of which activities must be idle before another may start, and one mutex and condition
// over both, with timed waits, an immediate form and the shutdown that ends every wait.
#pragma once

// The activities that exclude each other.
typedef enum TaskId {
  TASK_PLUGIN = 0,
  TASK_HW_SCAN = 1,
  TASK_SW_SCAN = 2,
  TASK_UPLOAD = 3,
  TASK_RESET_CACHE = 4,
  TASK_PARAMETERS = 5,
  TASK_FULL_HW_SCAN = 6,
  TASK_PREPARE_UPLOAD = 7,
  TASK_USE_SNAPSHOT = 8,
  TASK_USE_REPORT = 9,
  TASK_SELF_UPDATE = 10,
  TASK_COUNT = 11,
  NO_TASK = -123  // no permission needed; callers skip the gate
} TaskId;

// Results of the permission calls.
enum {
  TASK_GRANTED = 0,
  TASK_FAILED = 1,   // lock error, bad id, or the agent is stopping
  TASK_BUSY = 2,     // the immediate form found a conflicting activity
  TASK_TIMED_OUT = 4
};

// 0, or 1 when the mutex or condition cannot be made.
[[nodiscard]] int init_taskmgr(void);
// Wakes every waiter; with stopping_agent set they give up. 0.
int stop_taskmgr(void);
// Frees the gate once no thread uses it any more; 0, or 1 when it cannot be destroyed.
int close_taskmgr(void);

// Waits at most seconds until the activity may start and marks it busy.
[[nodiscard]] int acquire_task_permissions(int task, int seconds);
[[nodiscard]] int try_acquire_task_permissions(int task);
// Marks the activity idle (also when it was not busy) and wakes every waiter.
int release_task_permissions(int task);

// Without locking, for callers holding the gate's mutex: 1 when every activity of the task's row
// is idle.
int has_task_permissions(int task);
void set_task_permissions(int task);
void reset_task_permissions(int task);
