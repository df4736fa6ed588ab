// Installing the scanner-program stand-in into a test's scanner home, and reading its call log.
#include "platform/scanners/testing/scanner_home.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "testing/test_root.h"

namespace qor::test {

namespace {

constexpr const char *kPrograms[] = {"zprobhw", "zprobsw", "zprobuse", "zprobfs", "zprobcfg"};
constexpr int kPollMs = 5;

// Undoes the log's escaping: "\n", "\t" and "\xHH", where "a\x41" becomes "aA". Another escaped
// character stands for itself, so a doubled backslash gives one. A single backslash at the very
// end is kept, and "\x" without two characters after it yields a plain "x".
std::string unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

// Parses the log: "call PID PROGRAM" blocks ended by ".", and "hang PID" / "end PID WHAT" lines.
std::vector<ScannerCall> parseLog(const std::string &text) {
  std::vector<ScannerCall> calls;
  std::istringstream in(text);
  std::string line;
  // The call whose block is being read, or null between blocks. It points into the vector, which
  // may move its elements when it grows, so it is set anew right after each emplace_back.
  ScannerCall *open = nullptr;
  // Searches from the newest call back, so if the system reused a process number, the line goes to
  // the latest call with it.
  auto byPid = [&calls](int pid) -> ScannerCall * {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->pid == pid) return &*it;
    return nullptr;
  };
  while (std::getline(in, line)) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "call") {
      calls.emplace_back();
      open = &calls.back();
      // stoi stops at the space: "12 zprobhw" gives pid 12, and the text after the space is the
      // program.
      open->pid = std::stoi(rest);
      open->program = rest.substr(rest.find(' ') + 1);
    } else if (word == ".") {
      open = nullptr;
    } else if (open != nullptr && word == "arg") {
      open->argv.push_back(unescape(rest));
    } else if (open != nullptr && word == "cwd") {
      open->cwd = unescape(rest);
    } else if (open != nullptr && word == "env") {
      open->env.push_back(unescape(rest));
    } else if (open != nullptr && word == "fd") {
      size_t space = rest.find(' ');
      // "3 /tmp/x" becomes the pair (3, "/tmp/x"); only the first space separates, so the target
      // may contain spaces itself.
      open->fds.emplace_back(std::stoi(rest.substr(0, space)), unescape(rest.substr(space + 1)));
    } else if (word == "hang" || word == "end") {
      // These lines carry their own pid and need no open block, so they may come long after the
      // call's block or between those of other programs. A pid that was never logged is skipped.
      ScannerCall *c = byPid(std::stoi(rest));
      if (c == nullptr) continue;
      if (word == "hang")
        c->hung = true;
      else
        c->end = rest.substr(rest.find(' ') + 1);
    }
  }
  return calls;
}

// Copies the bytes, then sets the execute permission that running the program needs. A failed
// assertion leaves only this function; the constructor goes on and the test is marked as failed.
void copyProgram(const std::string &from, const std::string &to) {
  writeFile(to, readFile(from));
  ASSERT_EQ(chmod(to.c_str(), 0755), 0) << to;
}

// The condition is tested before the clock, so it is checked at least once even with a timeout of
// 0, and once more after the last sleep.
template <typename Ready>
bool waitUntil(int timeoutMs, Ready ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

}  // namespace

std::string scannerStandInProgram() { return QOR_SCANNER_STANDIN_PROGRAM; }

// The "=" belongs to the prefix, so looking for "PATH" does not match "PATHX=1". The first match
// wins. A variable set to nothing and one not set both return "", and only found tells them apart.
std::string ScannerCall::envValue(const std::string &name, bool *found) const {
  std::string prefix = name + "=";
  for (const std::string &e : env) {
    if (e.compare(0, prefix.size(), prefix) == 0) {
      if (found != nullptr) *found = true;
      return e.substr(prefix.size());
    }
  }
  if (found != nullptr) *found = false;
  return "";
}

// "exit=3" gives 3, while "signal=9" or the empty end of a call still running gives -1.
int ScannerCall::exitCode() const {
  return end.compare(0, 5, "exit=") == 0 ? std::stoi(end.substr(5)) : -1;
}

std::string ScannerHome::registryPath() { return root() + "/etc/oxa/oxa.ini"; }

std::string ScannerHome::registryText(const std::string &home, const std::string &version,
                                      const std::string &exploiters) {
  return "OXA_Version = " + version + "\nOXA_BuildDate = 24/05/17\nOXA_HomeDirectory = " + home +
         "\nOXA_Exploiters = " + exploiters + "\nOXA_ConfigRootDirectory = " + home + "/config\n";
}

// home_ is set in the initialiser list because bin() and program() build their paths from it in
// the body.
ScannerHome::ScannerHome(const ScannerHomeOptions &options)
    : home_(options.home.empty() ? root() + "/opt/pernith/oxa" : options.home) {
  makeDirs(bin());
  makeDirs(home_ + "/standin");
  for (const char *name : kPrograms) copyProgram(scannerStandInProgram(), program(name));
  if (options.writeRegistry)
    writeFile(registryPath(), registryText(home_, options.version, options.exploiters));
}

void ScannerHome::script(const std::string &rules) const {
  writeFile(home_ + "/standin/script", rules);
  // Dropping the counts makes the new rules start from zero. The result is ignored since the file
  // need not exist yet.
  unlink((home_ + "/standin/uses").c_str());
}

// Reads and parses the whole log anew each time, so an earlier result does not change while
// programs keep running. Calls appear in the order their "call" lines were written.
std::vector<ScannerCall> ScannerHome::calls() const {
  return parseLog(readFile(home_ + "/standin/calls.log"));
}

bool ScannerHome::waitForCalls(size_t count, int timeoutMs) const {
  return waitUntil(timeoutMs, [&] { return calls().size() >= count; });
}

// A call that has ended also satisfies the wait, so a program that exits without hanging does not
// use up the whole timeout. Callers who need the hang itself must look at hung.
bool ScannerHome::waitForHang(size_t index, int timeoutMs) const {
  return waitUntil(timeoutMs, [&] {
    std::vector<ScannerCall> c = calls();
    return c.size() > index && (c[index].hung || !c[index].end.empty());
  });
}

// Returns the raw wait status, to be read with WIFEXITED and WEXITSTATUS, or -1 if fork failed.
// Exit status 126 means the directory could not be entered, 127 that the program could not be
// started. There is no time limit, so a scripted hang blocks until something ends the program.
int ScannerHome::run(const std::string &name, const std::vector<std::string> &args,
                     const std::string &cwd) const {
  std::vector<std::string> words = {program(name)};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  std::string dir = cwd.empty() ? bin() : cwd;
  pid_t pid = fork();
  if (pid == 0) {
    // A blocked-signal mask passes through both fork and execv. Clearing it lets the program
    // receive signals even if the test process has some blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

}  // namespace qor::test
