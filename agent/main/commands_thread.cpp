// The commands thread: loading (or creating) the queue, the loop of planning passes and sleeps,
// the clean-up at shutdown, and the connection-check command.
#include <errno.h>
#include <pthread.h>
#include <string.h>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/main_limits.h"
#include "agent/main/comm_facade.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/queue_lock.h"
#include "agent/main/scan_commands.h"
#include "agent/main/scheduler.h"
#include "agent/net/services.h"

// The queue keeps the address of this pointer, not its value (see zylAgentInitCommands), so the
// queue can be set up before a thread has been stored here.
ZylThread *cmd_thread = nullptr;
// Set to 1 when a saved queue in normal status is loaded. The next connection check takes it back
// to 0 and pings even if the saved flag says the connection is up.
std::atomic<int> startup{0};

namespace {

using qor::agent::QueueLock;

// The agent-cache values of a queue that starts afresh: not registered, scans due at once and
// then every day.
void newQueueAgentValues() {
  struct Value {
    int id;
    zyl_int64 value;
  };
  static const Value kValues[] = {
      {AGENT_STATE_ID, 0},         {SW_INVENTORY_START_ID, -1}, {SW_INVENTORY_TYPE_ID, 1},
      {SW_INVENTORY_VALUE_ID, 1},  {HW_INVENTORY_START_ID, -1}, {HW_INVENTORY_TYPE_ID, 1},
      {HW_INVENTORY_VALUE_ID, 1},
  };
  for (const Value &v : kValues) setAgentCacheIntValue(v.id, v.value);
  writeAllToAgentCache();
}

// Loads the saved queue or makes a new one; 0, or -1.
int loadQueue(CommandQueue &queue) {
  CommandQueueCache &c = queue.cache;
  // Result 0 means a saved queue was read. Result 6 leads to a new queue, and any other code ends
  // the start with -1, before anything is written over the saved data.
  int rc = updateFromCmdsCache(&c);
  if (rc == 0 && c.Status != QUEUE_STATUS_PLUGIN && c.Status != QUEUE_STATUS_NORMAL) {
    // A saved status that means nothing: the queue is rebuilt as a missing one would be.
    ZYL_ERROR(TRACE_CORE, "zylAgentInitCommands - Invalid Commands Status");
    c.Status = QUEUE_STATUS_NEW;
    // 6 is the code that passes the error test below and reaches the rebuilding steps.
    rc = 6;
  }
  if (rc == 0) {
    c.On = 0;  // the agent did not run since the last save
    ZYL_TRACE_MIN(TRACE_CORE, "zylAgentInitCommands - Load Cache");
    return 0;
  }
  if (rc != 6) {
    ZYL_ERROR(TRACE_CORE, "zylAgentInitCommands - Error Cache Load/Create");
    return -1;
  }
  // The status has to be set before initCmdCache, which picks the commands to schedule by matching
  // the queue status with each entry's initMask.
  c.Status = QUEUE_STATUS_NEW;
  qor::agent::initCmdCache(&c, queue.table);
  qor::agent::dropRenewedOverrides(queue, true);
  newQueueAgentValues();
  // A failed save is only logged here, because the queue in memory is usable. initCommandQueue
  // saves once more later, and a failure there does fail the start.
  if (updateToCmdsCache(c) != 0) ZYL_ERROR(TRACE_CORE, "zylAgentInitCommands - Error Updating Cache");
  ZYL_TRACE_MIN(TRACE_CORE, "zylAgentInitCommands - New Cache");
  return 0;
}

// The commands thread's end (see commandsThreadEnded).
pthread_mutex_t g_endMutex = PTHREAD_MUTEX_INITIALIZER;
// Initialised at run time by prepareEnd, since its waits use a monotonic deadline. It may be used
// only while g_endReady is true.
pthread_cond_t g_endCondition;
bool g_endReady = false;
// Starts as true, so a wait made before any thread was announced returns true at once.
bool g_ended = true;

// Call with g_endMutex held. A failed initialisation leaves g_endReady false and is tried again at
// the next call.
void prepareEnd() {
  if (!g_endReady) g_endReady = qor::platform::initMonotonicCond(&g_endCondition) == 0;
}

}  // namespace

