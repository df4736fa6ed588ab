// The agent benchmarks' scratch installation, its program runs, and the server stand-in.
#include "bench/agent_bench_root.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/server/testing/standin_process.h"

extern char **environ;

namespace qor::bench {

namespace {

// The logging configuration of the install media, with this root's own semaphore key.
std::string loggingProperties(int key) {
  // Copies the file line by line and replaces only the key's line; without such a line in the
  // source, no key is added.
  std::istringstream in(readText(QOR_BENCH_LOG_PROPERTIES));
  std::string out;
  for (std::string line; std::getline(in, line);)
    out += (line.rfind("agentHandler.MPFileSemKey=", 0) == 0
                ? "agentHandler.MPFileSemKey=" + std::to_string(key)
                : line) +
           "\n";
  return out;
}

std::string configuration(const std::string &dir, int port) {
  return "agent_version=7.2.2.24\nagentid=%AGENT_ID\nscan_group=bench\norganization=org\n"
         "server=127.0.0.1\nport=" +
         std::to_string(port) +
         "\npath=/\nsecurity_level=0\nsecure_port=9443\nclient_auth_secure_port=9444\n"
         "fips_enabled=n\nuse_proxy=n\nproxy=none\nproxy_port=3128\ntrace_level=MIN\n"
         "trace_size=1048576\ntrace_files=2\nmsglog_size=1048576\nmsglog_files=2\n"
         "agent_base_dir=" + dir + "/opt/qor\nagent_base_data_dir=" + dir +
         "/var/qor\npernith_common_dir=" + dir + "/var/common\nagent_temp_dir=" + dir +
         "/tmp/agent\n";
}

// A key that no semaphore set has: the process id and a serial number make it unique among the
// roots of this process, and a set that a killed run of the same low pid bits left is stepped over.
int freeSemaphoreKey() {
  static int serial = 0;
  for (;;) {
    // The pid's low 18 bits go to bits 10 to 27 and the serial to the low 10: pid 1234 with serial
    // 0 gives 0x50134800. The result is a positive int and never 0, which is IPC_PRIVATE.
    int key = 0x50000000 | ((getpid() & 0x3FFFF) << 10) | (serial++ & 0x3FF);
    // Looks without creating, so the key is not reserved. Any result other than ENOENT, a set of
    // another user included, moves on to the next serial.
    if (semget(key, 0, 0) < 0 && errno == ENOENT) return key;
  }
}

// Waits until a process (an adopted daemon: reaped here) is gone.
void waitGone(pid_t pid, double seconds) {
  // kill with signal 0 also succeeds for a zombie, so without the waitpid an ended daemon adopted
  // by this process would seem alive until the deadline. Running out of time is not reported.
  for (double deadline = now() + seconds; now() < deadline && kill(pid, 0) == 0;) {
    waitpid(pid, nullptr, WNOHANG);
    usleep(5000);
  }
}

}  // namespace

void removeTree(const std::string &dir) {
  // FTW_DEPTH visits the contents before their directory, so rmdir finds it empty. FTW_PHYS does
  // not follow links: the kpzkit link of an agent root is removed, not the toolkit behind it.
  nftw(
      dir.c_str(),
      [](const char *path, const struct stat *, int type, struct FTW *) {
        // A result other than 0 ends the walk, so the first entry that cannot be removed leaves
        // the rest in place.
        return type == FTW_DP ? rmdir(path) : unlink(path);
      },
      32, FTW_DEPTH | FTW_PHYS);
}

void makeDirs(const std::string &path) {
  // Expects an absolute path. For "/a/b" the loop makes "/" and "/a", and the call after it
  // "/a/b"; directories that exist already just make mkdir fail, which is ignored.
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

void writeText(const std::string &path, const std::string &text, mode_t mode) {
  // The stream is a temporary, so the file is flushed and closed before its mode is set. The chmod
  // makes the mode exact whatever the umask.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

bool emptyDirectory(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return true;
  bool empty = true;
  while (struct dirent *e = readdir(d)) empty = empty && e->d_type != DT_REG;
  closedir(d);
  return empty;
}

Server startServer(const std::string &dir, double timeLimit, int port) {
  makeDirs(dir);
  writeText(dir + "/case.json", R"({"default": {"reply": {"control": "0,0,0:OK"}},
                                    "record_raw": false, "record_parts": false})");
  std::vector<std::string> extra = {"--no-ipv6"};
  if (port != 0) extra.insert(extra.end(), {"--port", std::to_string(port)});
  qor::standin::Started started = qor::standin::start(dir, extra, timeLimit, 10000);
  if (started.pid < 0) fprintf(stderr, "server stand-in: %s\n", started.error.c_str());
  return Server{started.pid, started.port};
}

// Setting pid to -1 makes a second call do nothing.
void stopServer(Server *server) {
  if (server->pid > 0) qor::standin::stopChildProcess(server->pid, 2000);
  server->pid = -1;
}

std::vector<Recorded> serverRequests(const std::string &dir) {
  std::vector<Recorded> requests;
  std::istringstream log(readText(dir + "/record/requests.log"));
  for (std::string line; std::getline(log, line);) {
    // "NNN METHOD TARGET service=S ...": the request's files were written just before its line.
    size_t service = line.find(" service=");
    // The time of a request is the modification time of its head file, so it compares with
    // wallNow(), not now(). For "007 POST / service=12" the file is 007.head and the service 12;
    // the 9 added below is the length of " service=". Lines without a service or a head file are
    // left out.
    struct stat st;
    std::string head = dir + "/record/" + line.substr(0, line.find(' ')) + ".head";
    if (service == std::string::npos || stat(head.c_str(), &st) != 0) continue;
    Recorded r;
    r.time = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    r.service = atoi(line.c_str() + service + 9);
    requests.push_back(r);
  }
  return requests;
}

// A child ended by a signal also gives -1, so the result does not tell a crash from a time-out.
int waitChild(pid_t pid, double timeoutSeconds) {
  // A pidfd wakes the wait the moment the child ends, so that short runs are timed exactly.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  double deadline = now() + timeoutSeconds;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (fd >= 0) close(fd);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    double left = deadline - now();
    if (left <= 0) {
      // After SIGKILL the wait may block: it collects the child, so no zombie stays behind.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      if (fd >= 0) close(fd);
      return -1;
    }
    struct pollfd p = {fd, POLLIN, 0};
    // Waits at most about a second at a time. The added 1 keeps a rest below a millisecond from
    // becoming a timeout of 0 that spins: 0.0004 s gives 1 ms. Without a pidfd, or when poll
    // fails, it checks again after a millisecond.
    if (fd < 0 || poll(&p, 1, static_cast<int>(std::min(left, 1.0) * 1000) + 1) < 0) usleep(1000);
  }
}

void reapAll() {
  // Takes any ended child, so the exit status of one still to be waited for with waitChild would
  // be lost. Ends at 0, when the remaining children are running, or at -1, when there are none.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

AgentRoot::AgentRoot(const std::string &dir, int port) : dir_(dir) {
  // Daemons start as grandchildren in sessions of their own: this process adopts and reaps them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  removeTree(dir);
  // Chosen before the files are written, because the logging configuration carries it; the
  // destructor needs it to find the set.
  semKey_ = freeSemaphoreKey();
  for (const char *d : {"/etc/oxa", "/etc/kelvad/pernith/common/cfg", "/opt/qor",
                        "/var/qor/scanner_default", "/opt/pernith/oxa/bin", "/var/common",
                        "/tmp/agent"})
    makeDirs(dir + d);
  // The toolkit and the agent are linked from the build, not copied.
  symlink(QOR_BENCH_KPZKIT_DIR, (dir + "/opt/qor/kpzkit").c_str());
  symlink(QOR_BENCH_AGENT, (dir + "/opt/qor/qoragent").c_str());
  std::string scanner = readText(QOR_BENCH_SCANNER);
  std::string oxa = dir + "/opt/pernith/oxa";
  for (const char *p : {"zprobhw", "zprobsw", "zprobuse", "zprobfs", "zprobcfg"})
    writeText(oxa + "/bin/" + p, scanner, 0755);
  writeText(dir + "/etc/oxa/oxa.ini", "OXA_Version = 2.7.0.0013\nOXA_BuildDate = 24/05/17\n"
                                      "OXA_HomeDirectory = " + oxa +
                                      "\nOXA_Exploiters = 9901-Q58:\nOXA_ConfigRootDirectory = " +
                                      oxa + "/config\n");
  for (const char *kind : {"hw", "fullhw"})
    writeText(dir + "/var/qor/scanner_default/qor_" + kind + "_config_default.xml", "<config/>\n");
  writeText(dir + "/etc/kelvad/pernith/common/cfg/log.properties",
            "pernith_common_dir=" + dir + "/var/common\n");
  writeText(dir + "/etc/qorlog.properties", loggingProperties(semKey_));
  writeText(dir + "/etc/qoragent.ini", configuration(dir, port));
}

AgentRoot::~AgentRoot() {
  // The daemon goes first, so that it neither uses the semaphore set nor writes new files while
  // these are being removed.
  stop();
  int set = semget(semKey_, 0, 0);
  if (set >= 0) semctl(set, 0, IPC_RMID);
  removeTree(dir_);
}

pid_t AgentRoot::spawn(const std::vector<std::string> &args) const {
  std::vector<std::string> env = {"QOR_SYSROOT=" + dir_};
  // An inherited QOR_SYSROOT is dropped, so that the program sees only the one for this root.
  for (char **e = environ; *e != nullptr; ++e)
    if (strncmp(*e, "QOR_SYSROOT=", 12) != 0) env.push_back(*e);
  std::vector<std::string> words = {QOR_BENCH_AGENT};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv, envp;
  // The pointers are taken once words and env are complete; growing either vector later could move
  // the strings and leave them dangling. All of this happens before the fork, so the child makes
  // only system calls.
  for (std::string &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  for (std::string &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // Status 126 means that the root could not be entered and 127 that the program could not be
    // executed; run returns them like exit codes of the agent.
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

int AgentRoot::run(const std::vector<std::string> &args, double timeoutSeconds) const {
  pid_t pid = spawn(args);
  return pid < 0 ? -1 : waitChild(pid, timeoutSeconds);
}

bool AgentRoot::setParameters(const std::vector<std::string> &lines) const {
  // Every key the processing reaches must be there; these values schedule no scan, switch
  // self-update and use scanning off, ask for no scanner file and keep the default periods.
  std::vector<std::pair<std::string, std::string>> set = {
      {"swInvStartDate", "0"},       {"swInvRateType", "0"},        {"swInvRateValue", "0"},
      {"hwScanEnabled", "no"},       {"serviceTimeout", "60"},      {"sysConfUpdatePeriod", "1800"},
      {"uploadDataPeriod", "50400"}, {"pingPeriod", "360"},         {"paramPeriod", "600"},
      {"remoteScanEnabled", "0"},    {"catalogMajorVersion", "0"},  {"catalogMinorVersion", "0"},
      {"updateEnabled", "no"},       {"updatePeriod", "0"},         {"updateStart", "0"},
      {"updateIntervalInHours", "0"}, {"useScanEnabled", "0"},      {"useSignaturesVersion", "0"},
      {"hwScanConfigVersion", "0"},
      {"fullHwScanConfigVersion", "0"}, {"swScanConfigVersion", "0"},
      {"remoteSwScanConfigVersion", "0"}, {"serverGUID", "bench"}};
  // Each line needs an "=". "pingPeriod=5" replaces 360 by 5 where it stands in the table; a name
  // that is not in the table is ignored.
  for (const std::string &line : lines) {
    std::string key = line.substr(0, line.find('='));
    for (auto &kv : set)
      if (kv.first == key) kv.second = line.substr(key.size() + 1);
  }
  std::string text;
  for (const auto &kv : set) text += kv.first + "=" + kv.second + "\n";
  std::string file = dir_ + "/tmp/bench_parameters", files = dir_ + "/tmp/bench_scanner_files";
  makeDirs(files);
  writeText(file, text);
  // True only when the agent exits with 0 within 60 seconds.
  return run({"-read_parameters", file, files}, 60) == 0;
}

// Looked up afresh at each call, so it gives 0 as soon as the daemon lets go of the lock, even if
// its pid file is still there.
pid_t AgentRoot::daemonPid() const { return lockHolder(dir_ + "/var/qor/.agentpid.dat"); }

void AgentRoot::killDaemon() {
  pid_t pid = daemonPid();
  if (pid > 0 && kill(pid, SIGKILL) == 0) waitGone(pid, 10);
  reapAll();
}

void AgentRoot::stop() {
  // Taken before -e runs: a daemon on its way out may have given up the lock already, and its pid
  // is still needed to wait for it.
  pid_t pid = daemonPid();
  if (pid <= 0) return reapAll();
  // The result is not needed, since the wait and killDaemon after it deal with a daemon that
  // ignored the request.
  run({"-e"}, 60);
  waitGone(pid, 10);
  killDaemon();  // one that did not go
}

}  // namespace qor::bench
