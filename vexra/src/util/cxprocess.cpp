// Starting, waiting for and describing child processes.
#include "vexra/src/util/cxprocess.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "vexra/src/util/cxsystem_seams.h"

namespace {
// Closes every descriptor above standard error; only async-signal-safe calls (the child of a fork).
void closeInherited(int highest) {
#ifdef SYS_close_range
  // Asks the kernel to close 3 up to the largest unsigned number in one call; if it refuses, the
  // loop below does the work.
  if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
  for (int fd = 3; fd <= highest; ++fd) close(fd);
}

// Expects a zeroed status, since it writes only what applies. An exit with 3 arrives as 0x0300 and
// gives exitCode 3; a death by SIGKILL arrives as 0x0009 and gives signal 9. The 0x7F mask drops
// the core-dump bit, so 0x8B gives 11.
void fillStatus(CxProcessStatus *status, int waitStatus) {
  if ((waitStatus & 0xFF) == 0) status->exitCode = (waitStatus >> 8) & 0xFF;
  if ((waitStatus & 0xFF) != 0 && ((waitStatus >> 8) & 0xFF) == 0) {
    status->signaled = 1;
    status->signal = waitStatus & 0x7F;
  }
}

// One waitpid, repeated while interrupted: the child's id, 0 still running, -1 error.
pid_t waitOnce(pid_t pid, int *waitStatus, int options) {
  pid_t r;
  do {
    r = waitpid(pid, waitStatus, options);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Monotonic, so setting the wall clock neither shortens nor stretches a deadline.
std::int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until the child can be reaped or the deadline passes: true when it can.
bool awaitExit(pid_t pid, std::int64_t deadline) {
  // A negative result, as on kernels without this call, selects the waitid branch below.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    // Worked out anew in each round, so interruptions and capped polls do not extend the total
    // wait.
    std::int64_t left = deadline - nowMs();
    if (left <= 0) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
      if (r > 0) {
        close(pidfd);
        return true;
      }
      if (r < 0 && errno != EINTR) break;
    } else {
      // No process descriptors: look every few milliseconds without reaping.
      siginfo_t info{};
      // WNOWAIT leaves the child for the caller's waitpid to collect. A failure also gives true,
      // so that waitpid meets the error and reports it.
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
      // With WNOHANG, si_pid stays 0 while the child is still running.
      if (info.si_pid == pid) return true;
      cxSystemSeams().sleepMs(left < 10 ? left : 10);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return false;
}
}  // namespace

const char *CxProcessGetEnv(const char *name) { return name == nullptr ? nullptr : std::getenv(name); }

std::int64_t CxProcessGetCurrentID() { return getpid(); }

CxStatus CxProcessGetCwd(char *buffer, std::size_t size) {
  if (buffer == nullptr) return cxStatusBadArgument();
  if (size == 0) return cxStatusBadArgument();
  if (getcwd(buffer, size) == nullptr) {
    // Taken before anything else can change errno.
    CxStatus status = cxStatusErrno();
    buffer[0] = '\0';
    return status;
  }
  return cxStatusOk();
}

std::uint32_t CxProcessGetUserID() { return geteuid(); }

CxStatus CxProcessCreate(pid_t *pid, const char *path, char *const argv[], int childUmask) {
  if (pid == nullptr) return cxStatusBadArgument();
  *pid = -1;
  if (path == nullptr || path[0] == '\0' || argv == nullptr) return cxStatusBadArgument();
  // Worked out before the fork, to keep the child's work small: a limit of 1024 gives 1023, while
  // an unlimited or very large one gives 65535.
  rlimit limit{};
  const int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                              limit.rlim_cur < 65536
                          ? static_cast<int>(limit.rlim_cur) - 1
                          : 65535;
  pid_t child = fork();
  if (child < 0) return cxStatusErrno();
  if (child == 0) {
    closeInherited(highest);
    if (childUmask >= 0) umask(static_cast<mode_t>(childUmask));
    execv(path, argv);
    // Reached only when execv failed. The parent has already been told of success and learns of
    // this from CxProcessWaitFor, as signal 9.
    kill(getpid(), SIGKILL);
    _exit(127);
  }
  *pid = child;
  return cxStatusOk();
}

CxStatus CxProcessWaitFor(pid_t *pid, CxProcessStatus *status, int wait, std::int64_t timeoutMs) {
  if (pid == nullptr || status == nullptr) return cxStatusBadArgument();
  *status = CxProcessStatus{};
  // CxProcessCreate leaves -1 on failure, and waitpid would take -1 to mean any child.
  if (*pid == -1) return cxStatusBadArgument();
  int options = wait == 0 ? WNOHANG : 0;
  if (wait != 0 && timeoutMs >= 0) {
    if (!awaitExit(*pid, nowMs() + timeoutMs)) {
      int waitStatus = 0;
      // One last look, which still collects a child that ended right at the deadline. A timeout of
      // 0 comes straight here.
      pid_t r = waitOnce(*pid, &waitStatus, WNOHANG);
      if (r < 0) return cxStatusErrno();
      if (r == 0) return cxStatusError(CX_CODE_TIMED_OUT);
      status->ended = 1;
      fillStatus(status, waitStatus);
      return cxStatusOk();
    }
  }
  int waitStatus = 0;
  pid_t r = waitOnce(*pid, &waitStatus, options);
  if (r < 0) return cxStatusErrno();
  status->ended = r > 0 ? 1 : 0;
  if (status->ended) fillStatus(status, waitStatus);
  return cxStatusOk();
}

CxStatus CxProcessRelease(pid_t *pid) { return pid == nullptr ? cxStatusBadArgument() : cxStatusOk(); }

CxStatus CxProcessKill(pid_t *pid) {
  // For 0 and negative ids, kill would address process groups or many processes.
  if (pid == nullptr || *pid <= 0) return cxStatusBadArgument();
  return kill(*pid, SIGKILL) != 0 ? cxStatusErrno() : cxStatusOk();
}
