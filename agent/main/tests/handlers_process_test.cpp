// The command-line options end to end: a daemon in a temporary root against the server and
// scanner stand-ins, each option run as its own qoragent process, its exit code and catalogue
// message checked; -set of every key the option takes; -cmds beside a running daemon.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "agent/main/tests/agent_process.h"
#include "platform/kpzkit/testing/kpz_test_support.h"
#include "platform/scanners/testing/scanner_home.h"
#include "platform/server/testing/server_standin.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

// Every service answered OK, but for the self-update: there is no newer agent.
const char kServerOk[] = R"({"record_parts": true,
    "exchanges": [{"match": {"service": 12}, "times": "*",
                   "reply": {"control": "0,-5,0:no new agent"}}],
    "default": {"reply": {"control": "0,0,0:OK"}}})";

class HandlersTest : public qor::test::AgentProcessTest {
 protected:
  void SetUp() override {
    AgentProcessTest::SetUp();
    server_ = std::make_unique<qor::test::ServerStandIn>(kServerOk);
    ASSERT_TRUE(server_->running());
    writeConfig({{"port", std::to_string(server_->port())}});
    // The family's common-directory file names the agent's common directory, as after a setup.
    writeFile(qor::test::rootFile("/etc/kelvad/pernith/common/cfg/log.properties"),
              "pernith_common_dir=" + common_ + "\n");
    // The hardware scans' configurations that the setup tool places.
    for (const char *kind : {"hw", "fullhw"})
      writeFile(data_ + "/scanner_default/qor_" + kind + "_config_default.xml", "<config/>\n");
  }
  void TearDown() override {
    AgentProcessTest::TearDown();
    server_.reset();
  }
  // The message log's text added since the mark.
  std::string messagesSince(size_t mark) const {
    std::string text = messageText();
    return mark < text.size() ? text.substr(mark) : "";
  }
  // A key's value in qoragent.ini as the loader reads it (blanks around it dropped); "\x01" when
  // the file has no such key.
  std::string confValue(const std::string &key) const {
    std::string text = readFile(etc_ + "/qoragent.ini");
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end == std::string::npos ? end : end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      size_t eq = line.find('=');
      if (eq == std::string::npos || trimmed(line.substr(0, eq)) != key) continue;
      return trimmed(line.substr(eq + 1));
    }
    return "\x01";
  }
  static std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
  }
  // A -set request written straight into the daemon's channel: its answer, -1 without one.
  int rawSet(const std::string &key, const std::string &value) const {
    std::string request(5128, '\0');
    int32_t head[2] = {22, 2};
    memcpy(&request[0], head, sizeof head);
    memcpy(&request[8], key.data(), key.size());
    memcpy(&request[8 + 512], value.data(), value.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s/clisock", data_.c_str());
    int32_t answer = -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        read(fd, &answer, sizeof answer) != sizeof answer)
      answer = -1;
    close(fd);
    return answer;
  }
  // The services the server was asked for, in order.
  std::vector<std::string> services() const {
    std::vector<std::string> out;
    for (const auto &r : server_->requests()) out.push_back(r.header("Service"));
    return out;
  }
  std::unique_ptr<qor::test::ServerStandIn> server_;
};

struct OptionCase {
  std::vector<std::string> args;
  int code;
  const char *message;  // in the message log, or on standard output
  const char *service = "";  // a service the server was asked for meanwhile ("": not checked)
};

