// Import of an older agent's configuration: a file of each earlier release loads in its own
// format and its values replace the response file's; a damaged file is refused; without a file
// a fresh agent id and logging values are made; the older logging configuration's settings.
#include "agent/install/old_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "agent/common/configuration/configuration.h"
#include "agent/common/trace/testing/trace_capture.h"
#include "agent/install/response_file.h"
#include "testing/test_root.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// A complete file of release 7.2.2.21; an empty value in changes drops the line.
std::string fileOf(const std::map<std::string, std::string> &changes) {
  Keys keys = {
      {"agent_version", "7.2.2.21"}, {"agentid", "4611686018427387905"},
      {"scan_group", "Old Group"},   {"organization", "Old Org"},
      {"server", "old.example"},     {"port", "8001"},
      {"path", "/old/service"},      {"security_level", "1"},
      {"secure_port", "8002"},       {"client_auth_secure_port", "8003"},
      {"fips_enabled", "y"},         {"use_proxy", "y"},
      {"proxy", "proxy.example"},    {"proxy_port", "8004"},
      {"trace_level", "MAX"},        {"trace_size", "2097152"},
      {"trace_files", "5"},          {"msglog_size", "3145728"},
      {"msglog_files", "7"},         {"agent_base_dir", "/opt/agent/"},
      {"agent_base_data_dir", "/var/agent/"}, {"pernith_common_dir", "/var/common"},
      {"agent_temp_dir", "/tmp/old/"}, {"scan_exclude_dirs", "/proc;/mnt"},
      {"assume_auto_fs", "remote"},  {"userdata1", "u1"},
      {"userdata2", "u2"},           {"userdata3", "u3"},
      {"dsd_enabled", "y"},
  };
  std::string text = "# an older agent's file\n";
  for (auto &[name, value] : keys) {
    auto changed = changes.find(name);
    std::string v = changed != changes.end() ? changed->second : value;
    if (changed == changes.end() || !v.empty()) text += name + " = " + v + "\n";
  }
  for (auto &[name, value] : changes)
    if (name == "division") text += "division = " + value + "\n";
  return text;
}

const std::string kDrop;

struct Release {
  int version;
  const char *loaded;  // the trace of its load
  std::map<std::string, std::string> changes;
};

// What tells each release's file apart: its agent_version and the keys it did not have yet.
const std::vector<Release> &releases() {
  static const std::vector<Release> all = {
      {9, "Agent 7.2.2.21 configuration file loaded successfully", {}},
      {8, "Agent 7.2.2.2 configuration file loaded successfully", {{"agent_version", "7.2.2.2"}}},
      {7, "Agent 7.2.2 IF2 configuration file loaded successfully",
       {{"agent_version", "7.2.2.12"}}},
      {6, "Agent 7.2.2 LA1 configuration file loaded successfully",
       {{"agent_version", "7.2.2.1"}, {"dsd_enabled", kDrop}}},
      {5, "Agent 7.2.2 configuration file loaded successfully",
       {{"agent_version", "7.2.2.0"}, {"agent_base_data_dir", kDrop}, {"dsd_enabled", kDrop}}},
      {4, "Agent 7.2.1 configuration file loaded successfully",
       {{"agent_version", "7.2.1.0"}, {"agent_base_data_dir", kDrop}}},
      {3, "Agent 7.2 configuration file loaded successfully", {{"agent_version", "7.2.0.3"}}},
      {2, "Agent 7.1 configuration file loaded successfully",
       {{"agent_version", kDrop}, {"scan_group", kDrop}, {"division", "Group A"},
        {"agent_base_data_dir", kDrop}, {"dsd_enabled", kDrop}}},
      {1, "Agent 2.2FP1 / 2.3 configuration file loaded successfully",
       {{"agent_version", kDrop}, {"scan_group", kDrop}, {"division", "Group A"},
        {"client_auth_secure_port", kDrop}, {"agent_base_data_dir", kDrop},
        {"dsd_enabled", kDrop}}},
  };
  return all;
}

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = qor::test::root() + "/opt/agent/";
    ASSERT_EQ(setParametersNew(install_.c_str(), install_.c_str(), ""), 1);
  }
  void writeOld(const std::string &text) {
    qor::test::writeFile(qor::test::rootFile("/etc/qoragent.ini"), text);
  }
  std::string install_;
};

