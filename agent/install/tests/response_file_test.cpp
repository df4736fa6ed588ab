// The response file: defaults, where the file is looked for, older key names, and one table of
// answers with the install parameters each one changes (every other parameter keeps its default).
#include "agent/install/response_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "agent/common/trace/testing/trace_capture.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"

namespace {

using Fields = std::map<std::string, std::string>;

// Every install parameter and file source as text, by name.
Fields snapshot() {
  const InstallParameters &p = inst_params;
  // Numbers become text so that one map can hold every field. Comparing whole maps then shows
  // unexpected changes too, and a failure names the field concerned.
  return {
      {"temp_dir", p.temp_dir},
      {"scan_group", p.scan_group},
      {"server", p.server},
      {"port", std::to_string(p.port)},
      {"secure_port", std::to_string(p.secure_port)},
      {"path", p.path},
      {"organization", p.organization},
      {"use_proxy", p.use_proxy},
      {"proxy", p.proxy},
      {"proxy_port", std::to_string(p.proxy_port)},
      {"security_level", std::to_string(p.security_level)},
      {"fips_enabled", p.fips_enabled},
      {"agent_base_dir", p.agent_base_dir},
      {"agent_base_data_dir", p.agent_base_data_dir},
      {"agent_temp_dir", p.agent_temp_dir},
      {"client_auth_secure_port", std::to_string(p.client_auth_secure_port)},
      {"dsd", p.dsd},
      {"oxa_install_path", p.oxa_install_path},
      {"oxa_single_user_mode", std::to_string(p.oxa_single_user_mode)},
      {"server_cert", inst_srcfiles[qor::setup::kServerCertEntry]},
      {"log_config", inst_srcfiles[qor::setup::kLogConfigEntry]},
      {"agent_ini", inst_srcfiles[qor::setup::kAgentIniEntry]},
      {"agent_cert", inst_srcfiles[qor::setup::kAgentCertEntry]},
  };
}

// The parameters are globals shared by all tests, so each test fills them anew through
// setParametersNew. The helper run passes its file as an explicit argument, which takes precedence
// over the other places where a file is looked for.
class ResponseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the caller's environment would be taken as the response file wherever
    // a test passes an empty name.
    unsetenv("QVX_RESPONSE_FILE_PATH");
    install_ = qor::test::root() + "/opt/agent/";
    // This path has no trailing slash, unlike install_. The defaults expect one to be added, as in
    // data_ + "/keydb/".
    data_ = qor::test::root() + "/var/agent";
    cert_ = qor::test::root() + "/media/server.arm";
    // The certificate has to exist, because an answer that names a missing file is refused.
    qor::test::writeFile(cert_, "certificate");
  }
  int run(const std::string &text) {
    std::string path = qor::test::root() + "/media/response.txt";
    qor::test::writeFile(path, text);
    return setParametersNew(install_.c_str(), data_.c_str(), path.c_str());
  }
  std::string install_, data_, cert_;
};

TEST_F(ResponseFileTest, WithoutAnyResponseFileTheDefaultsStand) {
  // Three results are told apart: 1 when there was no file and the defaults stand, 0 when a file
  // was read, and -1 when a file or directory could not be used.
  ASSERT_EQ(setParametersNew(install_.c_str(), data_.c_str(), ""), 1);
  Fields expected = {
      {"temp_dir", install_ + "utilities/default/"},
      {"scan_group", "DEFAULT"},
      {"server", "localhost"},
      {"port", "9988"},
      {"secure_port", "9999"},
      {"path", "/msghandler/service"},
      {"organization", "DEFAULT_CUSTOMER"},
      {"use_proxy", "n"},
      {"proxy", "none"},
      {"proxy_port", "3128"},
      {"security_level", "0"},
      {"fips_enabled", "n"},
      {"agent_base_dir", install_},
      {"agent_base_data_dir", data_ + "/"},
      {"agent_temp_dir", qor::sysrootPath("/tmp/zomv/")},
      {"client_auth_secure_port", "9977"},
      {"dsd", "n"},
      {"oxa_install_path", ""},
      {"oxa_single_user_mode", "0"},
      {"server_cert", ""},
      {"log_config", install_ + "utilities/default/qorlog.properties"},
      {"agent_ini", install_ + "utilities/default/qoragent.ini"},
      {"agent_cert", ""},
  };
  EXPECT_EQ(snapshot(), expected);
  // The directories are derived in the same call: the keystore lies below the data directory, not
  // the install directory, and private lies within it.
  EXPECT_EQ(std::string(destdir), install_);
  EXPECT_EQ(std::string(certdir), data_ + "/keydb/");
  EXPECT_EQ(std::string(privatedir), data_ + "/keydb/private/");
}

