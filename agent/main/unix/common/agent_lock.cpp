// The daemon's single-instance lock: a whole-file write lock on ".agentpid.dat" in the agent data
// directory, held for the daemon's life by keeping its one descriptor open.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/service.h"

namespace {

using qor::sys::os;

constexpr mode_t kLockFileMode = 0644;

// The daemon's lock descriptor; any close of the file in this process would drop the lock, so
// the daemon opens the file only this once.
qor::files::UniqueFd g_lock;

std::string lockPath() { return std::string(baseDataDir) + "/.agentpid.dat"; }

struct flock lockRecordOf(int type, off_t offset, int whence, off_t length) {
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = static_cast<short>(type);
  lock.l_start = offset;
  lock.l_whence = static_cast<short>(whence);
  lock.l_len = length;
  return lock;
}

int openLockFile() {
  return os().open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
}

}  // namespace

namespace qor::agent {

// Takes the daemon's lock: 0, 12 when another process holds it, 2 on another failure (logged).
int takeDaemonLock() {
  qor::files::UniqueFd fd(openLockFile());
  if (!fd.valid()) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Couldn't open agentpid.dat. Errno:%d", errno);
    return AGENT_START_ERROR;
  }
  if (lock_reg(fd.get(), F_SETLK, F_WRLCK, 0, SEEK_SET, 0) != 0) {
    int error = errno;
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Couldn't get a write lock on agentpid.dat");
    return error == EAGAIN || error == EACCES ? AGENT_ALREADY_RUNNING : AGENT_START_ERROR;
  }
  g_lock.reset(fd.release());
  return 0;
}

void releaseDaemonLock() { g_lock.reset(); }

}  // namespace qor::agent

int lock_reg(int fd, int command, int type, off_t offset, int whence, off_t length) {
  struct flock lock = lockRecordOf(type, offset, whence, length);
  return os().lockRecord(fd, command, &lock);
}

pid_t lock_test(int fd, int type, off_t offset, int whence, off_t length) {
  struct flock lock = lockRecordOf(type, offset, whence, length);
  if (os().lockRecord(fd, F_GETLK, &lock) != 0) return -1;
  return lock.l_type == F_UNLCK ? 0 : lock.l_pid;
}

int isDaemonRunning(void) {
  // The daemon itself: opening and closing the file here would drop its own lock.
  if (g_lock.valid()) return 1;
  qor::files::UniqueFd fd(openLockFile());
  if (!fd.valid()) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Couldn't open agentpid.dat. Errno:%d", errno);
    return 2;
  }
  pid_t holder = lock_test(fd.get(), F_WRLCK, 0, SEEK_SET, 0);
  if (holder < 0) {
    ZYL_ERROR(TRACE_START_STOP,
              "ERROR - Unknown error checking if agentpid.dat was lockable. Ret code:%d, Errno:%d",
              static_cast<int>(holder), errno);
    return 2;
  }
  return holder == 0 ? 0 : 1;
}
