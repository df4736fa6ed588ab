// Child starts of the POSIX system layer: everything the child needs is made before fork, the
// forked child does only async-signal-safe work and reports a failed exec over a close-on-exec
// pipe.
#include "agent/common/utility/unix/posix_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace posix_process {

namespace {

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

void closeRange(unsigned first, unsigned last, int maxFallback) {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  unsigned end =
      last < static_cast<unsigned>(maxFallback) ? last : static_cast<unsigned>(maxFallback);
  for (unsigned fd = first; fd <= end; ++fd) ::close(static_cast<int>(fd));
}

// Places one of the child's standard descriptors.
void place(int from, int target, int devNull) {
  int source = from >= 0 ? from : devNull;
  if (source >= 0)
    ::dup2(source, target);
  else
    ::close(target);
}

// The forked child: async-signal-safe calls only, from here to the exec.
[[noreturn]] void runChild(const ProcessStart &start, int devNull, int report, int maxFd) {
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
    // A group of its own, so that killing it ends what it starts too (a shell's commands).
    ::setpgid(0, 0);
  }
  if (start.workingDir != nullptr && ::chdir(start.workingDir) != 0) {
    // The program runs in the inherited directory.
  }
  if (start.in != ProcessStart::kInherit || ::fcntl(0, F_GETFD) < 0)
    place(start.in == ProcessStart::kInherit ? ProcessStart::kNull : start.in, 0, devNull);
  place(start.out, 1, devNull);
  place(start.err, 2, devNull);
  closeDescriptorsFrom(3, report, maxFd);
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
  int32_t failure = error;
  writeWhole(report, &failure, sizeof failure);
  // Callers judge an exec failure by the end by signal 9.
  ::kill(::getpid(), SIGKILL);
  ::_exit(127);
}

}  // namespace

void closeDescriptorsFrom(int from, int keep, int maxFallback) {
  if (keep >= from) {
    closeRange(static_cast<unsigned>(from), static_cast<unsigned>(keep) - 1, maxFallback);
    closeRange(static_cast<unsigned>(keep) + 1, ~0U, maxFallback);
  } else {
    closeRange(static_cast<unsigned>(from), ~0U, maxFallback);
  }
}

int start(const ProcessStart &start, qor::sys::ProcessStarted *started) {
  *started = qor::sys::ProcessStarted{};
  int devNull = above2(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull < 0) started->nullError = errno;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    if (devNull >= 0) ::close(devNull);
    errno = error;
    return -1;
  }
  report[0] = above2(report[0]);
  report[1] = above2(report[1]);
  int maxFd = qor::sys::posix().descriptorLimit();
  pid_t pid = ::fork();
  if (pid == 0) runChild(start, devNull, report[1], maxFd);
  int forkErrno = errno;
  ::close(report[1]);
  if (devNull >= 0) ::close(devNull);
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

}  // namespace posix_process
