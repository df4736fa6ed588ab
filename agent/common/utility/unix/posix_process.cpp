// Child starts of the POSIX system layer: everything the child needs is made before the start,
// and the child does only async-signal-safe work until its exec. A child that runs attached
// shares the parent's memory until its exec (no page table copied, the exec error read from
// memory); a detached one, and every child of a sanitizer build, is forked and reports a failed
// exec over a close-on-exec pipe.
#include "agent/common/utility/unix/posix_process.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <new>

namespace posix_process {

namespace {

// The shared-memory start runs the child's first steps in the parent's memory on a stack of its
// own; the sanitizers keep state about stacks and memory that such a child would not keep
// straight, so their builds start children by fork (the same steps, tested there as well).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSharedStart = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSharedStart = false;
#else
constexpr bool kSharedStart = true;
#endif
#else
constexpr bool kSharedStart = true;
#endif
// Code that runs in a child: no sanitizer checks (they keep state the child must not touch).
#define QOR_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))
// The stack of the shared-memory child: its few frames and the exec's needs.
constexpr size_t kChildStackSize = 64 * 1024;

using qor::sys::ProcessStart;

// Whole reads and writes of the report pipe (async-signal-safe).
bool writeWhole(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool readReport(int fd, int32_t *value) {
  char *p = reinterpret_cast<char *>(value);
  size_t held = 0;
  while (held < sizeof *value) {
    ssize_t n = ::read(fd, p + held, sizeof *value - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    held += static_cast<size_t>(n);
  }
  return true;
}

// A descriptor moved above 2 (close-on-exec), so that placing 0, 1 and 2 never clobbers it.
int above2(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

QOR_CHILD_CODE void closeRange(unsigned first, unsigned last, int maxFallback) {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  unsigned end =
      last < static_cast<unsigned>(maxFallback) ? last : static_cast<unsigned>(maxFallback);
  for (unsigned fd = first; fd <= end; ++fd) ::close(static_cast<int>(fd));
}

// Places one of the child's standard descriptors.
QOR_CHILD_CODE void place(int from, int target, int devNull) {
  int source = from >= 0 ? from : devNull;
  if (source >= 0)
    ::dup2(source, target);
  else
    ::close(target);
}

// The steps of the child between its start and the exec, the same on both paths: no heap, no
// lock, only async-signal-safe calls (and, on the shared path, nothing that writes the parent's
// memory but the plan's result). Gives the error of the last exec tried.
QOR_CHILD_CODE int becomeProgram(const ProcessStart &start, int devNull, int keep, int maxFd) {
  if (start.workingDir != nullptr && ::chdir(start.workingDir) != 0) {
    // The program runs in the inherited directory.
  }
  if (start.in != ProcessStart::kInherit || ::fcntl(0, F_GETFD) < 0)
    place(start.in == ProcessStart::kInherit ? ProcessStart::kNull : start.in, 0, devNull);
  place(start.out, 1, devNull);
  place(start.err, 2, devNull);
  closeDescriptorsFrom(3, keep, maxFd);
  // Ignored signals stay ignored across exec (the daemon ignores SIGPIPE): every disposition goes
  // back to the default, and the mask is emptied.
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = ENOENT;
  for (const std::string &candidate : *start.candidates) {
    ::execve(candidate.c_str(), start.argv, start.envp);
    if (errno == EACCES)
      error = EACCES;
    else if (errno != ENOENT && errno != ENOTDIR) {
      error = errno;
      break;
    }
  }
  return error;
}

// What the child of the shared-memory start gets from its parent, and gives back.
struct SharedPlan {
  const ProcessStart *start;
  int devNull;
  int maxFd;
  volatile int execError;
};

// The child of the shared-memory start, on a stack of its own in the parent's memory while the
// parent waits: it runs until its exec or its end.
QOR_CHILD_CODE int sharedChild(void *data) {
  SharedPlan *plan = static_cast<SharedPlan *>(data);
  // A group of its own, so that killing it ends what it starts too (a shell's commands).
  ::setpgid(0, 0);
  plan->execError = becomeProgram(*plan->start, plan->devNull, -1, plan->maxFd);
  // Callers judge an exec failure by the end by signal 9.
  ::kill(::getpid(), SIGKILL);
  ::_exit(127);
}

// The forked child: async-signal-safe calls only, from here to the exec.
[[noreturn]] void forkedChild(const ProcessStart &start, int devNull, int report, int maxFd) {
  if (start.detach) {
    // The grandchild runs the program; this child ends at once, so nobody has to reap it later.
    pid_t grandchild = ::_Fork();
    if (grandchild != 0) {
      int32_t pid = grandchild;
      writeWhole(report, &pid, sizeof pid);
      ::_exit(grandchild > 0 ? 0 : 1);
    }
    ::setsid();
  } else {
    ::setpgid(0, 0);
  }
  int32_t failure = becomeProgram(start, devNull, report, maxFd);
  writeWhole(report, &failure, sizeof failure);
  ::kill(::getpid(), SIGKILL);
  ::_exit(127);
}

// The descriptor count of the closing loop where the kernel has no range close: taken once.
int maxFdOnce() {
  static const int limit = qor::sys::posix().descriptorLimit();
  return limit;
}

// A child that shares the parent's memory until its exec (as posix_spawn starts one): no page
// table is copied, the parent sleeps until the exec or the child's end and reads the exec error
// from memory. All signals stay blocked around the start, so that no handler of the parent runs
// in the child. -1 (errno) when no child could be made; 1 when the path cannot be used here.
int startShared(const ProcessStart &start, int devNull, qor::sys::ProcessStarted *started) {
  thread_local std::unique_ptr<char[]> stack(new (std::nothrow) char[kChildStackSize]);
  if (stack == nullptr) return 1;
  SharedPlan plan{&start, devNull, maxFdOnce(), 0};
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  pid_t pid =
      ::clone(sharedChild, stack.get() + kChildStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    errno = error;
    return -1;
  }
  started->pid = pid;
  started->execError = plan.execError;
  return 0;
}

int startForked(const ProcessStart &start, int devNull, qor::sys::ProcessStarted *started) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  report[0] = above2(report[0]);
  report[1] = above2(report[1]);
  pid_t pid = ::fork();
  if (pid == 0) forkedChild(start, devNull, report[1], maxFdOnce());
  int forkErrno = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    errno = forkErrno;
    return -1;
  }
  // Also here, so that the group exists before anyone signals it (the child may not have run yet).
  if (!start.detach) ::setpgid(pid, pid);
  if (start.detach) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int32_t grandchild = -1;
    if (!readReport(report[0], &grandchild) || grandchild <= 0) {
      ::close(report[0]);
      errno = EAGAIN;
      return -1;
    }
    pid = grandchild;
  }
  started->pid = pid;
  int32_t execErrno = 0;
  if (readReport(report[0], &execErrno)) started->execError = execErrno;
  ::close(report[0]);
  return 0;
}

}  // namespace

QOR_CHILD_CODE void closeDescriptorsFrom(int from, int keep, int maxFallback) {
  if (keep >= from) {
    closeRange(static_cast<unsigned>(from), static_cast<unsigned>(keep) - 1, maxFallback);
    closeRange(static_cast<unsigned>(keep) + 1, ~0U, maxFallback);
  } else {
    closeRange(static_cast<unsigned>(from), ~0U, maxFallback);
  }
}

int start(const ProcessStart &start, qor::sys::ProcessStarted *started) {
  *started = qor::sys::ProcessStarted{};
  // /dev/null only when some standard descriptor may come from it.
  bool wantsNull = start.in == ProcessStart::kNull || start.out == ProcessStart::kNull ||
                   start.err == ProcessStart::kNull ||
                   (start.in == ProcessStart::kInherit && ::fcntl(0, F_GETFD) < 0);
  int devNull = wantsNull ? above2(::open("/dev/null", O_RDWR | O_CLOEXEC)) : -1;
  if (wantsNull && devNull < 0) started->nullError = errno;
  int rc = 1;
  if (kSharedStart && !start.detach) rc = startShared(start, devNull, started);
  if (rc > 0) rc = startForked(start, devNull, started);
  int error = errno;
  if (devNull >= 0) ::close(devNull);
  errno = error;
  return rc;
}

}  // namespace posix_process
