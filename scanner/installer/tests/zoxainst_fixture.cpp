// The shared part of the tests over the zoxainst program.
#include "scanner/installer/tests/zoxainst_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include "testing/test_root.h"

namespace oxa::test {

namespace {

// Runs the program as a child process with a time limit, and prepares and inspects the tree it
// works on. SetUp sets the environment that the child inherits and writes two packages;
// runZoxainst then forks, collects both outputs through pipes and returns them with the exit
// status. Tests take a snapshot before and after a run and pass both to changedPaths. The limit,
// in seconds, covers the reading of the output.
constexpr int kDeadlineSeconds = 60;

// Makes a single read, which does not block because poll has reported the descriptor. An
// interrupted read leaves the pipe open for another round; end of file or another error closes it.
void drain(int fd, std::string *into, bool *open) {
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into->append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    *open = false;
  }
}

}  // namespace

ProgramRun runZoxainst(const std::vector<std::string> &args,
                       const std::vector<std::string> &prefix) {
  ProgramRun run;
  int out[2], err[2];
  // Without pipes the result keeps its initial status of -1, which no finished run can produce.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  std::vector<std::string> words = prefix;
  words.push_back(ZOXAINST_PATH);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers lead into the strings of words, so that vector must not change from here until
  // the exec.
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 lose the close-on-exec flag and survive, while the four original
    // pipe ends close at the exec.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execvp(argv[0], argv.data());
    // Unlike exit, this does not flush the buffers or run the exit handlers copied from the test
    // process.
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file and each run would
  // last until the deadline.
  close(out[1]);
  close(err[1]);
  bool outOpen = true, errOpen = true;
  time_t deadline = time(nullptr) + kDeadlineSeconds;
  while ((outOpen || errOpen) && time(nullptr) < deadline) {
    // poll ignores a negative descriptor, so a closed pipe does not wake it again. The timeout of
    // one second lets the loop look at the deadline when the program is silent.
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, 1000) <= 0) continue;
    if (fds[0].revents != 0) drain(out[0], &run.out, &outOpen);
    if (fds[1].revents != 0) drain(err[0], &run.err, &errOpen);
  }
  // An open pipe at this point means that the time ran out; the kill then gives status 128 + 9 =
  // 137.
  if (outOpen || errOpen) kill(pid, SIGKILL);
  close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string ZoxainstTest::at(const std::string &path) { return qor::test::root() + path; }

void ZoxainstTest::SetUp() {
  std::string standins = at("/standins");
  qor::test::makeDirs(standins);
  setenv("OXA_STANDIN_DIR", standins.c_str(), 1);
  unsetenv("LD_LIBRARY_PATH");
  // The common-directory file is made by the first run that misses it and stays; having it
  // from the start keeps it out of the snapshots.
  qor::test::writeFile(at("/etc/kelvad/pernith/common/cfg/log.properties"),
                       "pernith_common_dir=" + common() + "\n");
  writePackage(package(1), standardPackage(1));
  writePackage(package(2), standardPackage(2));
}

void ZoxainstTest::writePackage(const std::string &path, const TestPackage &package) {
  ASSERT_TRUE(writeBytes(path, zipBytes(package)));
}

std::string ZoxainstTest::standinCalls() { return qor::test::readFile(at("/standins/calls.log")); }

void ZoxainstTest::scriptExit(const std::string &program, const std::string &firstArgument,
                              int code) {
  // For program "p", argument "a" and code 3 this writes "3" to exit.p.a in the directory named by
  // OXA_STANDIN_DIR.
  qor::test::writeFile(at("/standins/exit." + program + "." + firstArgument), std::to_string(code));
}

TreeSnapshot ZoxainstTest::snapshot() {
  TreeSnapshot all;
  for (const char *place : {"/opt", "/etc/oxa", "/usr", "/root"}) {
    for (const auto &[path, entry] : snapshotTree(at(place))) {
      // The place becomes part of the key so that equal paths below two places stay apart: "x"
      // below /usr is stored as "usr/x", and the place itself as "usr".
      all[std::string(place).substr(1) + (path.empty() ? "" : "/" + path)] = entry;
    }
  }
  return all;
}

std::vector<std::string> ZoxainstTest::changedPaths(const TreeSnapshot &before,
                                                    const TreeSnapshot &after) {
  std::vector<std::string> changes;
  for (const auto &[path, entry] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      changes.push_back("- " + path);
    } else if (!(it->second == entry)) {
      changes.push_back("~ " + path);
    }
  }
  // Additions come after all removals and changes, so an expected list must be written in that
  // order.
  for (const auto &[path, entry] : after) {
    if (before.find(path) == before.end()) changes.push_back("+ " + path);
  }
  return changes;
}

void ZoxainstTest::installFirst() {
  ProgramRun run = runZoxainst({"i", "9901-Q58", "-s", package(1)});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

}  // namespace oxa::test