// The three places are added from the weakest to the strongest and none is taken away again, so
// each step shows that the new one wins over those already present. The port number tells which
// file was read.
TEST_F(ResponseFileTest, TheFileIsTheArgumentElseTheEnvironmentsElseTheOneInEtc) {
  qor::test::writeFile(qor::test::rootFile("/etc/response_file.txt"), "port=1001\n");
  ASSERT_EQ(setParametersNew(install_.c_str(), data_.c_str(), ""), 0);
  EXPECT_EQ(inst_params.port, 1001);

  std::string fromEnv = qor::test::root() + "/env.txt";
  qor::test::writeFile(fromEnv, "port=1002\n");
  setenv("QVX_RESPONSE_FILE_PATH", fromEnv.c_str(), 1);
  ASSERT_EQ(setParametersNew(install_.c_str(), data_.c_str(), ""), 0);
  EXPECT_EQ(inst_params.port, 1002);

  // Both the environment variable and the file in /etc are still set at this point, and the
  // argument overrides them.
  EXPECT_EQ(run("port=1003\n"), 0);
  EXPECT_EQ(inst_params.port, 1003);

  qor::test::TraceCapture trace;
  setenv("QVX_RESPONSE_FILE_PATH", (qor::test::root() + "/missing.txt").c_str(), 1);
  EXPECT_EQ(setParametersNew(install_.c_str(), data_.c_str(), ""), -1);
  EXPECT_TRUE(trace.saw("Response file does not exists %s"));
}

TEST_F(ResponseFileTest, UnreadableFilesAndOverLongDirectoriesFail) {
  // One line without an equal sign rejects the file as a whole, unlike a bad value, which only
  // costs its own key and still gives 0.
  EXPECT_EQ(run("port=1\nthis line has no equal sign\n"), -1);
  // 500 characters in a single name, plus the test root in front, exceed what the parameters can
  // hold. Both directories are tried in turn, the other one being valid each time.
  std::string longDir = qor::test::root() + "/" + std::string(500, 'd');
  EXPECT_EQ(setParametersNew(longDir.c_str(), data_.c_str(), ""), -1) << "refused, not cut";
  EXPECT_EQ(setParametersNew(install_.c_str(), longDir.c_str(), ""), -1);
}

// An empty map means that the answer must be refused or ignored without a trace in the parameters.
struct Row {
  std::string text;
  Fields changes;  // install parameters that differ from the defaults afterwards
};