namespace qor::agent {

// To be called before the thread is created. If it ran later, it could overwrite the end mark of a
// thread that had already finished, and the waiter would sit out its whole time.
void commandsThreadStarting() {
  pthread_mutex_lock(&g_endMutex);
  prepareEnd();
  g_ended = false;
  pthread_mutex_unlock(&g_endMutex);
}

void commandsThreadEnded() {
  pthread_mutex_lock(&g_endMutex);
  g_ended = true;
  if (g_endReady) pthread_cond_broadcast(&g_endCondition);
  pthread_mutex_unlock(&g_endMutex);
}

// Returns whether the thread has ended, waiting at most the given seconds. Without a usable
// condition it does not wait and reports the present state.
bool waitCommandsThreadEnded(int seconds) {
  pthread_mutex_lock(&g_endMutex);
  prepareEnd();
  // The deadline is fixed once, outside the loop, so wake-ups without an end do not lengthen the
  // wait.
  int64_t deadline = qor::platform::monotonicDeadline(seconds, 0);
  while (!g_ended && g_endReady) {
    if (qor::sys::os().waitCondition(&g_endCondition, &g_endMutex, deadline) == ETIMEDOUT) break;
  }
  bool ended = g_ended;
  pthread_mutex_unlock(&g_endMutex);
  return ended;
}

// Loads or creates the queue under its lock, checks the connection without holding it, then locks
// again to save. The result is 0 only if the last release also succeeds. 1 means that no mutex
// could be created.
int initCommandQueue(CommandQueue &queue) {
  if (zylAgentInitPolling() != 1) {
    ZYL_ERROR(TRACE_CORE, "zylAgentInitCommands - Error occurs while initialize polling command");
    return -1;
  }
  // A queue rebuilt while the daemon runs keeps its mutex: other threads may be waiting on it.
  if (queue.mutex == nullptr && (queue.mutex = createMutex()) == nullptr) {
    ZYL_ERROR(TRACE_CORE, "zylAgentInitCommands - Error creating lock");
    return 1;
  }
  int status;
  {
    QueueLock lock(queue, "zylAgentInitCommands");
    if (!lock.held()) return -1;
    if (loadQueue(queue) != 0) return lock.release(-1);
    status = queue.cache.Status;
    // Released before the connection check, which takes the queue lock itself and waits for the
    // server in between.
    if (lock.release() != 0) return -1;
  }
  if (status == QUEUE_STATUS_NORMAL) {
    // Must precede the check: with a saved Conn of 1 and no start mark, the check would not ask
    // for a ping.
    startup.store(1);
    zylAgentCheckConnCommand(nullptr, nullptr);
    setAgentCacheIntValue(AGENT_STATE_ID, 1);
  } else {
    setAgentCacheIntValue(AGENT_STATE_ID, 0);
  }
  QueueLock lock(queue, "zylAgentInitCommands");
  if (!lock.held()) return -1;
  ZYL_TRACE_MID(TRACE_CORE, "zylAgentInitCommands - connection probability %f",
                static_cast<double>(queue.cache.ConnP));
  // Saved after the check, because the check may have changed cache.Conn.
  if (updateToCmdsCache(queue.cache) != 0) {
    ZYL_ERROR(TRACE_CORE, "zylAgentInitCommands - Error Updating Cache");
    return lock.release(-1);
  }
  return lock.release();
}

}  // namespace qor::agent

int zylAgentInitCommands(void) {
  commandQueue.wakes = &cmd_thread;
  return qor::agent::initCommandQueue(commandQueue);
}

