// The agent benchmarks' look at processes through /proc, their clocks, options and scratch
// directories with the watchdog that cleans up after a benchmark that was killed.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "bench/agent_bench_root.h"

namespace qor::bench {

namespace {

// Measures processes by parsing the text files and links under /proc, and gives the benchmarks
// clocks, options and a scratch directory. The /proc readers share statusField and readText, and a
// missing file or field reads as 0 or as empty text. Scratch forks a watchdog that blocks on a
// pipe; when the benchmark's end closes, cleanUpAfter finds the pid files and logging
// configurations below the directory, kills the lock holders, removes the semaphore sets and then
// deletes the tree. removeTree and waitChild come from agent_bench_root.cpp.
long statusField(const std::string &path, const char *field) {
  std::ifstream in(path);
  size_t n = strlen(field);
  // The name has to start the line, colon included. atol skips the blanks and stops at the unit:
  // "VmRSS:    3476 kB" gives 3476.
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, n, field) == 0) return atol(line.c_str() + n);
  return 0;
}

double clockSeconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What the watchdog finds below the scratch directory: daemons' pid files and logging
// configurations (their semaphore keys).
std::vector<std::string> g_found[2];

// Callback of nftw, which has no argument for user data; hence the global g_found. Returning 0
// keeps the walk going, and at->base is where the file name starts in path.
int collect(const char *path, const struct stat *, int type, struct FTW *at) {
  if (type != FTW_F) return 0;
  const char *name = path + at->base;
  if (strcmp(name, ".agentpid.dat") == 0) g_found[0].push_back(path);
  if (strcmp(name, "qorlog.properties") == 0) g_found[1].push_back(path);
  return 0;
}

// Kills what the benchmark left running below dir, removes its semaphore sets and the tree.
void cleanUpAfter(const std::string &dir) {
  // The search comes first, since the files it finds lead to the daemons and semaphore sets and
  // are deleted at the end. FTW_PHYS keeps it from following links out of the scratch directory.
  nftw(dir.c_str(), collect, 32, FTW_PHYS);
  for (const std::string &pidFile : g_found[0])
    if (pid_t daemon = lockHolder(pidFile); daemon > 0) kill(daemon, SIGKILL);
  for (const std::string &properties : g_found[1]) {
    std::istringstream in(readText(properties));
    const std::string key = "agentHandler.MPFileSemKey=";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(key, 0) != 0) continue;
      // With a count and flags of 0, semget finds an existing set but creates none, so a key whose
      // set is already gone gives -1 and is skipped.
      int set = semget(static_cast<key_t>(atol(line.c_str() + key.size())), 0, 0);
      if (set >= 0) semctl(set, 0, IPC_RMID);
    }
  }
  usleep(100000);  // the killed daemons' descriptors are closed before their files go
  removeTree(dir);
}

}  // namespace

// Copies until the end of the stream rather than by file size, because files in /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks the kernel who holds the lock instead of trusting the number in the file, so a pid file
// left by a dead daemon gives 0. Not for use by the holder itself: F_GETLK does not report a
// process's own locks, and closing the descriptor would drop them.
pid_t lockHolder(const std::string &file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock lock = {};
  // A write lock conflicts with read and write locks alike, so either kind is found. The zeroed
  // start and length cover the whole file.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  pid_t holder = 0;
  if (fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) holder = lock.l_pid;
  close(fd);
  return holder;
}

double now() { return clockSeconds(CLOCK_MONOTONIC); }
double wallNow() { return clockSeconds(CLOCK_REALTIME); }

const char *verdict(bool met) { return met ? "(met)" : "(missed)"; }

double option(int argc, char **argv, const char *name, double fallback) {
  // The first match wins. A name that is the last word has no value and gives the fallback, while
  // a value that is not a number gives 0.
  for (int i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], name) == 0) return atof(argv[i + 1]);
  return fallback;
}

bool procFigures(pid_t pid, ProcFigures *f) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::string stat = readText(proc + "/stat");
  // The program name stands in parentheses and may itself hold blanks or parentheses, so the
  // fields are counted from the last one.
  size_t close = stat.rfind(')');
  if (stat.empty() || close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> v;
  for (std::string field; fields >> field;) v.push_back(field);
  // v[12] is the highest index used, hence 13 fields. A zombie still has a stat line but counts as
  // gone.
  if (v.size() < 13 || v[0] == "Z") return false;
  double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  // After the name: state is field 3, utime 14 and stime 15 of the whole line.
  f->cpuSeconds = (atof(v[11].c_str()) + atof(v[12].c_str())) / tick;
  f->rssKb = statusField(proc + "/status", "VmRSS:");
  f->pssKb = statusField(proc + "/smaps_rollup", "Pss:");
  f->anonymousKb = statusField(proc + "/smaps_rollup", "Anonymous:");
  f->voluntarySwitches = 0;
  f->threadSwitches.clear();
  if (DIR *tasks = opendir((proc + "/task").c_str())) {
    while (struct dirent *e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      long n = statusField(proc + "/task/" + e->d_name + "/status", "voluntary_ctxt_switches:");
      f->threadSwitches.emplace_back(atoi(e->d_name), n);
      f->voluntarySwitches += n;
    }
    closedir(tasks);
  }
  // readdir gives no fixed order; sorting by thread id lets two samples of a process be compared.
  std::sort(f->threadSwitches.begin(), f->threadSwitches.end());
  f->threads = static_cast<int>(f->threadSwitches.size());
  f->descriptors = 0;
  if (DIR *fds = opendir((proc + "/fd").c_str())) {
    while (struct dirent *e = readdir(fds)) f->descriptors += e->d_name[0] != '.';
    closedir(fds);
  }
  f->bytesWritten = statusField(proc + "/io", "wchar:");
  return true;
}

