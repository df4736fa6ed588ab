// zyl_system and zyl_popen with their waits: children started under the registry lock and
// registered before the lock is released, so the SIGCHLD work never meets an unknown child.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/common/os_utils/child_registry.h"
#include "agent/common/os_utils/child_spawn.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

namespace {

using child_spawn::ExecPlan;

// The first text reports a failed fork, the second a program that could not be executed. Their
// format arguments must keep the order file, then errno; kPopenTexts uses only the file.
const child_spawn::SpawnTexts kSystemTexts{
    "zyl_spawn_process: failure executing fork() system call - errno: %d",
    "zyl_spawn_process: failure executing %s - errno: %d"};
const child_spawn::SpawnTexts kPopenTexts{"zyl_popen: failure on fork() system call - errno: %d",
                                          "zyl_popen: Error while calling execvp, file == %s"};

// A child whose command holds the scanner program directory finds the scanner's libraries there.
// Only an absolute directory is put into the search path: an empty or relative entry would make
// the loader search the working directory.
void scannerLibraryPath(ExecPlan &plan) {
  // strnlen stops at the size of OXAcfgDir, so a value without a terminator is not read past its
  // end.
  std::string dir(OXAcfgDir, strnlen(OXAcfgDir, sizeof OXAcfgDir));
  if (dir.empty() || dir[0] != '/') return;
  // The directory may stand anywhere in an argument, because through the shell the whole command
  // is one argument: with "/opt/scan", the text "cd /tmp && /opt/scan/run" matches. The first
  // match is enough.
  for (const std::string &arg : plan.args()) {
    if (arg.find(dir) != std::string::npos) {
      plan.setEnv("LD_LIBRARY_PATH", dir);
      return;
    }
  }
}

// The exit status that the argument-vector form reports for a program that could not be
// executed, as a shell does: a scanner that cannot start must not read as one killed by its
// time limit (signal 9).
constexpr int kNotExecutedStatus = 127;

// Starts the plan under the registry lock and waits as the flags say (the body of zyl_system).
// With notExecutedExits, a program that could not be executed ends normally with status 127, or,
// started detached, counts as not started.
int runAndWait(ExecPlan &plan, const char *workingDir, int flags, int *exitCode,
               bool notExecutedExits = false) {
  // The environment has to be changed before finish(), and both come before pre(), so that a
  // failed allocation while the path text is built cannot leave the registry lock held.
  scannerLibraryPath(plan);
  plan.finish();
  // Once pre() has succeeded, each way out has to call post(); when it fails, nothing is held and
  // nothing is started.
  if (!child_registry::pre()) return 0;
  bool detach = (flags & ZYL_DETACH_PROCESS) != 0;
  int execError = 0;
  pid_t pid = child_spawn::spawn(plan, child_spawn::ChildIo{}, workingDir, detach, kSystemTexts,
                                 &execError);
  if (pid < 0) {
    child_registry::post();
    return 0;
  }
  // A detached child is never put into the registry, so there is no record to wait for and
  // exitCode stays untouched.
  if (detach) {
    child_registry::post();
    // A detached program that could not be executed was not started.
    return notExecutedExits && execError != 0 ? 0 : 1;
  }
  ChildProcessRecord record{static_cast<int32_t>(pid), 0, flags, 0, 0};
  // Registers the child and waits for its end in one call. The popen functions split the same
  // work: popenPlan registers with ZYL_REGISTER_ONLY_PROCESS and zyl_pclose waits with
  // ZYL_REGISTERED_PROCESS.
  ChildProcessRecord *r = child_registry::wait(record, flags);
  int result = 0;
  if (r != nullptr && child_registry::enabled()) {
    // The record belongs to the registry, so it is copied before remove() and only the copy is
    // used afterwards.
    ChildProcessRecord done = *r;
    child_registry::remove(r);
    // Replaces whatever end was recorded for a child that never became the program: exited is 1,
    // signaled 0 and exitCode 127, so the caller gets 1 with status 127.
    if (notExecutedExits && execError != 0) done = ChildProcessRecord{done.pid, 1, flags, 0,
                                                                       kNotExecutedStatus};
    if (exitCode != nullptr) *exitCode = done.exitCode;
    // A child killed by signal 9 stores 9 in exitCode and gives 0, while one that exits with
    // status 9 stores 9 and gives 1. Only the return value tells them apart.
    result = done.signaled == 0 ? 1 : 0;
  }
  child_registry::post();
  return result;
}

// Copies the words up to the terminating NULL, so the result does not depend on the caller's
// buffers. The argv pointer itself must not be null.
std::vector<std::string> argvStrings(const char *const argv[]) {
  std::vector<std::string> args;
  for (int i = 0; argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return args;
}

// Accepts a null pointer or a negative descriptor, and the -1 left behind makes a second call
// harmless. The error paths rely on this to close ends that may never have been opened.
void closeEnd(int *fd) {
  if (fd != nullptr && *fd >= 0) {
    os().close(*fd);
    *fd = -1;
  }
}

// A pipe with both ends above 2 and close-on-exec; false (errno kept) on failure.
bool makePipe(int fds[2]) {
  // Without O_CLOEXEC, another program started meanwhile could inherit a write end and keep the
  // reader from ever seeing end of file.
  if (os().pipe(fds, O_CLOEXEC) != 0) return false;
  // Both results are stored even if one is negative: the caller then closes whichever end is still
  // open.
  fds[0] = child_spawn::above2(fds[0]);
  fds[1] = child_spawn::above2(fds[1]);
  return fds[0] >= 0 && fds[1] >= 0;
}

}  // namespace

int zyl_system(int, const char *command, const char *workingDir, int flags, int *exitCode) {
  return qor::guarded(0, [&]() -> int {
    if (command == nullptr) return 0;
    if (!(flags & ZYL_EXEC_ARGV_PROCESS)) {
      ExecPlan plan({"sh", "-c", command}, {"/bin/sh"});
      return runAndWait(plan, workingDir, flags, exitCode);
    }
    // zyl_split_command writes terminators into the text, so it works on a copy and the caller's
    // command stays unchanged.
    std::string text(command);
    char *words[ZYL_MAX_COMMAND_WORDS + 1];
    int count = zyl_split_command(text.data(), words);
    if (count < 0) {
      ZYL_ERROR(TRACE_SYSTEM, "zyl_system: command not started, it has more than %d words: %s",
                ZYL_MAX_COMMAND_WORDS, command);
      return 0;
    }
    // A command of white space alone gives no words, and words[0] is then the terminating nullptr,
    // which must not be used as a program path.
    if (count == 0) {
      ZYL_ERROR(TRACE_SYSTEM, "zyl_system: empty command not started");
      return 0;
    }
    ExecPlan plan(argvStrings(words), {words[0]});
    return runAndWait(plan, workingDir, flags, exitCode);
  });
}

int zyl_system_argv(int, const char *const argv[], const char *workingDir, int flags,
                    int *exitCode) {
  return qor::guarded(0, [&]() -> int {
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
      ZYL_ERROR(TRACE_SYSTEM, "zyl_system_argv: no program to start");
      return 0;
    }
    // The only candidate is argv[0] as given, so PATH plays no part.
    ExecPlan plan(argvStrings(argv), {argv[0]});
    return runAndWait(plan, workingDir, flags, exitCode, true);
  });
}

