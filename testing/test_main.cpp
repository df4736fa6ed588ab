// The main() of every test program: before any test runs, the process gets a fresh temporary root
// (exported as $QOR_SYSROOT, with HOME and TMPDIR below it, and made the working directory),
// removed again at exit.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "sysroot/sysroot.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {
std::string g_root;
}

const std::string &root() { return g_root; }

void makeDirs(const std::string &path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  ASSERT_FALSE(ec) << "create_directories " << path << ": " << ec.message();
}

std::string rootFile(const std::string &absolutePath) {
  // A relative name would land beside the root, where nothing removes it.
  EXPECT_EQ(absolutePath.compare(0, 1, "/"), 0) << "rootFile(\"" << absolutePath << "\")";
  std::string full = g_root + absolutePath;
  std::filesystem::path parent = std::filesystem::path(full).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  return full;
}

void writeFile(const std::string &path, const std::string &text) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.good()) << "open " << path;
  out << text;
  out.close();
  ASSERT_TRUE(out.good()) << "write " << path;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {
// Keys this process handed out; their sets are removed at exit, whatever the test left behind.
std::vector<key_t> g_ipcKeys;
}  // namespace

key_t uniqueIpcKey() {
  // Live test processes have distinct pids (pid_max is at most 2^22), so a key carrying the pid
  // cannot meet another live test's; a set that a killed process of a reused pid left behind is
  // stepped over. The 0x40000000 prefix keeps clear of the keys real programs of the system use.
  static int serial = 0;
  key_t key = -1;
  while (serial < 64) {
    key = static_cast<key_t>(0x40000000 | ((getpid() & 0x3FFFFF) << 6) | serial++);
    if (semget(key, 0, 0) < 0 && errno == ENOENT) {
      g_ipcKeys.push_back(key);
      return key;
    }
  }
  ADD_FAILURE() << "no free System V key left for pid " << getpid();
  return key;
}

int freeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

}  // namespace qor::test

namespace {

void removeIpcSets() {
  for (key_t key : qor::test::g_ipcKeys) {
    int id = semget(key, 0, 0);
    if (id >= 0) semctl(id, 0, IPC_RMID);
  }
}

pid_t g_mainPid = 0;

void removeRoot() {
  if (getpid() != g_mainPid) return;  // a forked child that calls exit() leaves the test's things be
  removeIpcSets();
  if (!qor::test::g_root.empty() && getenv("QOR_KEEP_TEST_ROOT") == nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(qor::test::g_root, ec);
  }
}

// A memory file system smaller than this (a container's default is 64 MiB) would fill up under a
// parallel run of the suite, whose roots hold up to some tens of MiB each.
constexpr unsigned long long kMinMemoryFsFree = 4ULL << 30;

// Where the roots are made: $TMPDIR when set, else the memory file system when there is a large
// enough one, so that tests that write and sync many files do not wait on a disk that other work
// keeps busy.
std::string rootParent() {
  const char *tmp = getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') return tmp;
  struct stat st;
  struct statvfs fs;
  if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK | X_OK) == 0 &&
      statvfs("/dev/shm", &fs) == 0 &&
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= kMinMemoryFsFree)
    return "/dev/shm";
  return "/tmp";
}

}  // namespace

int main(int argc, char **argv) {
  if (!zyl_sysroot_enabled()) {
    // Every test would work on the real /etc, /var and /opt.
    fprintf(stderr,
            "this build ignores QOR_SYSROOT (option QOR_SYSROOT=OFF): its tests do not run\n");
    return 2;
  }
  std::string templ = rootParent() + "/qortest.XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    fprintf(stderr, "mkdtemp %s: %s\n", templ.c_str(), strerror(errno));
    return 2;
  }
  qor::test::g_root = templ;
  setenv(ZYL_SYSROOT_ENV, templ.c_str(), 1);
  std::string home = templ + "/home/tester";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  // Whatever the test and its children (stand-ins, scripts, openssl) make in the temporary
  // directory is inside the root too, and goes with it.
  std::string scratch = templ + "/tmpdir";
  std::filesystem::create_directories(scratch);
  setenv("TMPDIR", scratch.c_str(), 1);
  // Relative names (a handler's default file, a scratch file) land inside the root too.
  if (chdir(templ.c_str()) != 0) {
    fprintf(stderr, "chdir %s: %s\n", templ.c_str(), strerror(errno));
    return 2;
  }
  g_mainPid = getpid();
  atexit(removeRoot);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
