// Programs, environment, mask and user of the scanner-package tools on Linux.
#include "scanner/installer/unix/oxa_system.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Wraps process-level calls: starting a program and waiting for it, the environment, the mask,
// user ids and the home directory lookup. A variable set with setEnv reaches programs started
// later, because runProgram passes on this process's environ.
extern char **environ;

namespace oxa::sys {

int runProgram(const std::string &program, const std::vector<std::string> &args,
               bool keepStandardStreams) {
  // The pointers refer to the strings of program and args themselves, which must stay unchanged
  // until the spawn returns. The list has to end with a null pointer.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (!keepStandardStreams) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The actions run in the order added, so standard error copies the output already sent to the
    // null device.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  // posix_spawn returns its error number, and it takes program as a path without searching PATH.
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // This is the raw wait status, not the exit code: an exit with 3 gives 768 on Linux.
  return status;
}

std::optional<std::string> getEnv(const std::string &name) {
  const char *value = getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int setEnv(const std::string &name, const std::string &value) {
  return setenv(name.c_str(), value.c_str(), 1);
}

mode_t setUmask(mode_t mask) { return ::umask(mask); }

uid_t realUserId() { return getuid(); }
uid_t effectiveUserId() { return geteuid(); }

namespace {

// The found entry's strings lie in the local buffer, so the directory is copied into the result
// before the buffer goes.
std::string homeOf(struct passwd *(*lookup)(const void *, struct passwd *, char *, size_t),
                   const void *key) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd *found = lookup(key, &entry, buffer.data(), buffer.size());
  if (found == nullptr || found->pw_dir == nullptr) return std::string();
  return found->pw_dir;
}

struct passwd *byUid(const void *key, struct passwd *entry, char *buffer, size_t size) {
  struct passwd *found = nullptr;
  // found stays null both when there is no entry and when the lookup fails.
  getpwuid_r(*static_cast<const uid_t *>(key), entry, buffer, size, &found);
  return found;
}

struct passwd *byName(const void *key, struct passwd *entry, char *buffer, size_t size) {
  struct passwd *found = nullptr;
  getpwnam_r(static_cast<const char *>(key), entry, buffer, size, &found);
  return found;
}

}  // namespace

std::string passwordHomeDirectory() {
  uid_t uid = getuid();
  std::string home = homeOf(byUid, &uid);
  if (!home.empty()) return home;
  // Reached when the user id has no entry or its home directory is empty.
  const char *login = getlogin();
  return login != nullptr ? homeOf(byName, login) : std::string();
}

void ignoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace oxa::sys