namespace {

// Starts a plan with the pipes asked for and registers the child (zyl_popen's body).
pid_t popenPlan(ExecPlan &plan, bool haveProgram, int *inputEnd, int *outputEnd,
                ChildProcessRecord *child, int flags) {
  // Comes after the entries of zyl_popen_env have been applied and before finish(), which closes
  // the preparation of the plan.
  if (flags & ZYL_C_LOCALE_PROCESS) plan.setEnv("LC_ALL", "C");
  plan.finish();
  if (!child_registry::pre()) return 0;
  if (child == nullptr || !haveProgram) {
    ZYL_ERROR(TRACE_SYSTEM, child == nullptr ? "zyl_popen: Bad new_child argument"
                                             : "zyl_popen: no program to start");
    child_registry::post();
    return 0;
  }
  *child = ChildProcessRecord{};
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  child_spawn::ChildIo io;
  io.in = child_spawn::ChildIo::kNull;
  if (inputEnd != nullptr) {
    if (!makePipe(in)) {
      ZYL_ERROR(TRACE_SYSTEM, "zyl_popen: failure opening pipe to command input - errno: %d",
                errno);
      closeEnd(&in[0]);
      closeEnd(&in[1]);
      child_registry::post();
      return 0;
    }
    ZYL_TRACE_MAX(TRACE_SYSTEM,
                  "zyl_popen: created the pipe to get process stdin (fdesc0=%d, fdesc1=%d)",
                  in[0], in[1]);
    io.in = in[0];
  }
  if (outputEnd != nullptr) {
    if (!makePipe(out)) {
      ZYL_ERROR(TRACE_SYSTEM, "zyl_popen: failure opening pipe to command output - errno: %d",
                errno);
      for (int *fd : {&in[0], &in[1], &out[0], &out[1]}) closeEnd(fd);
      child_registry::post();
      return 0;
    }
    ZYL_TRACE_MAX(TRACE_SYSTEM,
                  "zyl_popen: created the pipe to get process stdout (fdesc0=%d, fdesc1=%d)",
                  out[0], out[1]);
    // Output and error output share one write end, so the caller reads them as a single stream and
    // cannot tell them apart.
    io.out = io.err = out[1];
  }
  bool detach = (flags & ZYL_DETACH_PROCESS) != 0;
  pid_t pid = child_spawn::spawn(plan, io, nullptr, detach, kPopenTexts);
  // The child's ends are closed here whether or not the start succeeded. If this process kept
  // out[1] open, reading out[0] would never reach end of file, even after the child ended.
  closeEnd(&in[0]);
  closeEnd(&out[1]);
  if (pid < 0) {
    closeEnd(&in[1]);
    closeEnd(&out[0]);
    child_registry::post();
    return 0;
  }
  // The caller's descriptors are set only on success, and from then on the caller owns them until
  // zyl_pclose closes them.
  if (inputEnd != nullptr) *inputEnd = in[1];
  if (outputEnd != nullptr) *outputEnd = out[0];
  child->pid = static_cast<int32_t>(pid);
  // Registers without waiting while the lock is still held; zyl_pclose later finds the child
  // through the pid stored in *child.
  if (!detach) child_registry::wait(*child, flags | ZYL_REGISTER_ONLY_PROCESS);
  child_registry::post();
  ZYL_TRACE_MAX(TRACE_SYSTEM, "zyl_popen: pid = %d, new_child->pid = %d", static_cast<int>(pid),
                child->pid);
  return pid;
}

}  // namespace

