// A configuration file under the test's root, a complete valid key set to start from, and a record
// of what the module traced, shared by the configuration tests.
#pragma once

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/common/configuration/configuration.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"

namespace conftest {

// Every key of the agent's file with a valid value, in table order.
inline const std::vector<std::pair<std::string, std::string>> &validKeys() {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {"agent_version", "7.2.2.21"},
      {"agentid", "1234567890"},
      {"scan_group", "Group A"},
      {"organization", "Org"},
      {"server", "server.example"},
      {"port", "9988"},
      {"path", "/qor/agent"},
      {"security_level", "1"},
      {"secure_port", "9443"},
      {"client_auth_secure_port", "9444"},
      {"fips_enabled", "n"},
      {"use_proxy", "n"},
      {"proxy", "proxy.example"},
      {"proxy_port", "8080"},
      {"trace_level", "MIN"},
      {"trace_size", "1048576"},
      {"trace_files", "4"},
      {"msglog_size", "1048576"},
      {"msglog_files", "3"},
      {"agent_base_dir", "/opt/qor"},
      {"agent_base_data_dir", "/var/opt/qor"},
      {"pernith_common_dir", "/var/common"},
      {"agent_temp_dir", "/tmp/qor"},
      {"scan_exclude_dirs", "/proc"},
      {"assume_auto_fs", "local"},
      {"userdata1", "u1"},
      {"userdata2", "u2"},
      {"userdata3", "u3"},
      {"dsd_enabled", "y"},
  };
  return keys;
}

// "name = value" lines of validKeys() with overrides (an empty override text drops the line).
inline std::string fileText(const std::map<std::string, std::string> &overrides = {},
                            const std::string &eol = "\n") {
  std::string text;
  for (const auto &[name, value] : validKeys()) {
    auto found = overrides.find(name);
    if (found == overrides.end()) {
      text += name + " = " + value + eol;
    } else if (!found->second.empty()) {
      text += name + " = " + found->second + eol;
    }
  }
  return text;
}

constexpr const char kDrop[] = "";
constexpr const char kInitTempDir[] = "/var/tmp/init-default";

class ConfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = qor::sysrootPath("/etc/qoragent.ini");
    qor::test::makeDirs(qor::sysrootPath("/etc"));
    ASSERT_EQ(zyl_conf_init(kInitTempDir), CONF_OK);
    capture_ = std::make_unique<qor::test::TraceCapture>();
  }
  void TearDown() override { capture_.reset(); }

  void write(const std::string &text) { qor::test::writeFile(path_, text); }
  std::string read() const { return qor::test::readFile(path_); }
  int load(ConfFormatVersion version = 3, int reload = 0) {
    if (reload == 0) deleteConfigurationVariables();
    return loadConfFile(path_.c_str(), reload, version);
  }
  int writeAndLoad(const std::string &text, ConfFormatVersion version = 3) {
    write(text);
    return load(version);
  }
  // The key's value, or "<none>" when it has none.
  static std::string value(int key) {
    char buffer[8192];
    int rc = getConfigurationValue(key, buffer, sizeof buffer);
    return rc == CONF_OK ? std::string(buffer) : rc == CONF_ERR_NO_VALUE ? "<none>" : "<error>";
  }
  bool traced(const std::string &text) const { return capture_->traced(text); }
  std::vector<qor::test::TraceRecord> traceRecords() const { return capture_->records(); }

  std::string path_;
  std::unique_ptr<qor::test::TraceCapture> capture_;
};

}  // namespace conftest