TEST_F(HandlersTest, EachOptionAgainstARunningDaemonEndsWithItsCodeAndMessage) {
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(traceShows("Run 1st HW scan after start of the Agent"));
  std::string missing = qor::test::root() + "/nothing-here";
  std::string params = qor::test::root() + "/params";
  qor::test::makeDirs(params);
  const OptionCase cases[] = {
      {{"-v"}, 0, "qoragent version 7.2.2.24 - Build 20120718-2000"},
      {{"-reload"}, 0, "XEBOL010I"},
      {{"-dump_cmds"}, 0, "XEBOL010I"},
      {{"-p"}, 0, "XEBOL010I", "2"},
      {{"-s"}, 0, "XEBOL021I The command has been successfully scheduled."},
      {{""}, 0, "XEBOL021I"},
      {{"-hw"}, 0, "XEBOL010I", "25"},
      {{"-fullhw"}, 0, "XEBOL010I", "25"},
      {{"-sw"}, 47, "XEBOL049E The software inventory scan did not complete."},
      {{"-swscan", "-x", "two words"}, 47, "XEBOL049E"},  // the scanner refuses -x
      {{"-scanfs", "-y"}, 0, "XEBOL010I"},
      {{"-prepare_upload"}, 0, "XEBOL010I"},
      {{"-param", missing}, 1, "XEBOL011E"},
      // (the server sends no parameter set: the download is asked for and fails)
      {{"-param", params + "/"}, 25, "XEBOL011E", "8"},
      {{"-selfupdate"}, 64, "XEBOL111I The installed agent is in the most current version.", "12"},
      {{"-read_parameters", missing, params}, 1, "XEBOL011E"},
      {{"-sslreload"}, 59, "XEBOL061W This option is not valid when plain communication is used."},
      {{"-set", "agentid", "5"}, 53, "XEBOL055E"},
      {{"-set", "userdata9", "x"}, 52, "XEBOL054E"},
      {{"-set", "port", "0"}, 54, "XEBOL056E"},
      {{"-set", "trace_files", "11"}, 54, "XEBOL056E"},
      {{"-set", "scan_group", "a\tb"}, 54, "XEBOL056E"},
      {{"-set", "server", "other.example"}, 0, "XEBOL010I"},
      {{"-cmds"}, 0, "Next execution time"},
      {{"-impcert", missing, "-"}, 34, "XEBOL038E The import failed."},
      {{"-e"}, 5, "XEBOL003I Agent has been stopped successfully."},
      {{"-e"}, 6, "XEBOL007W - qoragent is not running and cannot be stopped."},
      {{"-p"}, 6, "XEBOL012W"},
  };
  for (const OptionCase &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    size_t mark = messageText().size();
    size_t asked = server_->requestCount();
    std::string output;
    EXPECT_EQ(run(c.args, &output), c.code) << output;
    std::string seen = messagesSince(mark) + output;
    EXPECT_NE(seen.find(c.message), std::string::npos) << seen;
    if (c.service[0] != '\0') {
      std::vector<std::string> all = services();
      std::vector<std::string> got(all.begin() + static_cast<long>(std::min(asked, all.size())),
                                   all.end());
      EXPECT_NE(std::find(got.begin(), got.end(), c.service), got.end()) << c.service;
    }
  }
  EXPECT_EQ(reapDaemon(pid), 20);
  EXPECT_EQ(confValue("server"), "other.example");
}

// Every key -set takes, each with a value the daemon must keep: reloaded or not, a registration
// queued for a user text, a hardware scan and upload for a switched-on detection; and keys that
// the option refuses, with the file left as it was.
TEST_F(HandlersTest, SetChangesEveryKeyItTakesAndRefusesTheRest) {
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  struct Key {
    const char *key, *value, *stored;
    bool reloaded;
  };
  std::vector<Key> keys = {
      {"trace_level", "MID", "trace_level", true},
      {"trace_size", "16777216", "trace_size", true},
      {"msglog_size", "65536", "msglog_size", true},
      {"afs", "remote", "assume_auto_fs", true},
      {"assume_auto_fs", "none", "assume_auto_fs", true},
      {"userdata1", "rack 7", "userdata1", true},
      {"userdata2", "u2", "userdata2", true},
      {"userdata3", "u3", "userdata3", true},
      {"dsd", "n", "dsd_enabled", true},
      {"scan_group", "group b", "scan_group", false},
      {"trace_files", "10", "trace_files", false},
      {"msglog_files", "1", "msglog_files", false},
      {"server", "host.example", "server", false},
      {"port", "65535", "port", false},
      {"use_proxy", "Y", "use_proxy", false},
      {"proxy", "proxy.example", "proxy", false},
      {"proxy_port", "1", "proxy_port", false},
      {"secure_port", "9443", "secure_port", false},
      {"client_auth_secure_port", "9445", "client_auth_secure_port", false},
      {"security_level", "0", "security_level", false},
      {"fips_enabled", "n", "fips_enabled", false},
  };
  // (The common directory last: the command line writes its own logs there from then on.)
  std::string common = qor::test::root() + "/var/other";
  keys.push_back({"pernith_common_dir", common.c_str(), "pernith_common_dir", false});
  for (const auto &k : keys) {
    SCOPED_TRACE(k.key);
    size_t mark = messageText().size();
    EXPECT_EQ(run({"-set", k.key, k.value}), 0);
    EXPECT_NE(messagesSince(mark).find("XEBOL010I"), std::string::npos);
    EXPECT_EQ(confValue(k.stored), k.value);
    std::string said = k.reloaded ? "Agent's config file reloaded for given key " + std::string(k.stored)
                                  : "Given key " + std::string(k.stored) + " is not reloadable.";
    EXPECT_TRUE(traceShows(said)) << said;
  }
  EXPECT_TRUE(traceShows("a new Plugin will start at"));
  std::string before = readFile(etc_ + "/qoragent.ini");
  for (const char *key : {"agentid", "organization", "agent_base_dir", "path", "userdata4"}) {
    SCOPED_TRACE(key);
    int code = run({"-set", key, "7"});
    EXPECT_EQ(code, std::string(key) == "userdata4" ? 52 : 53);
  }
  EXPECT_EQ(readFile(etc_ + "/qoragent.ini"), before);

  // Switching the detection on scans the hardware at once and sends the result.
  size_t asked = server_->requestCount();
  EXPECT_EQ(run({"-set", "dsd", "y"}), 0);
  std::vector<std::string> all = services();
  EXPECT_NE(std::find(all.begin() + static_cast<long>(asked), all.end(), "25"), all.end());
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
}

