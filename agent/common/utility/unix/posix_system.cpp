// The POSIX implementation of the system layer: each call is the system's own, retried where a
// signal interrupted it before anything happened.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "agent/common/utility/unix/posix_process.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/unix/system_limits.h"

// environment() hands out this array itself, not a copy. setenv and unsetenv may move or change
// it, so a pointer kept across setEnv or unsetEnv can go stale.
extern char **environ;

namespace qor::sys {

namespace {

// Calls again while the call was interrupted by a signal before it did anything.
template <class Call>
auto retried(Call call) {
  for (;;) {
    auto rc = call();
    // errno is looked at only after -1, since a successful call leaves an old value in it. This
    // fits only calls that report failure as -1 with errno, not those that return an error number,
    // such as the pthread functions.
    if (rc != -1 || errno != EINTR) return rc;
  }
}

class Posix final : public System {
 public:
  // Being constexpr, it lets g_posix be initialised at compile time. A member that needs code to
  // run at start-up would take that away.
  constexpr Posix() = default;
  int open(const char *path, int flags, mode_t mode) override {
    return retried([&] { return ::open(path, flags, mode); });
  }
  int openAt(int dirFd, const char *name, int flags, mode_t mode) override {
    return retried([&] { return ::openat(dirFd, name, flags, mode); });
  }
  // The template must be writable and end in "XXXXXX": mkostemp puts the name it chose into those
  // six characters and creates the file with mode 0600.
  int openTemporary(char *pathTemplate, int flags) override {
    return ::mkostemp(pathTemplate, flags);
  }
  // The count may be less than size, and 0 is the end of the file; qor::files::readFull is the
  // call that goes on until all is read.
  ssize_t read(int fd, void *buffer, size_t size) override {
    return retried([&] { return ::read(fd, buffer, size); });
  }
  ssize_t write(int fd, const void *data, size_t size) override {
    return retried([&] { return ::write(fd, data, size); });
  }
  off_t seek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  // Not retried: after EINTR the descriptor is closed already here.
  int close(int fd) override { return ::close(fd); }
  int fsync(int fd) override {
    return retried([&] { return ::fsync(fd); });
  }
  int dup(int fd) override { return ::dup(fd); }
  // Takes only commands with an int argument or none; record locks, which need a pointer, go
  // through lockRecord.
  int fcntl(int fd, int command, int argument) override {
    return retried([&] { return ::fcntl(fd, command, argument); });
  }
  int fstat(int fd, struct stat *info) override { return ::fstat(fd, info); }
  int stat(const char *path, struct stat *info) override { return ::stat(path, info); }
  int lstat(const char *path, struct stat *info) override { return ::lstat(path, info); }
  int statAt(int dirFd, const char *name, struct stat *info, int flags) override {
    return ::fstatat(dirFd, name, info, flags);
  }
  int statvfs(const char *path, struct statvfs *info) override {
    return retried([&] { return ::statvfs(path, info); });
  }
  int chmod(const char *path, mode_t mode) override { return ::chmod(path, mode); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int rename(const char *from, const char *to) override { return ::rename(from, to); }
  int renameNoReplace(const char *from, const char *to) override {
    int rc = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    // An existing target gives EEXIST and returns here at once. Only EINVAL and ENOSYS, the
    // answers of a file system or kernel without the flag, lead on to the link.
    if (rc == 0 || (errno != EINVAL && errno != ENOSYS)) return rc;
    // File systems without the exclusive rename: a hard link fails just the same for an existing
    // target.
    rc = ::link(from, to);
    // The old name goes only once the new one exists, so the file has a name at every moment; for
    // a short time it has both.
    if (rc == 0) ::unlink(from);
    return rc;
  }
  int unlink(const char *path) override { return ::unlink(path); }
  int unlinkAt(int dirFd, const char *name, int flags) override {
    return ::unlinkat(dirFd, name, flags);
  }
  int mkdir(const char *path, mode_t mode) override { return ::mkdir(path, mode); }
  int rmdir(const char *path) override { return ::rmdir(path); }
  int symlink(const char *target, const char *path) override { return ::symlink(target, path); }
  char *realPath(const char *path, char *resolved) override { return ::realpath(path, resolved); }
  int listDirectory(int dirFd, std::vector<DirEntry> *entries) override;
  // The mapping is shared, so writes through it reach the file, and a writable one needs a
  // descriptor open for reading and writing. Failure is MAP_FAILED, not a null pointer.
  void *mapFile(int fd, size_t length, off_t offset, bool writable) override {
    return ::mmap(nullptr, length, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, offset);
  }
  int unmapFile(void *address, size_t length) override { return ::munmap(address, length); }

  int64_t monotonicNanos() override { return clockNanos(CLOCK_MONOTONIC); }
  int64_t wallNanos() override { return clockNanos(CLOCK_REALTIME); }
  void sleepMillis(int64_t millis) override;
  int waitCondition(pthread_cond_t *condition, pthread_mutex_t *mutex,
                    int64_t deadlineNanos) override;
  // Fills the caller's own struct, so threads do not share a result as they would with localtime.
  int localTime(time_t when, struct tm *fields) override {
    return ::localtime_r(&when, fields) != nullptr ? 0 : -1;
  }
  // mktime also normalises the fields in place, and its failure value -1 is at the same time the
  // valid moment one second before the epoch.
  time_t makeLocalTime(struct tm *fields) override { return ::mktime(fields); }
  void reloadZone() override { ::tzset(); }

  int hostName(char *buffer, size_t size) override {
    if (::gethostname(buffer, size) != 0) return -1;
    // A name that was cut short may come without a terminator. The test of size keeps size - 1
    // from wrapping round when the buffer is empty.
    if (size > 0) buffer[size - 1] = '\0';
    return 0;
  }
  int interfaceIPv4Addresses(std::vector<std::string> *addresses) override;
  // The result is getaddrinfo's own EAI_ code, not -1 with errno; errno counts only for
  // EAI_SYSTEM. A list obtained here is given back through freeResolved.
  int resolve(const char *host, const char *service, const struct addrinfo *hints,
              struct addrinfo **list) override {
    return ::getaddrinfo(host, service, hints, list);
  }
  void freeResolved(struct addrinfo *list) override { ::freeaddrinfo(list); }
  int nameInfo(const struct sockaddr *address, socklen_t length, char *host, socklen_t hostSize,
               char *service, socklen_t serviceSize, int flags) override {
    return ::getnameinfo(address, length, host, hostSize, service, serviceSize, flags);
  }
  uid_t realUser() override { return ::getuid(); }
  uid_t effectiveUser() override { return ::geteuid(); }
  gid_t effectiveGroup() override { return ::getegid(); }
  pid_t processId() override { return ::getpid(); }
  // A large request may be filled only in part, so callers compare the count with the size they
  // asked for, as random15 does.
  ssize_t randomBytes(void *buffer, size_t size) override {
    return retried([&] { return ::getrandom(buffer, size, 0); });
  }
  int descriptorLimit() override;
  const char *getEnv(const char *name) override { return ::getenv(name); }
  int setEnv(const char *name, const char *value, bool overwrite) override {
    return ::setenv(name, value, overwrite ? 1 : 0);
  }
  int unsetEnv(const char *name) override { return ::unsetenv(name); }
  char **environment() override { return environ; }

  int socket(int domain, int type, int protocol) override {
    return ::socket(domain, type, protocol);
  }
  // Not retried: an interrupted connect goes on in the background.
  int connect(int fd, const struct sockaddr *address, socklen_t length) override {
    return ::connect(fd, address, length);
  }
  int bind(int fd, const struct sockaddr *address, socklen_t length) override {
    return ::bind(fd, address, length);
  }
  int listen(int fd, int backlog) override { return ::listen(fd, backlog); }
  // The flags take effect as the descriptor is made, so with SOCK_CLOEXEC no child started by
  // another thread at that moment can inherit it.
  int accept(int fd, struct sockaddr *address, socklen_t *length, int flags) override {
    return retried([&] { return ::accept4(fd, address, length, flags); });
  }
  ssize_t send(int fd, const void *data, size_t size, int flags) override {
    return retried([&] { return ::send(fd, data, size, flags); });
  }
  ssize_t recv(int fd, void *buffer, size_t size, int flags) override {
    return retried([&] { return ::recv(fd, buffer, size, flags); });
  }
  int shutdown(int fd, int how) override { return ::shutdown(fd, how); }
  int setSocketOption(int fd, int level, int name, const void *value, socklen_t length) override {
    return ::setsockopt(fd, level, name, value, length);
  }
  int getSocketOption(int fd, int level, int name, void *value, socklen_t *length) override {
    return ::getsockopt(fd, level, name, value, length);
  }
  int socketName(int fd, struct sockaddr *address, socklen_t *length) override {
    return ::getsockname(fd, address, length);
  }
  // Not retried: the caller's deadline decides whether to wait again.
  int poll(struct pollfd *fds, nfds_t count, int timeoutMillis) override {
    return ::poll(fds, count, timeoutMillis);
  }
  int pipe(int fds[2], int flags) override { return ::pipe2(fds, flags); }

  // pthread_sigmask returns its error number and leaves errno alone; this turns it into the -1
  // with errno of the other calls. Only the calling thread's mask changes.
  int signalMask(int how, const sigset_t *set, sigset_t *old) override {
    int rc = ::pthread_sigmask(how, set, old);
    if (rc == 0) return 0;
    errno = rc;
    return -1;
  }
  int signalAction(int signal, const struct sigaction *action, struct sigaction *old) override {
    return ::sigaction(signal, action, old);
  }
  // The -1 asks for a new descriptor. The signals in the set must be blocked as well, or they are
  // still delivered the usual way instead of waiting to be read.
  int signalDescriptor(const sigset_t *set, int flags) override {
    return ::signalfd(-1, set, flags);
  }
  int isTerminal(int fd) override { return ::isatty(fd); }
  int lockRecord(int fd, int command, struct flock *lock) override {
    // A waiting lock interrupted by a signal is asked again; the others never wait.
    return retried([&] { return ::fcntl(fd, command, lock); });
  }

  int startProcess(const ProcessStart &start, ProcessStarted *started) override {
    return posix_process::start(start, started);
  }
  // Not retried: an interrupted wait returns -1 with EINTR to the caller. With WNOHANG, 0 means
  // that the child has not ended yet.
  pid_t waitProcess(pid_t pid, int *status, int options) override {
    return ::waitpid(pid, status, options);
  }
  int signalProcess(pid_t pid, int signal) override { return ::kill(pid, signal); }
  // Returns only on failure. The path is used as given, without a search through PATH.
  int replaceImage(const char *path, char *const argv[], char *const envp[]) override {
    return ::execve(path, argv, envp);
  }

  void *openLibrary(const char *path, int flags) override { return ::dlopen(path, flags); }
  void *findSymbol(void *library, const char *name) override { return ::dlsym(library, name); }
  int closeLibrary(void *library) override { return ::dlclose(library); }
  // Reading the message clears it: a second call without a new failure in between gives NULL.
  const char *libraryError() override { return ::dlerror(); }

 private:
  // 2 s and 5 ns give 2000000005. The seconds are widened before the multiplication so that it is
  // done in 64 bits; -1 stands for a clock that cannot be read.
  static int64_t clockNanos(clockid_t clock) {
    struct timespec now;
    if (::clock_gettime(clock, &now) != 0) return -1;
    return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
  }
};

// The duplicate shares its read position with dirFd. Without the rewind, a second listing of the
// same descriptor would begin where the first one ended and find nothing.
int Posix::listDirectory(int dirFd, std::vector<DirEntry> *entries) {
  // The stream takes a descriptor of its own, so that closing it leaves the caller's open.
  int own = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return -1;
  DIR *opened = ::fdopendir(own);
  // Until fdopendir succeeds the duplicate belongs to this function and is closed here; afterwards
  // closedir closes it.
  if (opened == nullptr) {
    int error = errno;
    ::close(own);
    errno = error;
    return -1;
  }
  // Closed also when an entry finds no memory.
  std::unique_ptr<DIR, int (*)(DIR *)> dir(opened, ::closedir);
  ::rewinddir(dir.get());
  for (;;) {
    // readdir returns NULL both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because adding an entry may have changed it.
    errno = 0;
    struct dirent *entry = ::readdir(dir.get());
    if (entry == nullptr) {
      // Kept over the close, which may set errno itself. After an error the entries read so far
      // stay in the vector.
      int error = errno;
      dir.reset();
      errno = error;
      return error != 0 ? -1 : 0;
    }
    // Some file systems do not report the type; d_type is then DT_UNKNOWN and only a stat can
    // tell.
    entries->push_back(DirEntry{entry->d_name, entry->d_type});
  }
}

// A thread cancelled in this wait unwinds through this frame without returning; the address
// sanitizer would leave the deadline's guard bytes marked and then fault the caller's clean-up
// on them, so the frame keeps no guard bytes.
__attribute__((no_sanitize_address)) int Posix::waitCondition(pthread_cond_t *condition,
                                                              pthread_mutex_t *mutex,
                                                              int64_t deadlineNanos) {
  // A negative deadline waits without limit. Both waits return the pthread error number, ETIMEDOUT
  // when the time is over, rather than -1 with errno.
  if (deadlineNanos < 0) return ::pthread_cond_wait(condition, mutex);
  // 2500000000 becomes 2 s and 500000000 ns. As the deadline is not negative here, the remainder
  // stays in the range that pthread_cond_timedwait accepts. The condition must use the monotonic
  // clock, as initMonotonicCond sets it.
  struct timespec deadline = {static_cast<time_t>(deadlineNanos / kNanosPerSecond),
                              static_cast<long>(deadlineNanos % kNanosPerSecond)};
  return ::pthread_cond_timedwait(condition, mutex, &deadline);
}

void Posix::sleepMillis(int64_t millis) {
  if (millis <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns.
  struct timespec rest = {static_cast<time_t>(millis / kMillisPerSecond),
                          static_cast<long>(millis % kMillisPerSecond) * kNanosPerMilli};
  // An interrupted nanosleep writes the time still left into rest, so the next round sleeps only
  // that and signals do not lengthen the total.
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

int Posix::interfaceIPv4Addresses(std::vector<std::string> *addresses) {
  struct ifaddrs *list = nullptr;
  if (::getifaddrs(&list) != 0) return -1;
  for (struct ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface without an address has a null ifa_addr, which must be tested before the family
    // is read. An interface with several addresses has an entry for each; loopback is not left
    // out.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto *address = reinterpret_cast<const struct sockaddr_in *>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
      addresses->push_back(text);
  }
  ::freeifaddrs(list);
  return 0;
}

int Posix::descriptorLimit() {
  rlimit limit;
  // A failed query, no limit and a limit above the cap all give the cap. The result therefore fits
  // an int and bounds the loop that closes descriptors one by one in a child.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(kDescriptorLimitCap))
    return kDescriptorLimitCap;
  return static_cast<int>(limit.rlim_cur);
}

// Both are initialised before any code runs, so static initialisers elsewhere may use the table.
Posix g_posix;

}  // namespace

// Gives the real system even while a ScopedSystem has another one in place.
System &posix() { return g_posix; }

namespace detail {
// Atomic because a ScopedSystem may swap the table while other threads read it.
std::atomic<System *> g_current{&g_posix};
}  // namespace detail

// The exchange takes the old table and sets the new one in one step. Only the reference is kept,
// so system must outlive this scope.
ScopedSystem::ScopedSystem(System &system)
    : previous_(detail::g_current.exchange(&system, std::memory_order_acq_rel)) {}

// Scopes must end in the reverse order of their start. If A starts before B but ends first, B's
// end puts A's table back after A is gone.
ScopedSystem::~ScopedSystem() { detail::g_current.store(previous_, std::memory_order_release); }

}  // namespace qor::sys