TEST_F(ImportTest, AFileOfEachReleaseLoadsInItsFormatAndReplacesTheAnswers) {
  for (const Release &release : releases()) {
    SCOPED_TRACE(release.loaded);
    qor::test::TraceCapture trace;
    ASSERT_EQ(setParametersNew(install_.c_str(), install_.c_str(), ""), 1);
    writeOld(fileOf(release.changes));
    ASSERT_EQ(loadOldConfigurationFile(), IMPORT_DONE);
    EXPECT_EQ(devisedAgentVersion, release.version);
    EXPECT_TRUE(trace.traced(release.loaded));
    EXPECT_STREQ(agentVersion, "7.2.2.24");
    EXPECT_EQ(agentID, 4611686018427387905LL);
    EXPECT_STREQ(inst_params.scan_group, release.version <= 2 ? "Group A" : "Old Group");
    EXPECT_STREQ(inst_params.server, "old.example");
    EXPECT_EQ(inst_params.port, 8001);
    EXPECT_EQ(inst_params.secure_port, 8002);
    EXPECT_EQ(inst_params.security_level, 1);
    EXPECT_EQ(inst_params.proxy_port, 8004);
    EXPECT_STREQ(inst_params.proxy, "proxy.example");
    EXPECT_STREQ(inst_params.use_proxy, "y");
    EXPECT_STREQ(inst_params.fips_enabled, "y");
    EXPECT_STREQ(inst_params.agent_temp_dir, "/tmp/old/");
    if (release.version >= 2) {
      EXPECT_STREQ(inst_params.organization, "Old Org");
      EXPECT_STREQ(inst_params.path, "/old/service");
      EXPECT_EQ(inst_params.client_auth_secure_port, 8003);
    } else {
      // Security level 1: the oldest files' port stays the answer's.
      EXPECT_STREQ(inst_params.organization, "DEFAULT_CUSTOMER");
      EXPECT_EQ(inst_params.client_auth_secure_port, 9977);
    }
    EXPECT_STREQ(traceLevel, "MAX");
    EXPECT_EQ(traceSize, 2097152);
    EXPECT_EQ(traceFiles, 5);
    EXPECT_EQ(msglogSize, 3145728);
    EXPECT_EQ(msglogFiles, 7);
    EXPECT_STREQ(excludedDirs, "/proc;/mnt");
    EXPECT_STREQ(usrdt3, "u3");
    EXPECT_STREQ(assumeAutoFS, "remote");
    EXPECT_STREQ(inst_params.dsd, release.changes.count("dsd_enabled") ? "n" : "y");
    // What the import does not touch keeps the answers' values.
    EXPECT_STREQ(inst_params.agent_base_dir, install_.c_str());
    char value[64];
    EXPECT_EQ(getConfigurationValue(CONF_SERVER, value, sizeof value), CONF_ERR_NO_VALUE)
        << "the key table is emptied afterwards";
  }
}

TEST_F(ImportTest, TheOldestReleasesTakeTheSecurePortForClientAuthenticationAtLevelTwo) {
  writeOld(fileOf({{"agent_version", kDrop}, {"scan_group", kDrop}, {"division", "G"},
                   {"client_auth_secure_port", kDrop}, {"agent_base_data_dir", kDrop},
                   {"dsd_enabled", kDrop}, {"security_level", "2"}, {"secure_port", "9443"}}));
  ASSERT_EQ(loadOldConfigurationFile(), IMPORT_DONE);
  EXPECT_EQ(devisedAgentVersion, 1);
  EXPECT_EQ(inst_params.client_auth_secure_port, 9443);
}

TEST_F(ImportTest, AFileOfNoKnownReleaseIsRefused) {
  for (const std::string &text :
       {fileOf({{"agent_version", "9.9.9.9"}, {"server", kDrop}}),
        fileOf({{"port", "none"}, {"agent_version", "7.0"}}), std::string("garbage\n\x01\n")}) {
    SCOPED_TRACE(text);
    qor::test::TraceCapture trace;
    writeOld(text);
    EXPECT_EQ(loadOldConfigurationFile(), IMPORT_UNSUPPORTED);
    EXPECT_TRUE(trace.saw("either corrupted or from not supported release"));
  }
}