// The caller's code set decides what a user text means: the command line sends it as UTF-8.
TEST_F(HandlersTest, SetSendsUserTextsAsUtf8FromTheCallersCodeSet) {
  ASSERT_EQ(symlink(QOR_CODESET_DIR, (base_ + "/codeset").c_str()), 0);
  std::string locales = qor::test::root() + "/locale";
  qor::test::makeDirs(locales);
  // localedef warns about categories it leaves out and then exits non-zero: the result counts.
  (void)!system(("localedef -c -i de_DE -f ISO-8859-1 '" + locales +
                 "/de_DE.ISO-8859-1' >/dev/null 2>&1").c_str());
  ASSERT_EQ(access((locales + "/de_DE.ISO-8859-1").c_str(), F_OK), 0);
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  setenv("LOCPATH", locales.c_str(), 1);
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
  EXPECT_EQ(run({"-set", "userdata2", "caf\xe9"}), 0);
  EXPECT_EQ(run({"-set", "scan_group", "\xe0 part"}), 0);
  EXPECT_EQ(run({"-set", "userdata1", "x\x85y"}), 54) << "a C1 control character once in UTF-8";
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
  EXPECT_EQ(confValue("userdata2"), "caf\xc3\xa9");
  EXPECT_EQ(confValue("scan_group"), "\xc3\xa0 part");
  // In a UTF-8 locale a Latin-1 byte is no character: refused, not sent as '?'.
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(run({"-set", "userdata3", "caf\xe9"}), 54);
  unsetenv("LC_ALL");
  // The daemon holds a request from any other client to the same.
  EXPECT_EQ(rawSet("userdata3", "caf\xe9"), 54);
  EXPECT_EQ(rawSet("server", "a\nagentid=7"), 54);
  EXPECT_EQ(rawSet("userdata3", "caf\xc3\xa9"), 0);
  EXPECT_EQ(confValue("userdata3"), "caf\xc3\xa9");
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
}

// -cmds only reads the caches: the daemon's dump is the one write (strace shows every file call
// of the -cmds process itself); without a daemon the last saved queue is shown and nothing made.
// The leak check cannot run under ptrace: the run without strace keeps it.
TEST_F(HandlersTest, CmdsShowsTheScheduleAndNeverWritesTheDaemonsFiles) {
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(traceShows("Run 1st HW scan after start of the Agent"));
  std::string log = qor::test::root() + "/strace.log";
  std::vector<std::string> argv = {"strace", "-f", "-qq", "-E", "LSAN_OPTIONS=detect_leaks=0",
                                   "-o", log, "-e",
                                   "trace=open,openat,creat,rename,renameat,renameat2,unlink,"
                                   "unlinkat,link,linkat,symlink,symlinkat,mkdir,mkdirat,truncate",
                                   QOR_TEST_AGENT_PROGRAM, "-cmds"};
  std::string output;
  ASSERT_EQ(kpz::test::run(argv, &output), 0) << output;
  EXPECT_NE(output.find("Plug In"), std::string::npos) << output;
  EXPECT_NE(output.find("Next execution time      \t"), std::string::npos);
  std::string cache = data_ + "/cache";
  int reads = 0;
  std::istringstream calls(readFile(log));
  for (std::string line; std::getline(calls, line);) {
    if (line.find(cache + "/") == std::string::npos) continue;  // a file in it
    SCOPED_TRACE(line);
    bool readOnly = line.find("open") != std::string::npos && line.find("O_RDONLY") != std::string::npos &&
                    line.find("O_CREAT") == std::string::npos;
    EXPECT_TRUE(readOnly);
    reads += readOnly;
  }
  EXPECT_GE(reads, 2) << "both cache files were read";
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);

  // No daemon: its message, then the saved schedule; a missing cache file is not made.
  ASSERT_EQ(unlink((cache + "/agent.properties").c_str()), 0);
  size_t mark = messageText().size();
  EXPECT_EQ(run({"-cmds"}, &output), 0);
  EXPECT_NE(messagesSince(mark).find("XEBOL012W"), std::string::npos);
  EXPECT_NE(output.find("Plug In"), std::string::npos) << output;
  EXPECT_NE(access((cache + "/agent.properties").c_str(), F_OK), 0);
}

