// The agent's one system layer: every operating-system service the agent uses (files, directories,
// clock and sleep, host queries, sockets, child processes, shared libraries) behind one table that
// tests can replace.
//
// Use: qor::sys::os() is the table in place, the POSIX one unless a test installed another.
//   int fd = qor::sys::os().open(path, O_RDONLY | O_CLOEXEC);
//   ssize_t n = qor::sys::os().read(fd, buffer, sizeof buffer);
//   int64_t now = qor::sys::os().monotonicNanos();
// Every call has the contract of the POSIX call it is named after (noted where it differs): -1
// (or NULL) with errno set on failure, so a variant fails a call by setting errno and returning
// -1. Prefer the helpers above the table where one fits: qor::files::UniqueFd, readFull, writeAll,
// DurableWriter and replaceWholeFile (fd_util.h), the file and directory helpers (zyl_files.h),
// qor::platform (platform.h).
//
// Variants for tests (agent/common/utility/unix/testing/system_variants.h): an in-memory file
// system with crash simulation, short reads and writes, the n-th call of a kind failing, and
// single calls replaced by subclassing qor::sys::Forwarding. Install one for a scope with
// qor::sys::ScopedSystem; install before starting threads that use it.
//
// Only this layer's POSIX implementation (posix_system.cpp) calls the system; the forked child of
// startProcess runs inside it, so nothing of a replaced table runs between fork and exec.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <string>
#include <vector>

namespace qor::sys {

// One entry of a directory listing: its name and its type (DT_REG, DT_DIR, DT_LNK, ...;
// DT_UNKNOWN when the file system does not tell, then ask statAt).
struct DirEntry {
  std::string name;
  unsigned char type;
};

// A child to start: the program paths tried in order until one executes, its argument vector and
// environment (both NULL-terminated, ready for execve), where its descriptors 0, 1 and 2 come from,
// its working directory (NULL: unchanged) and whether it runs detached: in a new session, as a
// grandchild that nobody has to reap. The child keeps no other descriptor and has no signal
// blocked.
struct ProcessStart {
  static constexpr int kNull = -1;     // /dev/null (the descriptor closed when that cannot open)
  static constexpr int kInherit = -2;  // for 0 only: the process's own, /dev/null when it has none
  const std::vector<std::string> *candidates = nullptr;
  char *const *argv = nullptr;
  char *const *envp = nullptr;
  int in = kInherit;
  int out = kNull;
  int err = kNull;
  const char *workingDir = nullptr;
  bool detach = false;
};

// What startProcess did: the child's pid, the error number of the failed execution (0 when it
// executed; the child then ended by SIGKILL and still has to be reaped unless detached), and the
// error number of opening /dev/null (0 when it opened).
struct ProcessStarted {
  pid_t pid = -1;
  int execError = 0;
  int nullError = 0;
};

class System {
 public:
  // Files. openTemporary is mkostemp: template "<path>XXXXXX" gets its name filled in.
  virtual int open(const char *path, int flags, mode_t mode = 0) = 0;
  virtual int openAt(int dirFd, const char *name, int flags, mode_t mode = 0) = 0;
  virtual int openTemporary(char *pathTemplate, int flags) = 0;
  virtual ssize_t read(int fd, void *buffer, size_t size) = 0;
  virtual ssize_t write(int fd, const void *data, size_t size) = 0;
  virtual off_t seek(int fd, off_t offset, int whence) = 0;
  virtual int close(int fd) = 0;
  virtual int fsync(int fd) = 0;
  virtual int dup(int fd) = 0;
  virtual int fcntl(int fd, int command, int argument = 0) = 0;
  virtual int fstat(int fd, struct stat *info) = 0;
  virtual int stat(const char *path, struct stat *info) = 0;
  virtual int lstat(const char *path, struct stat *info) = 0;
  virtual int statAt(int dirFd, const char *name, struct stat *info, int flags) = 0;
  virtual int statvfs(const char *path, struct statvfs *info) = 0;
  virtual int chmod(const char *path, mode_t mode) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int rename(const char *from, const char *to) = 0;
  // rename that fails with EEXIST when the target exists (a hard link where the file system has
  // no exclusive rename).
  virtual int renameNoReplace(const char *from, const char *to) = 0;
  virtual int unlink(const char *path) = 0;
  virtual int unlinkAt(int dirFd, const char *name, int flags) = 0;
  virtual int mkdir(const char *path, mode_t mode) = 0;
  virtual int rmdir(const char *path) = 0;
  virtual int symlink(const char *target, const char *path) = 0;
  // realpath into a buffer of PATH_MAX bytes.
  virtual char *realPath(const char *path, char *resolved) = 0;
  // Every entry of the open directory ("." and ".." included), appended to entries; the
  // descriptor stays open and is left at the directory's end.
  virtual int listDirectory(int dirFd, std::vector<DirEntry> *entries) = 0;
  // mmap of a whole file region (MAP_SHARED); MAP_FAILED with errno on failure.
  virtual void *mapFile(int fd, size_t length, off_t offset, bool writable) = 0;
  virtual int unmapFile(void *address, size_t length) = 0;