pid_t zyl_popen(const char *const argv[], int *inputEnd, int *outputEnd, ChildProcessRecord *child,
                int flags) {
  return qor::guarded(0, [&]() -> pid_t {
    // A missing program still goes on to popenPlan, with an empty plan, so that the error is
    // reported there in one place.
    bool haveProgram = argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0';
    ExecPlan plan(haveProgram ? argvStrings(argv) : std::vector<std::string>{},
                  haveProgram ? child_spawn::pathCandidates(argv[0]) : std::vector<std::string>{});
    return popenPlan(plan, haveProgram, inputEnd, outputEnd, child, flags);
  });
}

pid_t zyl_popen_env(const char *const argv[], const ZylChildEnvVar *vars, int count,
                    int *inputEnd, int *outputEnd, ChildProcessRecord *child, int flags) {
  return qor::guarded(0, [&]() -> pid_t {
    bool haveProgram = argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0';
    ExecPlan plan(haveProgram ? argvStrings(argv) : std::vector<std::string>{}, {});
    for (int i = 0; i < count; ++i) {
      const ZylChildEnvVar &var = vars[i];
      // One refused entry stops the whole start, before any lock or pipe is taken. An empty value
      // may be set but not prepended, since its first character is not '/'.
      if (var.name == nullptr || var.value == nullptr ||
          (var.change == ZYL_ENV_PREPEND && var.value[0] != '/')) {
        ZYL_ERROR(TRACE_SYSTEM, "zyl_popen: refused environment entry %s=%s for the child",
                  var.name != nullptr ? var.name : "(null)",
                  var.value != nullptr ? var.value : "(null)");
        return 0;
      }
      if (var.change == ZYL_ENV_PREPEND) {
        // Reads the child's environment as changed so far, so entries for one name build on each
        // other: "/a" and then "/b" put in front of "/usr/bin" give "/b:/a:/usr/bin".
        const char *current = plan.getEnv(var.name);
        bool added = false;
        plan.setEnv(var.name, child_spawn::prependedList(current != nullptr ? current : "",
                                                         var.value, &added));
      } else {
        plan.setEnv(var.name, var.value);
      }
    }
    // The lookup has to follow the loop, because an entry may have changed the PATH it searches.
    if (haveProgram)
      plan.setCandidates(child_spawn::pathCandidatesIn(argv[0], plan.getEnv("PATH")));
    return popenPlan(plan, haveProgram, inputEnd, outputEnd, child, flags);
  });
}

