// Starting a child: argument vector, environment and candidate paths made here, the start itself
// through the system layer, its failures logged.
#include "agent/common/os_utils/child_spawn.h"

#include <errno.h>
#include <fcntl.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/system.h"

namespace child_spawn {

using qor::sys::os;

ExecPlan::ExecPlan(std::vector<std::string> args, std::vector<std::string> candidates)
    : args_(std::move(args)), candidates_(std::move(candidates)) {
  // The entries are copied, so setEnv changes what the child gets and leaves this process's
  // environment alone.
  for (char **e = os().environment(); e != nullptr && *e != nullptr; ++e) env_.emplace_back(*e);
}

void ExecPlan::setEnv(const std::string &name, const std::string &value) {
  // The '=' belongs to the prefix, so setting PATH leaves an entry such as PATHEXT=x in place.
  std::string prefix = name + "=";
  std::vector<std::string> kept;
  // Every earlier entry of the name is dropped, duplicates too, so the new one appended below is
  // the only one left.
  for (std::string &e : env_)
    if (e.compare(0, prefix.size(), prefix) != 0) kept.push_back(std::move(e));
  kept.push_back(prefix + value);
  env_ = std::move(kept);
}

const char *ExecPlan::getEnv(const std::string &name) const {
  std::string prefix = name + "=";
  for (const std::string &e : env_)
    if (e.compare(0, prefix.size(), prefix) == 0) return e.c_str() + prefix.size();
  return nullptr;
}

// The arrays point into the strings of args_ and env_. A setEnv after this leaves envp() with
// stale pointers until finish() runs again, which the clearing allows. Each array ends with the
// null pointer that execve expects.
void ExecPlan::finish() {
  argvPtrs_.clear();
  envPtrs_.clear();
  for (std::string &a : args_) argvPtrs_.push_back(a.data());
  argvPtrs_.push_back(nullptr);
  for (std::string &e : env_) envPtrs_.push_back(e.data());
  envPtrs_.push_back(nullptr);
}

std::vector<std::string> pathCandidates(const std::string &program) {
  return pathCandidatesIn(program, os().getEnv("PATH"));
}

std::vector<std::string> pathCandidatesIn(const std::string &program, const char *searchPath) {
  if (program.find('/') != std::string::npos) return {program};
  // Only a null search path gets the default. An empty one is searched as a single empty entry and
  // yields the bare program name.
  std::string dirs = searchPath != nullptr ? searchPath : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry means the current directory: "/bin::/opt" with ls gives /bin/ls, ls, /opt/ls.
    candidates.push_back(dir.empty() ? program : dir + "/" + program);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return candidates;
}

std::string prependedList(const std::string &list, const std::string &value, bool *added) {
  *added = false;
  size_t start = 0;
  // The list never changes, so this loop ends only by the return or the break, and an empty list
  // skips it. Whole entries are compared: /a isn't found in "/ab:/c", so the result is
  // "/a:/ab:/c".
  while (!list.empty()) {
    size_t colon = list.find(':', start);
    if (list.compare(start, colon == std::string::npos ? std::string::npos : colon - start,
                     value) == 0)
      return list;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  *added = true;
  // An empty list gives the value alone, as a trailing colon would add an empty entry.
  return list.empty() ? value : value + ":" + list;
}

int above2(int fd) {
  if (fd < 0 || fd > 2) return fd;
  // F_DUPFD_CLOEXEC takes the lowest free descriptor from 3 up. The old one is closed even if this
  // fails, so the caller must go on with the returned number only.
  int moved = os().fcntl(fd, F_DUPFD_CLOEXEC, 3);
  os().close(fd);
  return moved;
}

pid_t spawn(const ExecPlan &plan, const ChildIo &io, const char *workingDir, bool detach,
            const SpawnTexts &texts, int *execError) {
  // start only borrows pointers into the plan, so finish() must have run and the plan must outlive
  // the call.
  qor::sys::ProcessStart start;
  start.candidates = &plan.candidates();
  start.argv = plan.argv();
  start.envp = plan.envp();
  start.in = io.in;
  start.out = io.out;
  start.err = io.err;
  start.workingDir = workingDir;
  start.detach = detach;
  qor::sys::ProcessStarted started;
  int rc = os().startProcess(start, &started);
  if (started.nullError != 0)
    ZYL_ERROR(TRACE_SYSTEM, "zyl_spawn_process: /dev/null could not be opened - errno: %d",
              started.nullError);
  // On this path *execError stays untouched, so callers must look at the -1 first.
  if (rc != 0) {
    ZYL_ERROR(TRACE_SYSTEM, texts.forkFailed, errno);
    return -1;
  }
  // A failed exec isn't a failed start: the pid is still returned, and only the log and *execError
  // show it. The message needs at least one argument in the plan.
  if (started.execError != 0)
    ZYL_ERROR(TRACE_SYSTEM, texts.execFailed, plan.args()[0].c_str(), started.execError);
  if (execError != nullptr) *execError = started.execError;
  return started.pid;
}

}  // namespace child_spawn