std::string largestMappings(pid_t pid, int count) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> rss;
  std::string name = "[anonymous]";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 4, "Rss:") == 0) {
      // Belongs to the header line read last. Mappings with the same name add up, so the several
      // segments of one library give one figure.
      rss[name] += atol(line.c_str() + 4);
    } else if (line.find('-') < line.find(' ') && isxdigit(static_cast<unsigned char>(line[0]))) {
      // A mapping's first line: range, permissions, offset, device, inode, then the path.
      std::istringstream words(line);
      std::string w;
      for (int i = 0; i < 6 && words >> w; ++i) {
      }
      // w holds the sixth word, or the inode when there is no path. "/usr/lib/libc.so.6" becomes
      // "libc.so.6", "[heap]" stays, and an inode of 0 becomes "[anonymous]".
      name = w.find('/') == 0 ? w.substr(w.rfind('/') + 1) : w[0] == '[' ? w : "[anonymous]";
    }
  }
  std::vector<std::pair<long, std::string>> order;
  for (const auto &m : rss) order.emplace_back(m.second, m.first);
  // Reverse iterators sort the largest first; equal sizes go by name, backwards.
  std::sort(order.rbegin(), order.rend());
  std::string text;
  for (int i = 0; i < count && i < static_cast<int>(order.size()); ++i)
    text += (i > 0 ? ", " : "") + order[i].second + " " + std::to_string(order[i].first) + " kB";
  return text;
}

std::string descriptorKinds(pid_t pid) {
  std::string fd = "/proc/" + std::to_string(pid) + "/fd";
  std::map<std::string, int> kinds;
  if (DIR *fds = opendir(fd.c_str())) {
    while (struct dirent *e = readdir(fds)) {
      if (e->d_name[0] == '.') continue;
      char target[512];
      ssize_t n = readlink((fd + "/" + e->d_name).c_str(), target, sizeof target - 1);
      std::string t(target, n > 0 ? static_cast<size_t>(n) : 0);
      // "anon_inode:[eventpoll]" becomes "eventpoll": the prefix is 11 characters long and the
      // brackets are cut off. A link that cannot be read leaves t empty and counts as "other".
      std::string kind = t == "/dev/null"              ? "/dev/null"
                         : t[0] == '/'                 ? "files"
                         : t.compare(0, 5, "pipe:") == 0 ? "pipe ends"
                         : t.compare(0, 7, "socket:") == 0 ? "sockets"
                         : t.compare(0, 11, "anon_inode:") == 0
                             ? t.substr(t.find_first_not_of("[", 11),
                                        t.find_last_not_of("]") - t.find_first_not_of("[", 11) + 1)
                             : "other";
      ++kinds[kind];
    }
    closedir(fds);
  }
  std::string text;
  for (const auto &k : kinds)
    text += (text.empty() ? "" : ", ") + std::to_string(k.second) + " " + k.first;
  return text;
}

// dir_ is set only once the directory and the pipe exist, so ok() is false after either fails.
Scratch::Scratch(const char *name) {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name +
                        ".XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    perror("mkdtemp");
    return;
  }
  int ends[2];
  // Close-on-exec keeps the write end out of the programs the benchmark starts. A daemon that
  // inherited it would hold the pipe open, and the watchdog would never see the end.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    perror("pipe");
    removeTree(pattern);
    return;
  }
  dir_ = pattern;
  watchdog_ = fork();
  if (watchdog_ == 0) {
    // Reads until the benchmark closes its end, by its own clean-up or by dying.
    close(ends[1]);
    setpgid(0, 0);  // out of the benchmark's group: a Ctrl-C of the run reaches it only this way
    char byte;
    while (read(ends[0], &byte, 1) > 0) {
    }
    cleanUpAfter(dir_);
    // _exit skips destructors and stdio buffers copied from the benchmark, which would otherwise
    // run or be written a second time.
    _exit(0);
  }
  close(ends[0]);
  pipe_ = ends[1];
}

// Closing the pipe wakes the watchdog, which finds the tree already gone and ends; it is then
// reaped, or killed after 10 seconds.
Scratch::~Scratch() {
  if (dir_.empty()) return;
  removeTree(dir_);
  if (pipe_ >= 0) close(pipe_);
  if (watchdog_ > 0) waitChild(watchdog_, 10);
}

}  // namespace qor::bench
