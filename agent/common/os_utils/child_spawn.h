// Starting a child (internal to the child-process layer): everything the child needs is made
// before the start, so that the started child only places descriptors and executes.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "agent/common/utility/unix/system.h"

namespace child_spawn {

// The program, its arguments and its environment, ready for execve.
class ExecPlan {
 public:
  // Arguments as given; candidates are the paths tried in order.
  ExecPlan(std::vector<std::string> args, std::vector<std::string> candidates);
  // The environment of this process with name=value put in (an earlier value replaced).
  void setEnv(const std::string &name, const std::string &value);
  void setCandidates(std::vector<std::string> candidates) { candidates_ = std::move(candidates); }
  // The value of a variable of the child's environment, NULL when it has none.
  const char *getEnv(const std::string &name) const;
  // Makes the pointer arrays; call once everything is set.
  void finish();

  const std::vector<std::string> &args() const { return args_; }
  char *const *argv() const { return argvPtrs_.data(); }
  char *const *envp() const { return envPtrs_.data(); }
  const std::vector<std::string> &candidates() const { return candidates_; }

 private:
  std::vector<std::string> args_, candidates_, env_;
  std::vector<char *> argvPtrs_, envPtrs_;
};

// Paths that a PATH search tries for the program, in order (only the program for a name with
// a '/').
std::vector<std::string> pathCandidates(const std::string &program);
// The same over the given search path (NULL: "/bin:/usr/bin").
std::vector<std::string> pathCandidatesIn(const std::string &program, const char *searchPath);

// The ':'-separated list with value in front, or the list unchanged when value is one of its
// entries already (*added false).
std::string prependedList(const std::string &list, const std::string &value, bool *added);

// Where the child's descriptors 0, 1 and 2 come from: a descriptor, /dev/null, or (for 0) the
// inherited one, which is /dev/null too when the process has none.
struct ChildIo {
  static constexpr int kNull = qor::sys::ProcessStart::kNull;
  static constexpr int kInherit = qor::sys::ProcessStart::kInherit;
  int in = kInherit;
  int out = kNull;
  int err = kNull;
};

struct SpawnTexts {
  const char *forkFailed;  // with errno
  const char *execFailed;  // with the program and errno
};

// Starts the plan in the working directory (NULL: unchanged), optionally in a new
// session of a grandchild that nobody has to reap. The child keeps only descriptors 0, 1 and 2.
// An exec failure is logged here (its error number into *execError when given); the child then
// ends by SIGKILL. The child's pid, or -1.
pid_t spawn(const ExecPlan &plan, const ChildIo &io, const char *workingDir, bool detach,
            const SpawnTexts &texts, int *execError = nullptr);

// A descriptor moved above 2 (close-on-exec), so that placing 0, 1 and 2 never clobbers it.
int above2(int fd);

}  // namespace child_spawn
