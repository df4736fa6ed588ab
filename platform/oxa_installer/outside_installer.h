// Stand-in for the outside installer of the scanner package, for tests: it copies the package's
// files into a scanner home (unpacked with the tools' own archive reader), writes or removes the
// registry file, and runs the configurator as its own process with the options a case gives.
#pragma once

#include <string>
#include <vector>

namespace oxa::outside {

// The five lines of the registry file.
struct Registry {
  std::string version = "7.2.0.0";
  std::string buildDate = "20240101";
  std::string homeDirectory;
  std::string exploiters = "9901-Q58:";
  std::string configRootDirectory;
};

struct RunResult {
  // The exit status, or -1 when the program did not end by itself in time (it is killed).
  int exitStatus = -1;
  // Standard output and standard error together.
  std::string output;
};

class OutsideInstaller {
 public:
  explicit OutsideInstaller(std::string configuratorPath) : program_(std::move(configuratorPath)) {}

  // Copies every member whose name starts with prefix into home, as the outside installer
  // leaves the files: directories 0755, programs in bin 0755, scripts in install 0750, other
  // files 0644. False (with a reason) on an unreadable archive or a member that cannot be
  // written. The package is the tests' own: its names are not checked.
  [[nodiscard]] bool unpack(const std::string &archive, const std::string &prefix,
                            const std::string &home, std::string *error) const;

  // Writes the registry file (its directory is created) as "key = value" lines.
  [[nodiscard]] bool writeRegistry(const std::string &path, const Registry &registry) const;
  // Removes the registry file, for the cases that need none.
  void removeRegistry(const std::string &path) const;

  // Runs the configurator with the options and waits for it, at most timeoutMs.
  RunResult run(const std::vector<std::string> &options, int timeoutMs = 20000) const;

 private:
  std::string program_;
};

}  // namespace oxa::outside
