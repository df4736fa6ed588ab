// What scan tests stand on: the agent's directories below the test root, both property caches,
// the crypto context over the build's toolkit, the child-process registry with a SIGCHLD
// listener like the daemon's, and the scanner stand-in installed with the registry read.
#pragma once

#include <string>
#include <vector>

#include "agent/common/scan/scan.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/security/tests/toolkit_fixture.h"
#include "platform/scanners/testing/scanner_home.h"

namespace qor::test {

class ScanWorld {
 public:
  ScanWorld();
  ~ScanWorld();
  ScanWorld(const ScanWorld &) = delete;
  ScanWorld &operator=(const ScanWorld &) = delete;

  ScannerHome &scanners() { return scanners_; }
  TraceCapture &trace() { return trace_; }

  // Writes the kind's configuration file for the version (0: the default file) and stores the
  // version; its path.
  std::string config(int scanType, zyl_int64 version, const std::string &text = "<config/>\n");
  // Writes the catalogue zip of the platform's directory and version; its path.
  std::string catalog(const std::string &platform, zyl_int64 major, zyl_int64 minor);
  // Stores a platform's catalogue versions.
  void catalogVersion(const std::string &platform, zyl_int64 major, zyl_int64 minor);
  // Everything a software scan of the kind needs: configuration and one catalogue per platform.
  void softwareReady(int scanType);

  // The names of the regular files in uploadDir, sorted.
  std::vector<std::string> uploadNames() const;
  std::string upload(const std::string &name) const;
  // The sub-capacity file that an outside party places in the configuration directory.
  std::string subcapacityPath() const;

 private:
  TraceCapture trace_;
  ScannerHome scanners_;
};

// The agent-cache text of a value (147..149), "" when it cannot be read.
std::string cacheText(int id);
zyl_int64 cacheInt(int id);

}  // namespace qor::test
