// The unpacked agent with its recording stand-ins, and bounded runs of programs.
#include "agent/install/tests/qorsetup_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "platform/kpzkit/testing/kpz_test_support.h"
#include "testing/test_root.h"

namespace setuptest {

namespace {

constexpr int kDeadlineMillis = 60000;

void executable(const std::string &path, const std::string &text) {
  qor::test::writeFile(path, text);
  chmod(path.c_str(), 0755);
}

}  // namespace

ProgramRun runProgram(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &prefix) {
  std::vector<std::string> words = prefix;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  ProgramRun run;
  run.status = kpz::test::run(words, &run.out, kDeadlineMillis);
  return run;
}

std::string QorsetupTest::at(const std::string &path) { return qor::test::root() + path; }

void QorsetupTest::SetUp() {
  installDir_ = at("/opt/qoragent/");
  dataDir_ = at("/var/qoragent/");
  for (const char *dir : {"/etc/init.d", "/etc/rc0.d", "/etc/rc1.d", "/etc/rc2.d"})
    qor::test::makeDirs(at(dir));
  qor::test::makeDirs(dataDir_);
  qor::test::writeFile(installDir_ + "utilities/default/qorlog.properties", "# logging\n");
  agentAnswers({{"-e", 5}});
  installerAnswers(0, "installing\ndone\n");
}

ProgramRun QorsetupTest::setup(const std::vector<std::string> &args,
                               const std::vector<std::string> &prefix) {
  return runProgram(QORSETUP_PATH, args, prefix);
}

void QorsetupTest::agentAnswers(const std::map<std::string, int> &codes) {
  std::string script = "#!/bin/sh\necho \"qoragent $* PATH=$PATH\" >> '" + at("/calls.log") +
                       "'\ncase \"$1\" in\n";
  for (const auto &[option, code] : codes)
    script += "  " + option + ") exit " + std::to_string(code) + " ;;\n";
  script += "esac\nexit 0\n";
  executable(installDir_ + "qoragent", script);
}

void QorsetupTest::installerAnswers(int code, const std::string &output) {
  std::string script = "#!/bin/sh\necho \"zoxainst $*\" >> '" + at("/calls.log") + "'\nprintf '" +
                       output + "'\nexit " + std::to_string(code) + "\n";
  executable(installDir_ + "utilities/oxa/zoxainst", script);
}

std::vector<std::string> QorsetupTest::calls(bool withPath) const {
  std::istringstream in(qor::test::readFile(at("/calls.log")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    size_t path = line.find(" PATH=");
    if (!withPath && path != std::string::npos) line.resize(path);
    lines.push_back(line);
  }
  return lines;
}

std::string QorsetupTest::trace() const {
  return qor::test::readFile(
      at("/var/kelvad/pernith/common/XEB/logs/install/trace/traceDeployagent.log"));
}

void QorsetupTest::oldAgent(const std::string &version, bool slash, const std::string &extra) {
  std::string base = slash ? installDir_ : installDir_.substr(0, installDir_.size() - 1);
  qor::test::writeFile(
      at("/etc/qoragent.ini"),
      "agent_version = " + version + "\nagentid = 4611686018427387905\nscan_group = Old Group\n"
      "organization = Old Org\nserver = old.example\nport = 8001\npath = /old/service\n"
      "security_level = 0\nsecure_port = 8002\nclient_auth_secure_port = 8003\n"
      "fips_enabled = n\nuse_proxy = n\nproxy = none\nproxy_port = 3128\ntrace_level = MIN\n"
      "trace_size = 1048576\ntrace_files = 4\nmsglog_size = 1048576\nmsglog_files = 3\n"
      "agent_base_dir = " + base + "\nagent_base_data_dir = " + dataDir_ +
      "\npernith_common_dir = /var/common\nagent_temp_dir = /tmp/old/\n" + extra);
}

}  // namespace setuptest