  // Clock and sleep. Nanoseconds of the monotonic counter (never turned back) and of the wall
  // clock since 1970-01-01 UTC, -1 when unreadable; sleepMillis returns early on no signal.
  virtual int64_t monotonicNanos() = 0;
  virtual int64_t wallNanos() = 0;
  virtual void sleepMillis(int64_t millis) = 0;
  // A wait on a condition made with qor::platform::initMonotonicCond, holding mutex: until woken
  // or until monotonicNanos() reaches deadlineNanos (-1: no time limit). 0, ETIMEDOUT or another
  // error number (returned, as pthread does, not in errno). A cancellation point.
  virtual int waitCondition(pthread_cond_t *condition, pthread_mutex_t *mutex,
                            int64_t deadlineNanos) = 0;
  // localtime_r (0, or -1), mktime, and tzset (re-reads the zone).
  virtual int localTime(time_t when, struct tm *fields) = 0;
  virtual time_t makeLocalTime(struct tm *fields) = 0;
  virtual void reloadZone() = 0;

  // Host and process queries.
  virtual int hostName(char *buffer, size_t size) = 0;  // terminated even when cut
  // The IPv4 addresses of the interfaces in dotted form, in the system's order; 0, or -1.
  virtual int interfaceIPv4Addresses(std::vector<std::string> *addresses) = 0;
  // getaddrinfo, freeaddrinfo, getnameinfo: the EAI_ codes, not errno.
  virtual int resolve(const char *host, const char *service, const struct addrinfo *hints,
                      struct addrinfo **list) = 0;
  virtual void freeResolved(struct addrinfo *list) = 0;
  virtual int nameInfo(const struct sockaddr *address, socklen_t length, char *host,
                       socklen_t hostSize, char *service, socklen_t serviceSize, int flags) = 0;
  // The user who started the process (getuid), whatever its effective user.
  virtual uid_t realUser() = 0;
  virtual uid_t effectiveUser() = 0;
  virtual gid_t effectiveGroup() = 0;
  virtual pid_t processId() = 0;
  // Bytes from the system's random source; the count, or -1.
  virtual ssize_t randomBytes(void *buffer, size_t size) = 0;
  // The highest descriptor count the process may have (a cap where unlimited).
  virtual int descriptorLimit() = 0;
  virtual const char *getEnv(const char *name) = 0;
  virtual int setEnv(const char *name, const char *value, bool overwrite) = 0;
  virtual int unsetEnv(const char *name) = 0;
  // The process's environment as "name=value" texts, NULL-terminated (environ).
  virtual char **environment() = 0;

  // Sockets and pipes. accept is accept4; poll's timeout is in milliseconds (-1: none).
  virtual int socket(int domain, int type, int protocol) = 0;
  virtual int connect(int fd, const struct sockaddr *address, socklen_t length) = 0;
  virtual int bind(int fd, const struct sockaddr *address, socklen_t length) = 0;
  virtual int listen(int fd, int backlog) = 0;
  virtual int accept(int fd, struct sockaddr *address, socklen_t *length, int flags) = 0;
  virtual ssize_t send(int fd, const void *data, size_t size, int flags) = 0;
  virtual ssize_t recv(int fd, void *buffer, size_t size, int flags) = 0;
  virtual int shutdown(int fd, int how) = 0;
  virtual int setSocketOption(int fd, int level, int name, const void *value, socklen_t length) = 0;
  virtual int getSocketOption(int fd, int level, int name, void *value, socklen_t *length) = 0;
  virtual int socketName(int fd, struct sockaddr *address, socklen_t *length) = 0;
  virtual int poll(struct pollfd *fds, nfds_t count, int timeoutMillis) = 0;
  virtual int pipe(int fds[2], int flags) = 0;

  // Signals and terminals. signalMask is pthread_sigmask for the calling thread, signalAction
  // sigaction, signalDescriptor signalfd (a new descriptor taking the set's signals, which the
  // caller keeps blocked), isTerminal isatty (1 or 0).
  virtual int signalMask(int how, const sigset_t *set, sigset_t *old) = 0;
  virtual int signalAction(int signal, const struct sigaction *action, struct sigaction *old) = 0;
  virtual int signalDescriptor(const sigset_t *set, int flags) = 0;
  virtual int isTerminal(int fd) = 0;
  // A record lock (fcntl F_SETLK, F_SETLKW or F_GETLK with the lock record).
  virtual int lockRecord(int fd, int command, struct flock *lock) = 0;

  // Child processes. startProcess: 0 with *started filled in (see ProcessStarted), or -1 with
  // errno when no child could be made. waitProcess is waitpid, signalProcess kill.
  virtual int startProcess(const ProcessStart &start, ProcessStarted *started) = 0;
  virtual pid_t waitProcess(pid_t pid, int *status, int options) = 0;
  virtual int signalProcess(pid_t pid, int signal) = 0;
  // execve: this process becomes the program (no PATH search); returns only on failure.
  virtual int replaceImage(const char *path, char *const argv[], char *const envp[]) = 0;

  // Shared libraries: dlopen, dlsym, dlclose; libraryError is dlerror (NULL: no error since the
  // last call).
  virtual void *openLibrary(const char *path, int flags) = 0;
  virtual void *findSymbol(void *library, const char *name) = 0;
  virtual int closeLibrary(void *library) = 0;
  virtual const char *libraryError() = 0;

 protected:
  // Tables are never destroyed through this type; the POSIX one is never destroyed at all, so
  // that code running at exit still reaches it.
  ~System() = default;
};

// The POSIX implementation: the table of every process that installed no other.
System &posix();

namespace detail {
extern std::atomic<System *> g_current;
}  // namespace detail

// The table in place.
inline System &os() { return *detail::g_current.load(std::memory_order_acquire); }

// Installs a table for the scope and puts the previous one back at its end.
class ScopedSystem {
 public:
  explicit ScopedSystem(System &system);
  ~ScopedSystem();
  ScopedSystem(const ScopedSystem &) = delete;
  ScopedSystem &operator=(const ScopedSystem &) = delete;

 private:
  System *previous_;
};

}  // namespace qor::sys
