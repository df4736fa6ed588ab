// Certificate import and SSL reload as real processes: -impcert with good, expired, not yet valid,
// wrong-organisation, wrong-agent and older certificates against a daemon at security level 1,
// then the reload that makes it use the imported one; the password never in a trace or on the
// inner process's command line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "agent/main/tests/agent_process.h"
#include "platform/kpzkit/testing/kpz_test_support.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::root;

constexpr char kPassword[] = "pw-Zq81x-source";
constexpr char kP12Password[] = "p12secret";
constexpr char kSubject[] = "/CN=1234567/OU=ZOMV AGENT/O=Test Org";

// YYYYMMDDhhmmssZ of the test's start plus the seconds (one base for all, so that equal offsets
// give equal times).
std::string stamp(long seconds) {
  static const time_t base = time(nullptr);
  time_t when = base + seconds;
  struct tm utc;
  gmtime_r(&when, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
  return text;
}

constexpr long kDay = 86400;

class CertTest : public qor::test::AgentProcessTest {
 protected:
  void SetUp() override {
    AgentProcessTest::SetUp();
    setenv("QOR_TEST_KDB_PW", kPassword, 1);
    setenv("QOR_TEST_P12_PW", kP12Password, 1);
    // The server's CA certificate, as the setup places it for the daemon's keystore.
    qor::test::makeDirs(data_ + "/keydb");
    qor::test::writeFile(data_ + "/keydb/cert.arm", readFile(kpz::test::pkiFile("ca.pem")));
  }
  void TearDown() override {
    AgentProcessTest::TearDown();
    unsetenv("QOR_TEST_KDB_PW");
    unsetenv("QOR_TEST_P12_PW");
  }
  // A key database with a client certificate for the subject, valid between the offsets (from
  // now, in seconds), protected with kPassword.
  std::string sourceDb(const std::string &name, long from, long to,
                       const std::string &subject = kSubject) {
    std::string p12 = root() + "/" + name + ".p12";
    std::string db = root() + "/" + name + ".kdb";
    std::string output;
    EXPECT_EQ(kpz::test::run({"bash", QOR_TEST_ISSUE_CLIENT_CERT, kpz::test::pkiDir(), p12, subject,
                              stamp(from), stamp(to)},
                             &output),
              0)
        << output;
    EXPECT_EQ(kpzkm({"create", "-db", db, "-pw", "env:QOR_TEST_KDB_PW"}), 0);
    EXPECT_EQ(kpzkm({"import", "-db", db, "-pw", "env:QOR_TEST_KDB_PW", "-p12", p12, "-p12pw",
                     "env:QOR_TEST_P12_PW", "-label", "zomv agent certificate"}),
              0);
    return db;
  }
  int kpzkm(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(QOR_TEST_KPZKIT_DIR) + "/bin/kpzkm");
    std::string output;
    int rc = kpz::test::run(args, &output);
    EXPECT_EQ(rc, 0) << output;
    return rc;
  }
  // The agent keystore's labels.
  std::string agentLabels() {
    std::string output;
    kpz::test::run({std::string(QOR_TEST_KPZKIT_DIR) + "/bin/kpzkm", "list", "-db",
                    data_ + "/keydb/key.kdb", "-pw", "stash"},
                   &output);
    return output;
  }
  std::string confValue(const std::string &key) const {
    std::istringstream text(readFile(etc_ + "/qoragent.ini"));
    for (std::string line; std::getline(text, line);) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string name = line.substr(0, eq), value = line.substr(eq + 1);
      auto trim = [](std::string s) {
        size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
      };
      if (trim(name) == key) return trim(value);
    }
    return "\x01";
  }
  std::string cliTrace() const {
    return readFile(common_ + "/XEB/logs/agent/trace/trace_CLI.log");
  }
  // Every log the agent wrote, all together.
  std::string allLogs() const {
    std::string all;
    for (const char *name : {"trace/trace.log", "trace/trace_CLI.log", "trace/error.log",
                             "trace/error_CLI.log", "message/msg.log", "message/msg_CLI.log"})
      all += readFile(common_ + "/XEB/logs/agent/" + name);
    return all;
  }
};