void *zylAgentCommandsFunction(void *) {
  ZYL_TRACE_MIN(TRACE_CORE, "zylAgentCommandsFunction - Thread start");
  for (;;) {
    int wait = 0;
    if (scheduleCommands(&wait) == SCHED_STOP_THREAD) {
      ZYL_TRACE_MIN(TRACE_CORE,
                    "Schedule thread stop was requested -> commands thread will be stopped");
      break;
    }
    ZYL_TRACE_MID(TRACE_CORE, "zylAgentCommandsFunction - Sleeping for %d seconds", wait);
    int slept = sleepZylThread(cmd_thread, wait);
    if (slept == -1) {
      ZYL_ERROR(TRACE_CORE, "zylAgentCommandsFunction - Sleep error");
      continue;
    }
    // A sleep of full length simply leads to the next planning pass. Only a wake-up before time
    // needs a look at the thread status.
    if (slept == 0) continue;
    int status = -1;
    getZylThreadStatus(cmd_thread, &status);
    if (status == ZYL_THREAD_STOP) {
      ZYL_TRACE_MIN(TRACE_CORE, "zylAgentCommandsFunction - Asked to stop");
      break;
    }
    // The request is used up by going back to running. Left in place, it would make a later
    // wake-up look like a new request.
    if (status == ZYL_THREAD_REEVALUATE)
      setZylThreadStatus(cmd_thread, ZYL_THREAD_RUNNING);
    else if (status == ZYL_THREAD_RUNNING)
      ZYL_TRACE_MID(TRACE_CORE, "zylAgentCommandsFunction - Warning woke up in normal state");
    else
      ZYL_TRACE_MID(TRACE_CORE, "zylAgentCommandsFunction - Warning woke up in unnormal state");
  }
  // Announced after the loop, whichever way it ended, so waitCommandsThreadEnded cannot report the
  // end while a command is still running in this thread.
  qor::agent::commandsThreadEnded();
  return nullptr;
}

// A null mutex means the queue was not set up or has already been cleaned, so a repeated call does
// nothing more to the queue.
int zylAgentCleanCommands(void) {
  stopInventoryThread();
  if (commandQueue.mutex == nullptr) return 0;
  if (dumpToCmdsCache() != 0) ZYL_ERROR(TRACE_CORE, "zylAgentCleanCommands - Error updating commands cache");
  Mutex *mutex = commandQueue.mutex;
  // The shared pointer is cleared before the mutex is deleted, so the test above cannot find a
  // deleted one.
  commandQueue.mutex = nullptr;
  deleteMutex(mutex);
  return 0;
}

// Reads Conn under the lock, pings without it and stores the answer under the lock again, so other
// threads can use the queue during the network wait. The result is OK even after a failed ping:
// the outcome is in Conn, and the command keeps its normal period instead of being retried.
int zylAgentCheckConnCommand(CommandSchedule *, void *) {
  CommandQueue &queue = commandQueue;
  int conn = 0;
  {
    QueueLock lock(queue, "zylAgentCheckConnCommand");
    // If the lock is not obtained, conn stays 0 and a ping is made.
    if (lock.held()) conn = queue.cache.Conn;
  }
  ZYL_TRACE_MIN(TRACE_CORE, "zylAgentCheckConnCommand, cached connection is %d, isStartUp?: %d",
                conn, startup.load());
  zyl_int64 timeout = 0;
  getAgentCacheIntValue(SERVICE_TIMEOUT_ID, &timeout);
  // The start's ping is owed once, whether or not the flag asks for one anyway.
  int atStart = startup.exchange(0);
  // With conn 1 and no start mark this is 0, and the service may answer 16 without pinging. With
  // conn 0, or with conn 1 at the start, it is 1.
  int pingNeeded = conn == 0 || atStart != 0 ? 1 : 0;
  int answer = ctrlCommService(nullptr, SERVICE_PING, &pingNeeded, nullptr, static_cast<int16_t>(timeout));
  int up = 0;
  // up begins at 0, so any answer other than 0, 8 or 16 marks the connection as down.
  switch (answer) {
    case 0:
    case 8:
      up = 1;
      ZYL_TRACE_MIN(TRACE_CORE, "Ping succeed, Network connection is now UP");
      break;
    case 16:
      up = 1;
      ZYL_TRACE_MIN(TRACE_CORE, "Ping not performed - it is not needed, no further action to be done");
      break;
    case 1:
      ZYL_TRACE_MIN(TRACE_CORE,
                    "Ping failed because of connection problem. Network connection is still assumed DOWN");
      break;
    default:
      ZYL_TRACE_MIN(TRACE_CORE,
                    "Ping failed because of other problems than connection. Network connection is still assumed DOWN");
  }
  QueueLock lock(queue, "zylAgentCheckConnCommand");
  if (lock.held()) queue.cache.Conn = up;
  return CMD_RESULT_OK;
}
