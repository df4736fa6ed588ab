// The process tests' set-up: agent installation in the test root, bounded runs, adopted daemons.
#include "agent/main/tests/agent_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "agent/common/trace/setup/tests/logsetup_support.h"
#include "platform/kpzkit/testing/kpz_test_support.h"
#include "platform/scanners/testing/scanner_home.h"
#include "testing/test_root.h"

namespace qor::test {

namespace {

// Built once on first use and then shared. A vector of pairs, not a map, so that the keys reach
// the file in this order.
const std::vector<std::pair<std::string, std::string>> &defaults() {
  static const std::vector<std::pair<std::string, std::string>> values = {
      {"agent_version", "7.2.2.24"}, {"agentid", "%AGENT_ID"},
      {"scan_group", "group"},       {"organization", "org"},
      {"server", "127.0.0.1"},       {"port", "9080"},
      {"path", "/"},                 {"security_level", "0"},
      {"secure_port", "9443"},       {"client_auth_secure_port", "9444"},
      {"fips_enabled", "n"},         {"use_proxy", "n"},
      {"proxy", "none"},             {"proxy_port", "3128"},
      {"trace_level", "MIN"},        {"trace_size", "1048576"},
      {"trace_files", "2"},          {"msglog_size", "1048576"},
      {"msglog_files", "2"},
  };
  return values;
}

}  // namespace

AgentProcessTest::AgentProcessTest() = default;
AgentProcessTest::~AgentProcessTest() = default;

void AgentProcessTest::SetUp() {
  // The daemon runs as a grandchild in a session of its own: this process adopts it and reaps it.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The paths come first: writeConfig() puts base_, data_, common_ and temp_ into the file, and
  // daemonPid() looks for the lock under data_.
  etc_ = root() + "/etc";
  base_ = root() + "/opt/qor";
  data_ = root() + "/var/qor";
  common_ = root() + "/var/common";
  temp_ = root() + "/tmp/agent";
  makeDirs(etc_);
  makeDirs(base_);
  ASSERT_EQ(symlink(QOR_TEST_KPZKIT_DIR, (base_ + "/kpzkit").c_str()), 0);
  writeFile(etc_ + "/qorlog.properties", logsetuptest::agentProperties(uniqueIpcKey()));
  scanners_ = std::make_unique<ScannerHome>();
  writeConfig();
}

void AgentProcessTest::TearDown() {
  pid_t pid = daemonPid();
  // daemonPid() gives 0 when nobody holds the lock, and kill(0, SIGKILL) would hit the test's own
  // process group.
  if (pid > 0) {
    kill(pid, SIGKILL);
    reapDaemon(pid, 10000);
  }
  // Nothing else of this test may be left running.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Defaults come first, then the four directories, then keys that have no default. With {"port",
// "81"} the port line keeps its place and reads port=81; with {"proxy", ""} there is no proxy
// line.
void AgentProcessTest::writeConfig(const std::map<std::string, std::string> &values) {
  // A working copy: put() erases each replacement it uses, so what remains at the end has not been
  // written yet.
  std::map<std::string, std::string> all(values);
  std::string text;
  auto put = [&](const std::string &key, const std::string &value) {
    auto it = all.find(key);
    // Copied before the erase, which invalidates the iterator.
    std::string v = it != all.end() ? it->second : value;
    if (it != all.end()) all.erase(it);
    if (!v.empty()) text += key + "=" + v + "\n";
  };
  for (const auto &[key, value] : defaults()) put(key, value);
  put("agent_base_dir", base_);
  put("agent_base_data_dir", data_);
  put("pernith_common_dir", common_);
  put("agent_temp_dir", temp_);
  for (const auto &[key, value] : all)
    if (!value.empty()) text += key + "=" + value + "\n";
  writeFile(etc_ + "/qoragent.ini", text);
}

int AgentProcessTest::run(const std::vector<std::string> &args, std::string *output,
                          int timeoutMs) {
  std::vector<std::string> argv{QOR_TEST_AGENT_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return kpz::test::run(argv, output, timeoutMs);
}

// Asks the kernel which process holds a lock that would block a write lock on the whole file
// (start and length stay 0). F_GETLK only queries, so a read-only descriptor is enough and nothing
// gets locked. A file that cannot be opened counts as having no holder.
pid_t daemonLockHolder(const std::string &lockFile) {
  int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  pid_t holder = 0;
  // The kernel overwrites the structure with the conflicting lock, or sets only the type to
  // F_UNLCK when there is none.
  if (fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) holder = lock.l_pid;
  close(fd);
  return holder;
}

// Polls every 10 ms, as waitpid() has no time limit of its own. A process that exits with 20 gives
// 20; one ended by a signal, one that is not a child, and one still running at the deadline all
// give -1.
int reapAdopted(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The lock decides, not the file's content: a file left behind by a dead daemon gives 0.
pid_t AgentProcessTest::daemonPid() const { return daemonLockHolder(data_ + "/.agentpid.dat"); }

int AgentProcessTest::reapDaemon(pid_t pid, int timeoutMs) { return reapAdopted(pid, timeoutMs); }

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value, so
// callers must test the pid themselves before using it.
pid_t AgentProcessTest::startDaemon() {
  std::string output;
  EXPECT_EQ(run({"-g"}, &output), 0) << output;
  pid_t pid = daemonPid();
  EXPECT_GT(pid, 0);
  return pid;
}

std::string AgentProcessTest::traceText() const {
  return readFile(common_ + "/XEB/logs/agent/trace/trace.log");
}

std::string AgentProcessTest::messageText() const {
  return readFile(common_ + "/XEB/logs/agent/message/msg_CLI.log");
}

// Searches the whole file again on each round, so text written before the call counts too. The
// first look comes before the deadline check, so even a timeout of 0 finds text already there.
bool AgentProcessTest::traceShows(const std::string &text, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (traceText().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Each entry is the number, a space and the target, such as "3 /tmp/x". Only descriptors 0 to 255
// are looked at; numbers that are not open fail in readlink() and are skipped.
std::vector<std::string> AgentProcessTest::openFiles(pid_t pid) {
  std::vector<std::string> files;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 256; ++fd) {
    char target[512];
    // readlink() writes no terminator, so one byte is kept free for it; longer targets are cut at
    // 511 bytes.
    ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n < 0) continue;
    target[n] = '\0';
    files.push_back(std::to_string(fd) + " " + target);
  }
  return files;
}

}  // namespace qor::test
