// A system table that passes every call on to another one: the base of the test variants. A test
// replaces single calls by overriding them, or refuses calls by kind through refused().
#pragma once

#include <errno.h>
#include <netdb.h>
#include <sys/mman.h>

#include "agent/common/utility/unix/system.h"

namespace qor::sys {

// The kinds of the calls that can fail, one per call of the table.
enum class Call {
  // The values start at 0 and run without gaps, since they index the counters and rules of
  // FaultSystem and the names in fault_system.cpp.
  Open,
  OpenAt,
  OpenTemporary,
  Read,
  Write,
  Seek,
  Close,
  Fsync,
  Dup,
  Fcntl,
  Fstat,
  Stat,
  Lstat,
  StatAt,
  Statvfs,
  Chmod,
  Fchmod,
  Fchown,
  Rename,
  RenameNoReplace,
  Unlink,
  UnlinkAt,
  Mkdir,
  Rmdir,
  Symlink,
  RealPath,
  ListDirectory,
  MapFile,
  UnmapFile,
  // Stands before the clock calls here, unlike in System. The name table follows this order, so
  // move an entry only in both places.
  WaitCondition,
  MonotonicNanos,
  WallNanos,
  LocalTime,
  MakeLocalTime,
  HostName,
  InterfaceIPv4Addresses,
  Resolve,
  NameInfo,
  RandomBytes,
  SetEnv,
  UnsetEnv,
  Socket,
  Connect,
  Bind,
  Listen,
  Accept,
  Send,
  Recv,
  Shutdown,
  SetSocketOption,
  GetSocketOption,
  SocketName,
  Poll,
  Pipe,
  SignalMask,
  SignalAction,
  SignalDescriptor,
  LockRecord,
  StartProcess,
  WaitProcess,
  SignalProcess,
  ReplaceImage,
  OpenLibrary,
  FindSymbol,
  CloseLibrary,
  // Not a kind but the number of kinds: it sizes the arrays of FaultSystem and must stay last.
  Count
};

// The name of a kind ("open", "fsync", ...), for test messages.
const char *callName(Call call);

// Each call that can fail first asks refused() with its kind and, if refused, returns the failure
// value of its contract without touching the base. A refused call therefore has no side effect and
// leaves its output arguments as they were. Otherwise arguments and result pass through unchanged,
// and errno stays as the base left it. Calls without a failure result skip the question and have
// no kind. A subclass that overrides a call should end in Forwarding's version, not in base(), if
// the call is still to be counted and refused.
class Forwarding : public System {
 public:
  // The default is the POSIX table, not the one in place. To stack on another variant, pass it
  // explicitly.
  explicit Forwarding(System &base = posix()) : base_(base) {}
  // Calls made through this go around the overrides and refused() of this object, so it neither
  // counts nor refuses them.
  System &base() { return base_; }