TEST_F(CertTest, ImportChecksTheCertificateAndTheReloadSwitchesTheDaemonToIt) {
  writeConfig({{"security_level", "1"}, {"organization", "Test Org"}, {"agentid", "0"}});
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(traceShows("Run 1st HW scan after start of the Agent"));
  EXPECT_EQ(run({"-sslreload"}), 35) << "no client certificate yet";

  std::string good = sourceDb("good", -kDay, 30 * kDay);
  std::string expired = sourceDb("expired", -30 * kDay, -kDay);
  std::string early = sourceDb("early", 5 * kDay, 30 * kDay);
  std::string otherOrg = sourceDb("other-org", -kDay, 30 * kDay, "/CN=1234567/OU=ZOMV AGENT/O=test org");
  std::string older = sourceDb("older", -2 * kDay, 30 * kDay);
  std::string sameEnd = sourceDb("same-end", -kDay / 2, 30 * kDay);
  std::string newer = sourceDb("newer", -kDay / 2, 40 * kDay);
  const struct {
    const char *name;
    std::string file, password;
    int code;
    const char *message;
  } cases[] = {
      {"a missing file", root() + "/none.kdb", kPassword, 34, "XEBOL038E"},
      {"a wrong password", good, "wrong", 32, "XEBOL035E"},
      {"an expired certificate", expired, kPassword, 55, "XEBOL057E"},
      {"a certificate not yet valid", early, kPassword, 33, "XEBOL037E"},
      {"an organisation in other letter case", otherOrg, kPassword, 31, "XEBOL034E"},
      {"the good one", good, kPassword, 0, "XEBOL010I"},
      {"one that starts before the agent's", older, kPassword, 37, "XEBOL041W"},
      {"one that ends when the agent's does", sameEnd, kPassword, 37, "XEBOL041W"},
      {"a newer one, in place of the agent's", newer, kPassword, 0, "XEBOL010I"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    size_t mark = messageText().size();
    std::string output;
    EXPECT_EQ(run({"-impcert", c.file, c.password}, &output), c.code) << output;
    std::string said = messageText().substr(mark);
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(access(c.file.c_str(), F_OK) == 0, c.code != 0 && c.code != 34)
        << "the source goes only after a good import";
  }
  EXPECT_NE(agentLabels().find("zomv agent certificate"), std::string::npos);
  // The good import's reload: security level 2 and the certificate's agent id in the file.
  EXPECT_EQ(confValue("security_level"), "2");
  EXPECT_EQ(confValue("agentid"), "1234567");
  EXPECT_TRUE(traceShows("certificate present with agent id= 1234567"));
  EXPECT_EQ(run({"-sslreload"}), 0);

  // The password stood on no command line but the first, and in no log.
  EXPECT_EQ(allLogs().find(kPassword), std::string::npos);
  EXPECT_NE(cliTrace().find("-impcert " + good + " ********"), std::string::npos);
  EXPECT_NE(cliTrace().find("-innerimpcert " + good + " -"), std::string::npos);
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
}

// A configured agent id must match the certificate's; "-" reads the password from standard input;
// with the daemon down the import still counts as done.
TEST_F(CertTest, AnotherAgentsCertificateIsRefusedAndThePasswordCanComeOnInput) {
  writeConfig({{"security_level", "1"}, {"organization", "Test Org"}, {"agentid", "999"}});
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  std::string db = sourceDb("good", -kDay, 30 * kDay);
  EXPECT_EQ(run({"-impcert", db, kPassword}), 30);
  EXPECT_NE(messageText().find("XEBOL032E"), std::string::npos);
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);

  writeConfig({{"security_level", "1"}, {"organization", "Test Org"}, {"agentid", "1234567"}});
  kpz::test::Child child;
  std::string out = root() + "/impcert.out";
  ASSERT_TRUE(child.start({QOR_TEST_AGENT_PROGRAM, "-impcert", db, "-"}, out, true));
  ASSERT_TRUE(child.writeInput(std::string(kPassword) + "\n"));
  child.closeInput();
  EXPECT_EQ(child.wait(20000), 0) << readFile(out);
  EXPECT_NE(access(db.c_str(), F_OK), 0) << "imported";
  EXPECT_NE(messageText().find("XEBOL010I"), std::string::npos);
  EXPECT_EQ(confValue("security_level"), "1") << "no daemon: the reload waits for its start";
}

TEST_F(CertTest, TheReloadIsRefusedWithPlainCommunication) {
  pid_t pid = startDaemon();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(run({"-sslreload"}), 59);
  EXPECT_NE(messageText().find("XEBOL061W"), std::string::npos);
  EXPECT_EQ(run({"-e"}), 5);
  EXPECT_EQ(reapDaemon(pid), 20);
}

}  // namespace