int zyl_pclose(int *inputEnd, int *outputEnd, ChildProcessRecord *child, int *exitCode, int flags) {
  // The pipe ends are closed even when the registry is gone, so that no descriptor leaks.
  closeEnd(inputEnd);
  // Closing comes before the wait: a child reading its input up to the end would otherwise never
  // finish. Output not yet read is lost, so the caller reads it first.
  closeEnd(outputEnd);
  if (!child_registry::pre()) return 0;
  // The flag must match the one given at the start, since a detached child was not registered.
  // exitCode is left as it was.
  if (flags & ZYL_DETACH_PROCESS) {
    ZYL_TRACE_MID(TRACE_SYSTEM,
                  "Flag ZYL_DETACH_PROCESS passed: child process exit code not retrieved ");
  } else {
    ChildProcessRecord *r =
        child != nullptr ? child_registry::wait(*child, flags | ZYL_REGISTERED_PROCESS) : nullptr;
    if (r != nullptr) {
      *child = *r;
      child_registry::remove(r);
      if (exitCode != nullptr) *exitCode = child->exitCode;
      ZYL_TRACE_MAX(TRACE_SYSTEM, "Retrieved child process exit value: %d, pid : %d, state: %d",
                    child->exitCode, child->pid, child->exited);
    } else {
      if (exitCode != nullptr) *exitCode = -1;
      ZYL_ERROR(TRACE_SYSTEM, "Error: zyl_pclose failed retrieving child process exit value");
    }
  }
  child_registry::post();
  return 0;
}

FILE *exec_pcmd(const char *const argv[], ChildProcessRecord *child, int flags) {
  return qor::guarded(nullptr, [&]() -> FILE * {
    std::string joined;
    for (int i = 0; argv != nullptr && argv[i] != nullptr; ++i) {
      if (i > 0) joined += ' ';
      joined += argv[i];
    }
    // The joined text serves only the error message, so cutting it does not affect the command
    // that is run.
    if (joined.size() > ZYL_PCMD_TEXT_CHARS) joined.resize(ZYL_PCMD_TEXT_CHARS);
    int out = -1;
    if (zyl_popen(argv, nullptr, &out, child, flags) == 0) {
      ZYL_ERROR(TRACE_INSTALL, "Error: zyl_popen failed executing command: \"%s\"", joined.c_str());
      return nullptr;
    }
    FILE *stream = qor::files::streamOver(out, "r");
    // On success the stream takes over the descriptor. On failure out is still open and the child
    // still registered, so zyl_pclose has to release both.
    if (stream == nullptr) {
      ZYL_ERROR(TRACE_INSTALL, "Error: fdopen call failed (errno=%d)", errno);
      int ignored;
      zyl_pclose(nullptr, &out, child, &ignored, flags);
    }
    return stream;
  });
}

int close_pcmd(FILE *stream, ChildProcessRecord *child, int *exitCode, int flags) {
  // fclose also closes the descriptor under the stream, which is why zyl_pclose gets no pipe ends.
  // With a null stream the child is still collected.
  if (stream != nullptr) fclose(stream);
  return zyl_pclose(nullptr, nullptr, child, exitCode, flags);
}
