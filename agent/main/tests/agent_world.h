// What the tests of the facade, the upload and the scan commands stand on: the scan world
// (directories, caches, crypto context, children, scanner stand-in), the central-server stand-in
// with a case, a configuration file pointing at it, the task gate, the daemon's command queue and
// the communication facade started over them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/common/scan/testing/scan_world.h"
#include "agent/main/command_queue.h"
#include "platform/server/testing/server_standin.h"

namespace qor::test {

class AgentWorld {
 public:
  // Starts the server with the case and everything above it; with startComm false the facade is
  // left to the test.
  explicit AgentWorld(const std::string &caseJson, bool startComm = true,
                      const StandInOptions &options = {});
  ~AgentWorld();

  ScanWorld &scan() { return scan_; }
  ServerStandIn &server() { return *server_; }
  const std::string &confFile() const { return confFile_; }
  // The daemon queue's entry of a command.
  const CommandQueueEntry &entry(int commandId) const;
  // A file in uploadDir with the text.
  std::string pending(const std::string &name, const std::string &text = "result");
  // The server's requests of service 25, each as the file names of its parts.
  std::vector<std::vector<std::string>> uploads() const;

 private:
  ScanWorld scan_;
  std::unique_ptr<ServerStandIn> server_;
  std::string confFile_;
  bool comm_ = false;
};

// The configuration text for a server on that port (security level 0).
std::string agentConfText(int port);

// A case answering every request with the control line.
std::string answerAll(const std::string &control);

}  // namespace qor::test
