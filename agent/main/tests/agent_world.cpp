// The agent world of the core's communication, upload and scan tests.
#include "agent/main/tests/agent_world.h"

#include <gtest/gtest.h>

#include "agent/common/configuration/configuration.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/comm_facade.h"
#include "agent/main/scheduler.h"
#include "agent/main/task_manager.h"
#include "agent/net/http/kpzkit_state.h"
#include "testing/test_root.h"

namespace qor::test {

// The directories must agree with the baseDir and tempDir that the AgentWorld constructor sets
// from the same root.
std::string agentConfText(int port) {
  return "agent_version = 7.2.2.21\nagentid = 42\nscan_group = Group A\norganization = Org\n"
         "server = 127.0.0.1\nport = " +
         std::to_string(port) +
         "\npath = /qor/agent\nsecurity_level = 0\nsecure_port = 9443\n"
         "client_auth_secure_port = 9444\nfips_enabled = n\nuse_proxy = n\nproxy = none\n"
         "proxy_port = 8080\ntrace_level = MIN\ntrace_size = 1048576\ntrace_files = 4\n"
         "msglog_size = 1048576\nmsglog_files = 3\nagent_base_dir = " +
         root() + "/opt/qor\nagent_base_data_dir = " + root() +
         "/var/qor\npernith_common_dir = " + root() + "/var/common\nagent_temp_dir = " + root() +
         "/tmp/qor\nscan_exclude_dirs = /proc\nassume_auto_fs = local\nuserdata1 = \n"
         "userdata2 = u2\nuserdata3 = \ndsd_enabled = n\n";
}

// The control line goes into the JSON unescaped, so it must hold no quotes or backslashes.
// "0,0,0:OK" gives {"default": {"reply": {"control": "0,0,0:OK"}}}.
std::string answerAll(const std::string &control) {
  return R"({"default": {"reply": {"control": ")" + control + R"("}}})";
}

AgentWorld::AgentWorld(const std::string &caseJson, bool startComm, const StandInOptions &options) {
  // The SSL environment's records as these tests have them: a working toolkit with a CA valid
  // from 2020-09-13 to 2030-03-17, no client certificate.
  kpzInfo = KpzkitInfo{KPZKIT_WORKING, "7.0.test", 1600000000, 1900000000};
  clientCertInfo = ClientCertInfo{0, "Org", 0, 0, 0};
  // The server starts before the configuration is written, because the file needs its port.
  server_ = std::make_unique<ServerStandIn>(caseJson, options);
  EXPECT_TRUE(server_->running());
  confFile_ = root() + "/etc/qoragent.ini";
  writeFile(confFile_, agentConfText(server_->port()));
  snprintf(baseDir, sizeof baseDir, "%s/opt/qor", root().c_str());
  snprintf(tempDir, sizeof tempDir, "%s/tmp/qor", root().c_str());
  makeDirs(tempDir);
  EXPECT_EQ(zyl_conf_init(tempDir), CONF_OK);
  EXPECT_EQ(loadConfFile(confFile_.c_str(), 0, static_cast<ConfFormatVersion>(3)), CONF_OK);
  // A global that an earlier test may have left set; while it is nonzero,
  // acquire_task_permissions() grants nothing.
  stopping_agent = 0;
  EXPECT_EQ(init_taskmgr(), 0);
  EXPECT_EQ(zylAgentInitCommands(), 0);
  if (startComm) {
    int polling = -1;
    EXPECT_EQ(initCommunication(&polling), 0);
    // Tells the destructor to close the facade. A test that passed startComm false and started it
    // itself must also close it.
    comm_ = true;
  }
}

AgentWorld::~AgentWorld() {
  if (comm_) closeCommunication();
  zylAgentCleanCommands();
  close_taskmgr();
  deleteConfigurationVariables();
}

// A reference into the global queue, so it shows later changes as well. The id is used as the
// index without a range check.
const CommandQueueEntry &AgentWorld::entry(int commandId) const {
  return commandQueue.cache.entries[commandId];
}

std::string AgentWorld::pending(const std::string &name, const std::string &text) {
  std::string path = std::string(uploadDir) + "/" + name;
  writeFile(path, text);
  return path;
}

// One inner list per matching request, in the order the server returns them. A part header
// "Content-Type: a.zip" yields "a.zip", the text after the 14 characters of the prefix.
std::vector<std::vector<std::string>> AgentWorld::uploads() const {
  std::vector<std::vector<std::string>> out;
  for (const RecordedRequest &r : server_->requests()) {
    if (r.header("Service") != "25") continue;
    std::vector<std::string> names;
    for (const RecordedPart &p : r.parts) {
      for (const std::string &h : p.head) {
        // The part header names the file after "Content-Type: ".
        if (h.rfind("Content-Type: ", 0) == 0) names.push_back(h.substr(14));
      }
    }
    // Added even when no name was found, so the outer size is the number of service 25 requests.
    out.push_back(names);
  }
  return out;
}

}  // namespace qor::test
