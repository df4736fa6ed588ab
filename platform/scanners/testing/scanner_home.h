// A scanner home for one test: the stand-in installed under the five program names, the registry
// file that points at it, its script, and what it logged of every call.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qor::test {

// One call of a scanner program as the stand-in logged it.
struct ScannerCall {
  int pid = 0;
  std::string program;                           // zprobhw, zprobsw, ...
  std::vector<std::string> argv;                 // argv[0] first, as the program got it
  std::string cwd;                               // its working directory
  std::vector<std::string> env;                  // "name=value", in order
  std::vector<std::pair<int, std::string>> fds;  // open descriptors and what they refer to
  bool hung = false;                             // reached a scripted hang
  std::string end;                               // "exit=N", "signal=N", "parent-gone" or ""
  // The value of an environment variable; found false when it is not set.
  std::string envValue(const std::string &name, bool *found = nullptr) const;
  int exitCode() const;  // N of "exit=N", -1 otherwise
};

struct ScannerHomeOptions {
  std::string home;           // default: root() + "/opt/pernith/oxa"
  bool writeRegistry = true;  // write root()/etc/oxa/oxa.ini pointing at the home
  std::string exploiters = "9901-Q58:";
  std::string version = "2.7.0.0013";
};

class ScannerHome {
 public:
  explicit ScannerHome(const ScannerHomeOptions &options = {});

  const std::string &home() const { return home_; }
  std::string bin() const { return home_ + "/bin"; }
  std::string program(const std::string &name) const { return bin() + "/" + name; }
  std::string cacheDir() const { return home_ + "/cache_data"; }
  // The registry file's path below the test root, and its text as written.
  static std::string registryPath();
  static std::string registryText(const std::string &home, const std::string &version,
                                  const std::string &exploiters);

  // Replaces the script (rules "SELECTOR ACTION..." one per line; README.md) and the use counts.
  void script(const std::string &rules) const;
  std::vector<ScannerCall> calls() const;
  // Waits up to timeoutMs until at least count calls were logged (started); whether they were.
  bool waitForCalls(size_t count, int timeoutMs = 5000) const;
  // Waits until call number index + 1 reached a scripted hang or its end.
  bool waitForHang(size_t index, int timeoutMs = 5000) const;

  // Runs a program of the home directly (no shell) with the arguments, in the working directory
  // (empty: the bin directory), and waits: its wait status.
  int run(const std::string &name, const std::vector<std::string> &args,
          const std::string &cwd = "") const;

 private:
  std::string home_;
};

// The stand-in program as built.
std::string scannerStandInProgram();

}  // namespace qor::test
