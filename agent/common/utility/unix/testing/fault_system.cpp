// The fault-injecting system table of the tests.
#include "agent/common/utility/unix/testing/fault_system.h"

#include <unistd.h>

namespace qor::sys {

namespace {

// Indexed by the numeric value of Call, so the names must stand in the order of the enum in
// forwarding.h, not in the order of the System class. A new kind goes into both lists at the same
// position.
const char *const kCallNames[] = {
    "open",
    "openAt",
    "openTemporary",
    "read",
    "write",
    "seek",
    "close",
    "fsync",
    "dup",
    "fcntl",
    "fstat",
    "stat",
    "lstat",
    "statAt",
    "statvfs",
    "chmod",
    "fchmod",
    "fchown",
    "rename",
    "renameNoReplace",
    "unlink",
    "unlinkAt",
    "mkdir",
    "rmdir",
    "symlink",
    "realPath",
    "listDirectory",
    "mapFile",
    "unmapFile",
    "waitCondition",
    "monotonicNanos",
    "wallNanos",
    "localTime",
    "makeLocalTime",
    "hostName",
    "interfaceIPv4Addresses",
    "resolve",
    "nameInfo",
    "randomBytes",
    "setEnv",
    "unsetEnv",
    "socket",
    "connect",
    "bind",
    "listen",
    "accept",
    "send",
    "recv",
    "shutdown",
    "setSocketOption",
    "getSocketOption",
    "socketName",
    "poll",
    "pipe",
    "signalMask",
    "signalAction",
    "signalDescriptor",
    "lockRecord",
    "startProcess",
    "waitProcess",
    "signalProcess",
    "replaceImage",
    "openLibrary",
    "findSymbol",
    "closeLibrary",
};
// Compares only the lengths. Two swapped names still compile and would make test messages report
// the wrong call.
static_assert(sizeof kCallNames / sizeof kCallNames[0] == static_cast<size_t>(Call::Count),
              "one name per call kind");

size_t index(Call call) { return static_cast<size_t>(call); }

}  // namespace

// Call::Count and anything above it yield "?", so the table is not read past its end.
const char *callName(Call call) { return call < Call::Count ? kCallNames[index(call)] : "?"; }

// Turns the relative n into an absolute count: after 4 calls of the kind, n = 2 stores 6, so call
// 5 passes, call 6 fails and call 7 passes again. Each kind holds one rule, and a later failNth or
// failFrom for it replaces the earlier one.
void FaultSystem::failNth(Call call, int n, int error) {
  std::lock_guard<std::mutex> guard(lock_);
  rules_[index(call)] = Rule{counts_[index(call)] + n, false, error};
}

void FaultSystem::failFrom(Call call, int n, int error) {
  std::lock_guard<std::mutex> guard(lock_);
  rules_[index(call)] = Rule{counts_[index(call)] + n, true, error};
}

// Kept apart from the rules by kind, so both can be set at once. The position is again absolute,
// in anyCount_.
void FaultSystem::failNthOfAny(int n, int error) {
  std::lock_guard<std::mutex> guard(lock_);
  anyRule_ = Rule{anyCount_ + n, false, error};
}

void FaultSystem::limitTransfers(size_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  transferLimit_ = bytes;
}

// n is relative to the syncs already seen: after 2 of them, n = 1 stores 3. An empty crash
// function selects the default in fsync().
void FaultSystem::crashAtSync(int n, std::function<void()> crash) {
  std::lock_guard<std::mutex> guard(lock_);
  crashAt_ = syncs_ + n;
  crash_ = std::move(crash);
}

int FaultSystem::count(Call call) const {
  std::lock_guard<std::mutex> guard(lock_);
  return counts_[index(call)];
}

bool FaultSystem::anyRefused() const {
  std::lock_guard<std::mutex> guard(lock_);
  return refusedAny_;
}

// Counts and rules are cleared together because a rule holds an absolute count. With the counts
// alone at zero, a rule waiting for call 6 would need six more calls.
void FaultSystem::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  counts_ = {};
  rules_ = {};
  anyCount_ = 0;
  anyRule_ = Rule{};
  transferLimit_ = 0;
  crashAt_ = syncs_ = 0;
  crash_ = nullptr;
  crashed_ = refusedAny_ = false;
}

bool FaultSystem::refused(Call call) {
  std::lock_guard<std::mutex> guard(lock_);
  // Both counters advance before any rule is looked at, even after a crash, so the next call is
  // number 1 and refused calls are counted too.
  int n = ++counts_[index(call)];
  int any = ++anyCount_;
  int error = 0;
  const Rule &rule = rules_[index(call)];
  // A crash outranks the rules, and the rule of the kind outranks the one for any kind. If both
  // match the same call, the error of the kind's rule is used and the position of the other has
  // passed.
  if (crashed_)
    error = EIO;
  else if (rule.first != 0 && (n == rule.first || (rule.onward && n > rule.first)))
    error = rule.error;
  else if (anyRule_.first != 0 && any == anyRule_.first)
    error = anyRule_.error;
  // Zero means no refusal, so a rule set with error number 0 lets its call through.
  if (error == 0) return false;
  refusedAny_ = true;
  errno = error;
  return true;
}

// With a limit of 4, a size of 10 becomes 4 and a size of 3 stays 3. The lock is released on
// return, before the Forwarding call takes it again in refused(); std::mutex is not recursive.
size_t FaultSystem::limited(size_t size) const {
  std::lock_guard<std::mutex> guard(lock_);
  return transferLimit_ != 0 && size > transferLimit_ ? transferLimit_ : size;
}

// Only the size is cut here; Forwarding::read does the counting and refusing, once per call. With
// a limit of 4, a caller wanting 10 bytes has to loop and gets at most 4, 4 and 2.
ssize_t FaultSystem::read(int fd, void *buffer, size_t size) {
  return Forwarding::read(fd, buffer, limited(size));
}

ssize_t FaultSystem::write(int fd, const void *data, size_t size) {
  return Forwarding::write(fd, data, limited(size));
}

ssize_t FaultSystem::send(int fd, const void *data, size_t size, int flags) {
  return Forwarding::send(fd, data, limited(size), flags);
}

ssize_t FaultSystem::recv(int fd, void *buffer, size_t size, int flags) {
  return Forwarding::recv(fd, buffer, limited(size), flags);
}

// Syncs are counted here, ahead of refused(), because the crash has to happen before the base
// syncs anything.
int FaultSystem::fsync(int fd) {
  std::function<void()> crash;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++syncs_;
    if (crashAt_ != 0 && syncs_ == crashAt_ && !crashed_) {
      crashed_ = true;
      // Copied so that it can run after the lock is released: a crash function that calls back
      // into this table would otherwise deadlock. _exit skips exit handlers and the flushing of
      // stdio buffers.
      crash = crash_ ? crash_ : [] { _exit(kCrashExitCode); };
    }
  }
  if (crash) crash();
  // If the crash function returns, crashed_ is already set, so refused() fails this very sync with
  // EIO and the base never sees it.
  return Forwarding::fsync(fd);
}

}  // namespace qor::sys
