// The scratch directory of the fuzz targets and its removal however the run ends.
#include "testing/fuzz_scratch.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qor::test {

namespace {

constexpr char kPrefix[] = "qorfuzz.";
char g_dir[4096];

// Removes a tree without following links; failures only leave less behind.
void removeTree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  if (DIR *dir = opendir(path.c_str())) {
    while (dirent *e = readdir(dir))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        removeTree(path + "/" + e->d_name);
    closedir(dir);
  }
  rmdir(path.c_str());
}

void removeScratch() {
  if (g_dir[0] != '\0') removeTree(g_dir);
  g_dir[0] = '\0';
}

void onFatalSignal(int sig) {
  removeScratch();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The directories of earlier runs that died without removing theirs (named by their pid).
void removeOrphans(const std::string &tmp) {
  DIR *dir = opendir(tmp.c_str());
  if (dir == nullptr) return;
  while (dirent *e = readdir(dir)) {
    if (strncmp(e->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    pid_t pid = static_cast<pid_t>(atol(e->d_name + sizeof kPrefix - 1));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) removeTree(tmp + "/" + e->d_name);
  }
  closedir(dir);
}

// libFuzzer and the sanitizers own the fatal signals where they are linked in: a run they end
// leaves its directory to the next run (or to the runner, which points TMPDIR at a directory
// of its own). The plain replay build removes it itself.
extern "C" int LLVMFuzzerRunDriver(int *, char ***, int (*)(const unsigned char *, size_t))
    __attribute__((weak));
extern "C" void __asan_init() __attribute__((weak));

}  // namespace

const std::string &fuzzScratchDir() {
  static const std::string dir = [] {
    const char *tmp = getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    removeOrphans(base);
    std::string path = base + "/" + kPrefix + std::to_string(getpid());
    if (path.size() >= sizeof g_dir || (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) abort();
    memcpy(g_dir, path.c_str(), path.size() + 1);
    atexit(removeScratch);
    if (LLVMFuzzerRunDriver == nullptr && __asan_init == nullptr)
      for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, onFatalSignal);
    return path;
  }();
  return dir;
}

}  // namespace qor::test
