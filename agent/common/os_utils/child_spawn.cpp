// Starting a child: argument vector, environment and descriptors made before fork; the forked
// child does only async-signal-safe work and reports a failed exec over a close-on-exec pipe.
#include "agent/common/os_utils/child_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/platform.h"

extern char **environ;

namespace child_spawn {

ExecPlan::ExecPlan(std::vector<std::string> args, std::vector<std::string> candidates)
    : args_(std::move(args)), candidates_(std::move(candidates)) {
  for (char **e = environ; e != nullptr && *e != nullptr; ++e) env_.emplace_back(*e);
}

void ExecPlan::setEnv(const std::string &name, const std::string &value) {
  std::string prefix = name + "=";
  std::vector<std::string> kept;
  for (std::string &e : env_)
    if (e.compare(0, prefix.size(), prefix) != 0) kept.push_back(std::move(e));
  kept.push_back(prefix + value);
  env_ = std::move(kept);
}

void ExecPlan::finish() {
  argvPtrs_.clear();
  envPtrs_.clear();
  for (std::string &a : args_) argvPtrs_.push_back(a.data());
  argvPtrs_.push_back(nullptr);
  for (std::string &e : env_) envPtrs_.push_back(e.data());
  envPtrs_.push_back(nullptr);
}

std::vector<std::string> pathCandidates(const std::string &program) {
  if (program.find('/') != std::string::npos) return {program};
  const char *path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    candidates.push_back(dir.empty() ? program : dir + "/" + program);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return candidates;
}

int above2(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

namespace {

// Places one of the child's standard descriptors.
void place(int from, int target, int devNull) {
  int source = from >= 0 ? from : devNull;
  if (source >= 0)
    dup2(source, target);
  else
    close(target);
}

// The forked child: async-signal-safe calls only, from here to the exec.
[[noreturn]] void runChild(const ExecPlan &plan, const ChildIo &io, const char *workingDir,
                           bool detach, int devNull, int report, int maxFd) {
  if (detach) {
    // The grandchild runs the program; this child ends at once, so nobody has to reap it later.
    pid_t grandchild = _Fork();
    if (grandchild != 0) {
      int32_t pid = grandchild;
      qor::files::writeAll(report, &pid, sizeof pid);
      _exit(grandchild > 0 ? 0 : 1);
    }
    setsid();
  }
  if (workingDir != nullptr && chdir(workingDir) != 0) {
    // The program runs in the inherited directory.
  }
  if (io.in != ChildIo::kInherit || fcntl(0, F_GETFD) < 0)
    place(io.in == ChildIo::kInherit ? ChildIo::kNull : io.in, 0, devNull);
  place(io.out, 1, devNull);
  place(io.err, 2, devNull);
  qor::platform::closeDescriptorsFrom(3, report, maxFd);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = ENOENT;
  for (const std::string &candidate : plan.candidates()) {
    execve(candidate.c_str(), plan.argv(), plan.envp());
    if (errno == EACCES)
      error = EACCES;
    else if (errno != ENOENT && errno != ENOTDIR) {
      error = errno;
      break;
    }
  }
  int32_t failure = error;
  qor::files::writeAll(report, &failure, sizeof failure);
  // Callers judge an exec failure by the end by signal 9.
  kill(getpid(), SIGKILL);
  _exit(127);
}

// Reads what the child reports before its exec: the grandchild's pid (detached), then an exec
// error number, or nothing once the exec has closed the pipe.
bool readReport(int fd, int32_t *value) {
  return qor::files::readFull(fd, value, sizeof *value) == static_cast<ssize_t>(sizeof *value);
}

}  // namespace

pid_t spawn(const ExecPlan &plan, const ChildIo &io, const char *workingDir, bool detach,
            const SpawnTexts &texts) {
  int devNull = above2(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull < 0)
    ZYL_ERROR(TRACE_SYSTEM, "zyl_spawn_process: /dev/null could not be opened - errno: %d", errno);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_spawn_process: failure creating the exec report pipe - errno: %d",
              errno);
    if (devNull >= 0) close(devNull);
    return -1;
  }
  report[0] = above2(report[0]);
  report[1] = above2(report[1]);
  int maxFd = qor::platform::descriptorLimit();
  pid_t pid = fork();
  if (pid == 0) runChild(plan, io, workingDir, detach, devNull, report[1], maxFd);
  int forkErrno = errno;
  close(report[1]);
  if (devNull >= 0) close(devNull);
  if (pid < 0) {
    close(report[0]);
    ZYL_ERROR(TRACE_SYSTEM, texts.forkFailed, forkErrno);
    return -1;
  }
  if (detach) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int32_t grandchild = -1;
    if (!readReport(report[0], &grandchild) || grandchild <= 0) {
      close(report[0]);
      ZYL_ERROR(TRACE_SYSTEM, texts.forkFailed, EAGAIN);
      return -1;
    }
    pid = grandchild;
  }
  int32_t execErrno = 0;
  if (readReport(report[0], &execErrno))
    ZYL_ERROR(TRACE_SYSTEM, texts.execFailed, plan.args()[0].c_str(), execErrno);
  close(report[0]);
  return pid;
}

}  // namespace child_spawn