// -capture copies the agent's logs and the files of its capture list into a directory of the day.
TEST_F(HandlersTest, CaptureCopiesTheListedFilesIntoTheDaysDirectory) {
  size_t mark = messageText().size();
  std::string output;
  EXPECT_EQ(run({"-capture"}, &output), 0) << output;
  std::string said = messagesSince(mark);
  std::string ffdc = common_ + "/XEB/ffdc/agent";
  EXPECT_NE(said.find("XEBOL031I"), std::string::npos) << said;
  EXPECT_NE(said.find("'" + ffdc), std::string::npos) << said;
  char day[16];
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  strftime(day, sizeof day, "%Y.%m.%d", &utc);
  std::string target = ffdc + "/" + day + "/";
  EXPECT_EQ(readFile(target + "qoragent.ini"), readFile(etc_ + "/qoragent.ini"));
  EXPECT_EQ(readFile(target + "oxa.ini"), readFile(qor::test::rootFile("/etc/oxa/oxa.ini")));
  EXPECT_NE(readFile(target + "trace_CLI.log").find("Data capture, command invoked"),
            std::string::npos);
}

// -clone stops the daemon, then removes what makes this agent this one.
TEST_F(HandlersTest, CloneStopsTheAgentAndForgetsItsIdentityAndData) {
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  writeFile(data_ + "/upload/waiting.xml", "result");
  EXPECT_EQ(run({"-clone"}), 0);
  EXPECT_EQ(reapDaemon(pid), 20);
  EXPECT_EQ(confValue("agentid"), "%AGENT_ID");
  for (const char *gone : {"/cache", "/upload"}) {
    SCOPED_TRACE(gone);
    EXPECT_NE(access((data_ + gone).c_str(), F_OK), 0);
  }
  EXPECT_NE(access((common_ + "/XEB/logs/agent").c_str(), F_OK), 0);
  // Nothing is removed when the daemon cannot be stopped: one that holds the lock but lost its
  // channel's socket file.
  writeConfig({{"port", std::to_string(server_->port())}});
  pid = startDaemon();
  ASSERT_GT(pid, 0);
  writeFile(data_ + "/upload/waiting.xml", "result");
  ASSERT_EQ(unlink((data_ + "/clisock").c_str()), 0);
  EXPECT_EQ(run({"-clone"}), 1);
  EXPECT_EQ(readFile(data_ + "/upload/waiting.xml"), "result");
  EXPECT_NE(confValue("agentid"), "%AGENT_ID");
}

// -resetcache stops the daemon with the installed program's -e, removes the caches, the scanner
// files and the pending results, and starts the agent again; a start that fails is a failure.
TEST_F(HandlersTest, ResetCacheRestartsTheAgentWithoutItsStoredStateOrReportsWhyNot) {
  ASSERT_EQ(symlink(QOR_TEST_AGENT_PROGRAM, (base_ + "/qoragent").c_str()), 0);
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  writeFile(data_ + "/upload/waiting.xml", "result");
  writeFile(data_ + "/scanner/qor_hw_config_3.0.xml", "<config/>");
  std::string cmds = readFile(data_ + "/cache/cmds.properties");
  size_t mark = messageText().size();
  EXPECT_EQ(run({"-resetcache"}), 0);
  EXPECT_NE(messagesSince(mark).find("XEBOL010I"), std::string::npos);
  EXPECT_EQ(reapDaemon(pid), 20);
  pid_t again = daemonPid();
  EXPECT_GT(again, 0);
  EXPECT_NE(again, pid);
  EXPECT_NE(access((data_ + "/upload/waiting.xml").c_str(), F_OK), 0);
  EXPECT_NE(access((data_ + "/scanner/qor_hw_config_3.0.xml").c_str(), F_OK), 0);
  EXPECT_NE(readFile(common_ + "/XEB/logs/agent/trace/trace_CLI.log").find("Removing " + data_ + "/cache"),
            std::string::npos);

  // The agent that cannot start again (its scanner registry went) stays stopped: 1, not 0.
  ASSERT_EQ(unlink(qor::test::rootFile("/etc/oxa/oxa.ini").c_str()), 0);
  mark = messageText().size();
  EXPECT_EQ(run({"-resetcache"}), 1);
  EXPECT_NE(messagesSince(mark).find("XEBOL011E"), std::string::npos);
  EXPECT_EQ(reapDaemon(again), 20);
  EXPECT_EQ(daemonPid(), 0);
}

}  // namespace