// The rows sit on the limits: port 65535 is taken and 65536 refused, a scan group of 120
// characters fits and one of 121 does not, security level 2 is valid and 3 is not. Values are
// decoded before they are checked, so "Acme+Corp%2C+Inc" becomes "Acme Corp, Inc", while "%0A",
// "%7F" and "%C3%A9" are refused for what they decode to.
TEST_F(ResponseFileTest, EachAnswerChangesWhatItShouldAndNothingElse) {
  const std::vector<Row> rows = {
      {"MessageHandlerAddress=server1\nSECUREAUTH=9443\n",
       {{"server", "server1"}, {"secure_port", "9443"}}},
      {"port=65535\nproxyport=8080\nsecureall=1\n",
       {{"port", "65535"}, {"proxy_port", "8080"}, {"client_auth_secure_port", "1"}}},
      {"port=65536\n", {}},
      {"port=80x\n", {}},
      {"port=\n", {}},  // an empty port is 0, and no agent takes port 0
      {"port=0\nsecure_port=0\n", {}},
      {"port=-1\n", {}},
      {"port=81\nport=82\n", {{"port", "81"}}},  // the first line of a key wins
      {"# port=83\nport = \"84\"\n", {{"port", "84"}}},
      {"security_level=2\n", {{"security_level", "2"}}},
      {"security_level=3\n", {}},
      {"security_level=\n", {}},  // empty is 0, the default
      {"scanGroup=a<b\n", {}},
      {"scanGroup=Group A\n", {{"scan_group", "Group A"}}},
      {"ScanGroup=" + std::string(120, 'g') + "\n",
       {{"scan_group", std::string(120, 'g')}}},
      {"scanGroup=" + std::string(121, 'g') + "\n", {}},
      {"server=my%20host\n", {{"server", "my host"}}},
      {"server=my%2host\n", {}},
      {"server=host%0Aport = 1\n", {}},  // a decoded line feed would add a key to qoragent.ini
      {"server=h%C3%A9\n", {}},
      {"server=\n", {}},
      {"organization=Acme+Corp%2C+Inc\n", {{"organization", "Acme Corp, Inc"}}},
      {"organization=x%7Fy\n", {}},
      {"uri=/other/service\n", {{"path", "/other/service"}}},
      {"uri=/a\x01" "b\n", {}},
      {"useProxy=Y\nProxyAddress=proxy.example\n",
       {{"use_proxy", "y"}, {"proxy", "proxy.example"}}},
      // The shared check rewrites every yes/no word it knows to "y" or "n".
      {"useProxy=TRUE\n", {{"use_proxy", "y"}}},
      {"UseProxy=maybe\n", {}},
      {"fipsenabled=YES\n", {{"fips_enabled", "y"}}},
      {"dsd=y\n", {{"dsd", "y"}}},
      {"InstallOnDD=no\n", {}},
      {"agt_tmp_path=/var/tmp/agent/\n", {{"agent_temp_dir", "/var/tmp/agent/"}}},
      {"AgentTempPath=/var/tmp/a b\n", {}},
      {"OXAInstallPath=/opt/oxa\n", {{"oxa_install_path", "/opt/oxa"}}},
      {"OXASingleUserMode=1\n", {}},  // only Y, y, true and yes switch it on
      {"OXASingleUserMode=yes\n", {{"oxa_single_user_mode", "1"}}},
      {"temp_dir=/opt/media\n",
       {{"temp_dir", "/opt/media/"}, {"agent_ini", "/opt/media/qoragent.ini"}}},
      {"AgentInstallPath=/elsewhere\nMachineType=x\n", {}},  // mapped, never read
      {"qorlog_properties_path=/a b/$(reboot);x.properties\n",
       {{"log_config", "/a b/$(reboot);x.properties"}}},
      // Certificates: only when installCertificate asks for them.
      {"certificate_path=" + cert_ + "\n", {}},
      {"installCertificate=yes\n", {}},
      {"InstallServerCertificate=y\nServerCustomSSLCertificate=n\n",
       {{"server_cert", install_ + "utilities/default/cert.arm"}}},
      {"installCertificate=y\ncertificate_path=" + cert_ + "\nAgentCertFilePath=/k/agent.kdb\n",
       {{"server_cert", cert_}, {"agent_cert", "/k/agent.kdb"}}},
      {"installCertificate=y\ncertificate_path=none\nprivate_certificate_path=none\n", {}},
      {"installCertificate=y\ncertificate_path=/no/such/file.arm\n", {}},
  };
  // The defaults are taken from a run without a file instead of being listed again; their values
  // are pinned down by the test of the defaults above.
  ASSERT_EQ(setParametersNew(install_.c_str(), data_.c_str(), ""), 1);
  const Fields defaults = snapshot();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    // The result is 0 even for rows with a refused value. No reset happens between rows, so this
    // call itself must bring every field back to its default; a leftover of the row before would
    // show in the comparison.
    ASSERT_EQ(run(row.text), 0);
    Fields expected = defaults;
    for (const auto &change : row.changes) {
      // A misspelt field name in a row would otherwise be added by the index operator and produce
      // a confusing mismatch.
      ASSERT_TRUE(expected.count(change.first)) << change.first;
      expected[change.first] = change.second;
    }
    EXPECT_EQ(snapshot(), expected);
  }
}

TEST_F(ResponseFileTest, ARefusedValueSaysItKeepsTheDefault) {
  qor::test::TraceCapture trace;
  // Both values are refused for different reasons: the first decodes to a text with a line feed,
  // the second is a port outside the accepted range. The run still counts as successful.
  ASSERT_EQ(run("server=host%0Aagentid = 1\nport=0\n"), 0);
  for (const char *key : {"server", "port"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(trace.traced(std::string("Lack of parameter: ") + key));
    EXPECT_TRUE(trace.traced(std::string("Default value for ") + key + " will be used."));
  }
  // This message appears for the value that failed after decoding and comes in addition to the two
  // above.
  EXPECT_TRUE(trace.traced("Parameter validation error on decode: server "));
}

// The three keys use all lower case, all upper case and a mix, and each still reaches its
// parameter. The trace quotes the key as it was written in the file, next to the name it was
// mapped to.
TEST_F(ResponseFileTest, OlderNamesAreMappedWithoutRegardToCase) {
  qor::test::TraceCapture trace;
  ASSERT_EQ(run("proxyaddress=p1\nSECURITYLEVEL=1\nScanGroup=g\n"), 0);
  EXPECT_STREQ(inst_params.proxy, "p1");
  EXPECT_EQ(inst_params.security_level, 1);
  EXPECT_STREQ(inst_params.scan_group, "g");
  EXPECT_TRUE(trace.traced("Mapping proxyaddress to proxyName"));
  EXPECT_TRUE(trace.traced("Mapping SECURITYLEVEL to security_level"));
  // A null list is answered with -1 and not dereferenced.
  EXPECT_EQ(mapPropNames(nullptr), -1);
}

}  // namespace