TEST_F(ImportTest, AnEmptyMandatoryValueIsAsMissingAsTheAgentReadsIt) {
  // The loader leaves a key without value for an empty line; path is one the file must give.
  writeOld(fileOf({{"path", kDrop}}) + "path =\n");
  EXPECT_EQ(loadOldConfigurationFile(), IMPORT_UNSUPPORTED);
}

TEST_F(ImportTest, WithoutAnOldFileAFreshAgentIsMade) {
  qor::test::TraceCapture trace;
  ASSERT_EQ(loadOldConfigurationFile(), IMPORT_DONE);
  EXPECT_EQ(devisedAgentVersion, 0);
  EXPECT_STREQ(agentVersion, "7.2.2.24");
  EXPECT_GT(agentID, 0);
  EXPECT_TRUE(trace.saw("AgentID generated: %s."));
  EXPECT_STREQ(traceLevel, "MIN");
  EXPECT_EQ(traceSize, 1000000);
  EXPECT_EQ(traceFiles, 10);
  EXPECT_EQ(msglogSize, 1000000);
  EXPECT_EQ(msglogFiles, 4);
  EXPECT_STREQ(excludedDirs, "");
  EXPECT_STREQ(assumeAutoFS, "");
  EXPECT_STREQ(inst_params.server, "localhost") << "the answers stand";
}

TEST_F(ImportTest, AnOldIdThatIsNoPositiveNumberIsMadeAnew) {
  for (const char *id : {"%AGENT_ID", "0"}) {
    SCOPED_TRACE(id);
    writeOld(fileOf({{"agentid", id}}));
    ASSERT_EQ(loadOldConfigurationFile(), IMPORT_DONE);
    EXPECT_EQ(devisedAgentVersion, 9);
    EXPECT_GT(agentID, 0);
  }
}

TEST_F(ImportTest, AProxysUserAndPasswordNeverReachTheTrace) {
  qor::test::TraceCapture trace;
  writeOld(fileOf({{"proxy", "http://user:s3cret@proxy.example"}}));
  ASSERT_EQ(loadOldConfigurationFile(), IMPORT_DONE);
  EXPECT_STREQ(inst_params.proxy, "http://user:s3cret@proxy.example");
  EXPECT_TRUE(trace.traced("Setting proxy to its old value http://****@proxy.example"));
  for (const auto &record : trace.records()) EXPECT_EQ(record.text.find("s3cret"), std::string::npos);
  char masked[64];
  qor::setup::maskedProxy("u:p@h", masked, sizeof masked);
  EXPECT_STREQ(masked, "****@h");
  qor::setup::maskedProxy("plain.host", masked, sizeof masked);
  EXPECT_STREQ(masked, "plain.host");
}

TEST(OldLogFiltersTest, TheOldLoggingConfigurationsSettingsReplaceTheBuiltInOnes) {
  EXPECT_EQ(loadOldLogFilters(), 2) << "no old logging configuration";
  EXPECT_STREQ(vexraFilters[0].key, "agentLogger.agentTraceLogger.3RDPARTY.description");
  EXPECT_STREQ(vexraFilters[0].value, "logger for 3RDPARTY component");
  EXPECT_STREQ(vexraFilters[5].key, "agentLogger.agentTraceLogger.NETWORK.level");
  EXPECT_STREQ(vexraFilters[3].value, "logger for NETWORK agent component");
  EXPECT_STREQ(vexraFilters[35].key, "agentLogger.agentTraceLogger.INSTALL.level");
  qor::test::writeFile(qor::test::rootFile("/etc/qorlog.properties"),
                       "agentLogger.agentTraceLogger.NETWORK.level=DEBUG_MIN\n"
                       "agentLogger.agentTraceLogger.NETWORK.level=ERROR\n"
                       "agentLogger.agentTraceLogger.INSTALL.isInherited = false\n");
  EXPECT_EQ(loadOldLogFilters(), 0);
  EXPECT_STREQ(vexraFilters[5].value, "DEBUG_MIN");
  EXPECT_EQ(vexraFilters[5].found, 1);
  EXPECT_STREQ(vexraFilters[34].value, "false");
  EXPECT_EQ(vexraFilters[2].found, 0);
  EXPECT_STREQ(vexraFilters[2].value, "DEBUG_MAX");
}

}  // namespace