  // The default for mode exists only in System's declaration. Default arguments follow the static
  // type, so a call through a Forwarding or a subclass has to spell the mode out.
  int open(const char *path, int flags, mode_t mode) override {
    if (refused(Call::Open)) return -1;
    return base_.open(path, flags, mode);
  }
  // Descriptors are handed on untranslated, so dirFd must come from the same base.
  int openAt(int dirFd, const char *name, int flags, mode_t mode) override {
    if (refused(Call::OpenAt)) return -1;
    return base_.openAt(dirFd, name, flags, mode);
  }
  // On refusal the XXXXXX in the template is not filled in, so it names no file.
  int openTemporary(char *pathTemplate, int flags) override {
    if (refused(Call::OpenTemporary)) return -1;
    return base_.openTemporary(pathTemplate, flags);
  }
  // Refusal gives -1, never 0, which would read as end of file. Short reads are made by overriding
  // this and passing a smaller size, as FaultSystem does.
  ssize_t read(int fd, void *buffer, size_t size) override {
    if (refused(Call::Read)) return -1;
    return base_.read(fd, buffer, size);
  }
  ssize_t write(int fd, const void *data, size_t size) override {
    if (refused(Call::Write)) return -1;
    return base_.write(fd, data, size);
  }
  off_t seek(int fd, off_t offset, int whence) override {
    if (refused(Call::Seek)) return -1;
    return base_.seek(fd, offset, whence);
  }
  // A refused close does not reach the base, where the descriptor stays open.
  int close(int fd) override {
    if (refused(Call::Close)) return -1;
    return base_.close(fd);
  }
  // On refusal nothing has been synced by the base, so a test can check that the caller does not
  // report the data as durable.
  int fsync(int fd) override {
    if (refused(Call::Fsync)) return -1;
    return base_.fsync(fd);
  }
  int dup(int fd) override {
    if (refused(Call::Dup)) return -1;
    return base_.dup(fd);
  }
  // Carries only an int argument. Commands that need a struct flock go through lockRecord, which
  // has its own kind.
  int fcntl(int fd, int command, int argument) override {
    if (refused(Call::Fcntl)) return -1;
    return base_.fcntl(fd, command, argument);
  }
  // The word struct is needed in these signatures because inside the class the plain name stat
  // means the member function.
  int fstat(int fd, struct stat *info) override {
    if (refused(Call::Fstat)) return -1;
    return base_.fstat(fd, info);
  }
  int stat(const char *path, struct stat *info) override {
    if (refused(Call::Stat)) return -1;
    return base_.stat(path, info);
  }
  int lstat(const char *path, struct stat *info) override {
    if (refused(Call::Lstat)) return -1;
    return base_.lstat(path, info);
  }
  int statAt(int dirFd, const char *name, struct stat *info, int flags) override {
    if (refused(Call::StatAt)) return -1;
    return base_.statAt(dirFd, name, info, flags);
  }
  int statvfs(const char *path, struct statvfs *info) override {
    if (refused(Call::Statvfs)) return -1;
    return base_.statvfs(path, info);
  }
  int chmod(const char *path, mode_t mode) override {
    if (refused(Call::Chmod)) return -1;
    return base_.chmod(path, mode);
  }
  int fchmod(int fd, mode_t mode) override {
    if (refused(Call::Fchmod)) return -1;
    return base_.fchmod(fd, mode);
  }
  int fchown(int fd, uid_t owner, gid_t group) override {
    if (refused(Call::Fchown)) return -1;
    return base_.fchown(fd, owner, group);
  }
  // A refused rename leaves both names as they were, like a rename that failed as a whole.
  int rename(const char *from, const char *to) override {
    if (refused(Call::Rename)) return -1;
    return base_.rename(from, to);
  }
  // Has a kind of its own, so a rule for Call::Rename does not affect it. Refusing it with EEXIST
  // plays an existing target without creating one.
  int renameNoReplace(const char *from, const char *to) override {
    if (refused(Call::RenameNoReplace)) return -1;
    return base_.renameNoReplace(from, to);
  }
  int unlink(const char *path) override {
    if (refused(Call::Unlink)) return -1;
    return base_.unlink(path);
  }
  int unlinkAt(int dirFd, const char *name, int flags) override {
    if (refused(Call::UnlinkAt)) return -1;
    return base_.unlinkAt(dirFd, name, flags);
  }
  int mkdir(const char *path, mode_t mode) override {
    if (refused(Call::Mkdir)) return -1;
    return base_.mkdir(path, mode);
  }
  int rmdir(const char *path) override {
    if (refused(Call::Rmdir)) return -1;
    return base_.rmdir(path);
  }
  int symlink(const char *target, const char *path) override {
    if (refused(Call::Symlink)) return -1;
    return base_.symlink(target, path);
  }
  // Returns a pointer, so failure is NULL here, and resolved is left unwritten.
  char *realPath(const char *path, char *resolved) override {
    if (refused(Call::RealPath)) return nullptr;
    return base_.realPath(path, resolved);
  }
  // Nothing is appended on refusal; entries the caller already had in the vector remain.
  int listDirectory(int dirFd, std::vector<DirEntry> *entries) override {
    if (refused(Call::ListDirectory)) return -1;
    return base_.listDirectory(dirFd, entries);
  }
  void *mapFile(int fd, size_t length, off_t offset, bool writable) override {
    // mmap reports failure as MAP_FAILED, which is not NULL. Returning nullptr here would pass for
    // a successful mapping.
    if (refused(Call::MapFile)) return MAP_FAILED;
    return base_.mapFile(fd, length, offset, writable);
  }
  // After a refusal the region is still mapped.
  int unmapFile(void *address, size_t length) override {
    if (refused(Call::UnmapFile)) return -1;
    return base_.unmapFile(address, length);
  }
  // The clocks use -1 for unreadable, so a refusal looks like a clock that cannot be read.
  int64_t monotonicNanos() override {
    if (refused(Call::MonotonicNanos)) return -1;
    return base_.monotonicNanos();
  }
  int64_t wallNanos() override {
    if (refused(Call::WallNanos)) return -1;
    return base_.wallNanos();
  }
  // Returns nothing, so there is no failure to inject and no kind. A test that wants to avoid real
  // waiting overrides it.
  void sleepMillis(int64_t millis) override { base_.sleepMillis(millis); }
  // A cancelled thread unwinds through the waits without returning: no sanitizer guard bytes
  // may stay behind in their frames (see the POSIX table's waitCondition).
  __attribute__((no_sanitize_address)) int waitCondition(pthread_cond_t *condition,
                                                         pthread_mutex_t *mutex,
                                                         int64_t deadlineNanos) override {
    // The error number is the result here, as with pthread calls, so the errno set by refused() is
    // returned. An override that refuses without setting errno could return 0, which reads as
    // woken. The mutex stays held, since no wait began.
    if (refused(Call::WaitCondition)) return errno;
    return base_.waitCondition(condition, mutex, deadlineNanos);
  }
  int localTime(time_t when, struct tm *fields) override {
    if (refused(Call::LocalTime)) return -1;
    return base_.localTime(when, fields);
  }
  // A result of -1 is also the valid time one second before 1970-01-01 UTC, so the value alone
  // does not prove a refusal.
  time_t makeLocalTime(struct tm *fields) override {
    if (refused(Call::MakeLocalTime)) return -1;
    return base_.makeLocalTime(fields);
  }
  void reloadZone() override { base_.reloadZone(); }
  int hostName(char *buffer, size_t size) override {
    if (refused(Call::HostName)) return -1;
    return base_.hostName(buffer, size);
  }
  int interfaceIPv4Addresses(std::vector<std::string> *addresses) override {
    if (refused(Call::InterfaceIPv4Addresses)) return -1;
    return base_.interfaceIPv4Addresses(addresses);
  }
  int resolve(const char *host, const char *service, const struct addrinfo *hints,
              struct addrinfo **list) override {
    // EAI_SYSTEM tells the caller that the cause is in errno, which is where refused() put it. The
    // list is not set, so there is nothing to free.
    if (refused(Call::Resolve)) return EAI_SYSTEM;
    return base_.resolve(host, service, hints, list);
  }
  // The list goes back to the same base that made it in resolve().
  void freeResolved(struct addrinfo *list) override { base_.freeResolved(list); }
  int nameInfo(const struct sockaddr *address, socklen_t length, char *host, socklen_t hostSize,
               char *service, socklen_t serviceSize, int flags) override {
    if (refused(Call::NameInfo)) return -1;
    return base_.nameInfo(address, length, host, hostSize, service, serviceSize, flags);
  }
  // The identity queries have no failure result, so they have no kind and do not advance the
  // counters of FaultSystem.
  uid_t realUser() override { return base_.realUser(); }
  uid_t effectiveUser() override { return base_.effectiveUser(); }
  gid_t effectiveGroup() override { return base_.effectiveGroup(); }
  pid_t processId() override { return base_.processId(); }
  ssize_t randomBytes(void *buffer, size_t size) override {
    if (refused(Call::RandomBytes)) return -1;
    return base_.randomBytes(buffer, size);
  }
  int descriptorLimit() override { return base_.descriptorLimit(); }
  // NULL already means an unset variable, so there is no separate failure to inject. Only the
  // changing calls below can be refused.
  const char *getEnv(const char *name) override { return base_.getEnv(name); }
  int setEnv(const char *name, const char *value, bool overwrite) override {
    if (refused(Call::SetEnv)) return -1;
    return base_.setEnv(name, value, overwrite);
  }
  int unsetEnv(const char *name) override {
    if (refused(Call::UnsetEnv)) return -1;
    return base_.unsetEnv(name);
  }
  char **environment() override { return base_.environment(); }
  int socket(int domain, int type, int protocol) override {
    if (refused(Call::Socket)) return -1;
    return base_.socket(domain, type, protocol);
  }
  // A test can play an unreachable peer without a network: failNth(Call::Connect, 1, ECONNREFUSED)
  // on a FaultSystem makes the next connect return -1 with that errno.
  int connect(int fd, const struct sockaddr *address, socklen_t length) override {
    if (refused(Call::Connect)) return -1;
    return base_.connect(fd, address, length);
  }
  int bind(int fd, const struct sockaddr *address, socklen_t length) override {
    if (refused(Call::Bind)) return -1;
    return base_.bind(fd, address, length);
  }
  int listen(int fd, int backlog) override {
    if (refused(Call::Listen)) return -1;
    return base_.listen(fd, backlog);
  }
  // On refusal a pending connection is not taken from the base's queue, so a later accept can
  // still get it.
  int accept(int fd, struct sockaddr *address, socklen_t *length, int flags) override {
    if (refused(Call::Accept)) return -1;
    return base_.accept(fd, address, length, flags);
  }
  ssize_t send(int fd, const void *data, size_t size, int flags) override {
    if (refused(Call::Send)) return -1;
    return base_.send(fd, data, size, flags);
  }
  // A refusal is -1, distinct from 0, with which a stream socket reports that the peer has closed.
  ssize_t recv(int fd, void *buffer, size_t size, int flags) override {
    if (refused(Call::Recv)) return -1;
    return base_.recv(fd, buffer, size, flags);
  }
  int shutdown(int fd, int how) override {
    if (refused(Call::Shutdown)) return -1;
    return base_.shutdown(fd, how);
  }
  int setSocketOption(int fd, int level, int name, const void *value, socklen_t length) override {
    if (refused(Call::SetSocketOption)) return -1;
    return base_.setSocketOption(fd, level, name, value, length);
  }
  int getSocketOption(int fd, int level, int name, void *value, socklen_t *length) override {
    if (refused(Call::GetSocketOption)) return -1;
    return base_.getSocketOption(fd, level, name, value, length);
  }
  int socketName(int fd, struct sockaddr *address, socklen_t *length) override {
    if (refused(Call::SocketName)) return -1;
    return base_.socketName(fd, address, length);
  }
  // Refusal gives -1, not the 0 of a timeout, and the revents fields keep their old values, so the
  // caller must check the result before reading them.
  int poll(struct pollfd *fds, nfds_t count, int timeoutMillis) override {
    if (refused(Call::Poll)) return -1;
    return base_.poll(fds, count, timeoutMillis);
  }
  // On refusal neither element of fds is written, so the caller has no descriptors to close.
  int pipe(int fds[2], int flags) override {
    if (refused(Call::Pipe)) return -1;
    return base_.pipe(fds, flags);
  }
  int signalMask(int how, const sigset_t *set, sigset_t *old) override {
    if (refused(Call::SignalMask)) return -1;
    return base_.signalMask(how, set, old);
  }
  int signalAction(int signal, const struct sigaction *action, struct sigaction *old) override {
    if (refused(Call::SignalAction)) return -1;
    return base_.signalAction(signal, action, old);
  }
  int signalDescriptor(const sigset_t *set, int flags) override {
    if (refused(Call::SignalDescriptor)) return -1;
    return base_.signalDescriptor(set, flags);
  }
  // Answers 0 or 1 and has no kind; a test that needs a terminal overrides it.
  int isTerminal(int fd) override { return base_.isTerminal(fd); }
  int lockRecord(int fd, int command, struct flock *lock) override {
    if (refused(Call::LockRecord)) return -1;
    return base_.lockRecord(fd, command, lock);
  }
  // Refusing plays the case that no child could be made, and started stays untouched. A child
  // whose program could not be executed is a different case: an override has to return 0 and set
  // execError.
  int startProcess(const ProcessStart &start, ProcessStarted *started) override {
    if (refused(Call::StartProcess)) return -1;
    return base_.startProcess(start, started);
  }
  // A refused wait reaps nothing, so the child still has to be waited for.
  pid_t waitProcess(pid_t pid, int *status, int options) override {
    if (refused(Call::WaitProcess)) return -1;
    return base_.waitProcess(pid, status, options);
  }
  int signalProcess(pid_t pid, int signal) override {
    if (refused(Call::SignalProcess)) return -1;
    return base_.signalProcess(pid, signal);
  }
  // On success the base does not return, so the question to refused() has to come first.
  int replaceImage(const char *path, char *const argv[], char *const envp[]) override {
    if (refused(Call::ReplaceImage)) return -1;
    return base_.replaceImage(path, argv, envp);
  }
  void *openLibrary(const char *path, int flags) override {
    if (refused(Call::OpenLibrary)) return nullptr;
    return base_.openLibrary(path, flags);
  }
  // NULL is the failure value, as for openLibrary; the library handle must come from the same
  // base.
  void *findSymbol(void *library, const char *name) override {
    if (refused(Call::FindSymbol)) return nullptr;
    return base_.findSymbol(library, name);
  }
  int closeLibrary(void *library) override {
    if (refused(Call::CloseLibrary)) return -1;
    return base_.closeLibrary(library);
  }
  const char *libraryError() override { return base_.libraryError(); }

 protected:
  // Protected and not virtual, like System's: a variant is destroyed as its own type, never
  // through a Forwarding pointer. A further subclass that is used as an object needs a public
  // destructor, which the implicit one is.
  ~Forwarding() = default;
  // Whether the call is refused; a refusing override sets errno first. The base refuses none.
  virtual bool refused(Call call) {
    (void)call;
    return false;
  }

 private:
  // Not owned. The base must outlive this object, and being a reference it cannot be exchanged
  // after construction.
  System &base_;
};

}  // namespace qor::sys
