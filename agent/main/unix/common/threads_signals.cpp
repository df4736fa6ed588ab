// The daemon's two permanent worker threads and its signals: every thread runs with signals
// blocked, and the listener thread takes SIGHUP (reload), SIGTERM (stop) and SIGCHLD (children)
// from a signal descriptor and handles them in thread context, never inside a signal handler.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/main_limits.h"
#include "agent/main/scan_commands.h"
#include "agent/main/scheduler.h"
#include "agent/main/service.h"

ZylThread *listener_thread = nullptr;

namespace {

using qor::files::UniqueFd;
using qor::sys::os;

// The listener's signal descriptor, and the pipe its stop is told through.
UniqueFd g_signals;
UniqueFd g_wake[2];

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGCHLD);
  return set;
}

int listenerInit() {
  sigset_t set = handledSignals();
  g_signals.reset(os().signalDescriptor(&set, SFD_CLOEXEC | SFD_NONBLOCK));
  int fds[2];
  if (!g_signals.valid() || os().pipe(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "signals listener: no signal descriptor (errno %d)", errno);
    g_signals.reset();
    return -1;
  }
  g_wake[0].reset(fds[0]);
  g_wake[1].reset(fds[1]);
  return 0;
}

int listenerClose() {
  g_signals.reset();
  g_wake[0].reset();
  g_wake[1].reset();
  return 0;
}

void listenerStopNotify() {
  char byte = 1;
  if (g_wake[1].valid()) (void)os().write(g_wake[1].get(), &byte, 1);
}

void handleSignal(int number) {
  switch (number) {
    case SIGHUP:
      ZYL_TRACE_MIN(TRACE_START_STOP, "Signal SIGHUP received: reloading the configuration");
      reload_configuration_file(nullptr, 0);
      break;
    case SIGTERM:
      ZYL_TRACE_MIN(TRACE_START_STOP, "Signal SIGTERM received: stopping the agent");
      // The children end first, as the ordered shutdown would end them: the main thread may be
      // inside the first hardware scan, before it reads the stop, and a scanner that takes long
      // or hangs would hold the stop off until it ends by itself. The shutdown's own call then
      // finds nothing left to end.
      zyl_system_shutdown();
      stopAgent();
      break;
    case SIGCHLD:
      zyl_child_exited();
      break;
    default:
      break;
  }
}

// Takes every pending signal of the descriptor.
void drainSignals() {
  struct signalfd_siginfo info;
  while (os().read(g_signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    handleSignal(static_cast<int>(info.ssi_signo));
}

void *listenerBody(void *) {
  enable_signals();
  struct pollfd p[2] = {{g_signals.get(), POLLIN, 0}, {g_wake[0].get(), POLLIN, 0}};
  for (;;) {
    int n = os().poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ZYL_ERROR(TRACE_START_STOP, "ERROR - signals listener thread after sleeping");
      return nullptr;
    }
    ZYL_TRACE_MAX(TRACE_START_STOP, "Signals listener thread woken up");
    int status = ZYL_THREAD_RUNNING;
    getZylThreadStatus(listener_thread, &status);
    if (status == ZYL_THREAD_STOP) return nullptr;
    if ((p[0].revents & POLLIN) != 0) drainSignals();
  }
}

// Stops and cleans a thread that has ended by itself or has been cancelled in its sleep.
void endThread(ZylThread *thread) {
  stopZylThread(thread);
  for (int tries = 0; tries < qor::agent::kThreadCleanTries; ++tries) {
    if (cleanZylThread(thread) == 0) return;
    os().sleepMillis(qor::agent::kThreadCleanPauseMillis);
  }
  ZYL_ERROR(TRACE_START_STOP, "a stopped thread could not be cleaned");
}

}  // namespace

void block_signals(void) {
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  os().signalMask(SIG_BLOCK, &all, nullptr);
}

void enable_signals(void) {
  // A write to a closed socket or pipe fails instead of ending the process.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  os().signalAction(SIGPIPE, &ignore, nullptr);
  // The handled signals stay blocked: they are read from the descriptor. The others get their
  // default action in this thread. One change of the mask: a handled signal that is pending since
  // the start must never be unblocked for a moment, or its default action ends the daemon.
  sigset_t handled = handledSignals();
  os().signalMask(SIG_SETMASK, &handled, nullptr);
}

int zylAgentInitThreads(void) {
  ZYL_TRACE_MIN(TRACE_START_STOP, " - Setting thread stack size");
  if (setZylThreadStackSize() != 0) ZYL_ERROR(TRACE_START_STOP, "Error setting up thread stack");
  ZYL_TRACE_MIN(TRACE_START_STOP, " - Init commands thread");
  cmd_thread = createZylThread(zylAgentInitCommands, zylAgentCommandsFunction, nullptr,
                               zylAgentCleanCommands);
  if (cmd_thread == nullptr) ZYL_ERROR(TRACE_START_STOP, "Error creating commands thread");
  ZYL_TRACE_MIN(TRACE_START_STOP, " - Init signals listener thread");
  listener_thread = createZylThread(listenerInit, listenerBody, listenerStopNotify, listenerClose);
  if (listener_thread == nullptr) ZYL_ERROR(TRACE_START_STOP, "Error init signals listener thread");
  return 0;
}

int zylAgentStartThreads(void) {
  ZYL_TRACE_MIN(TRACE_START_STOP, " - Starting commands thread");
  if (cmd_thread != nullptr) {
    qor::agent::commandsThreadStarting();
    if (startZylThread(cmd_thread) != 0) {
      qor::agent::commandsThreadEnded();
      ZYL_ERROR(TRACE_START_STOP, "Error starting the commands thread");
    }
  }
  ZYL_TRACE_MIN(TRACE_START_STOP, " - Starting signals listener thread");
  if (listener_thread != nullptr && startZylThread(listener_thread) != 0)
    ZYL_ERROR(TRACE_START_STOP, "Error starting signals listener thread");
  return 0;
}

int zylAgentStopThreads(void) {
  if (listener_thread != nullptr) {
    ZYL_TRACE_MIN(TRACE_START_STOP, " - Stopping signals listener thread");
    endThread(listener_thread);
    listener_thread = nullptr;
  }
  stopInventoryThread();
  if (cmd_thread == nullptr) {
    ZYL_ERROR(TRACE_START_STOP, "Commands thread ALIVE");
    return 0;
  }
  ZYL_TRACE_MIN(TRACE_START_STOP, " - Stopping commands thread");
  stopZylThread(cmd_thread);
  // The clean-up saves the queue and frees its mutex: only once the thread has ended.
  if (!qor::agent::waitCommandsThreadEnded(qor::agent::kThreadJoinSeconds)) {
    ZYL_ERROR(TRACE_START_STOP, "the commands thread did not end within %d seconds; the queue stays as last saved",
              qor::agent::kThreadJoinSeconds);
    return 0;
  }
  endThread(cmd_thread);
  cmd_thread = nullptr;
  return 0;
}
