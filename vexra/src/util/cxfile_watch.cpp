// Watches of open files whose names may change under them (inotify): the kernel queues an event
// within the very call that renames, removes or replaces the file, so a look at the queue's
// length tells as much as a look-up of the name, at a fraction of its cost.
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "vexra/src/util/cxfile.h"

namespace {

// What moves a name away from a file: a rename of the file, a change of its link count (a
// removal, or another file renamed over it) and its end. Writes are not watched: every record
// would queue one.
constexpr std::uint32_t kNameEvents = IN_MOVE_SELF | IN_ATTRIB | IN_DELETE_SELF;

// A child of fork shares its parent's watches; the one that reads an event takes it from the
// other. Each side therefore makes watches of its own after a fork.
std::atomic<std::uint32_t> g_forks{0};
void countFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }
pthread_once_t g_atforkOnce = PTHREAD_ONCE_INIT;
void registerAtfork() { pthread_atfork(nullptr, countFork, countFork); }

void closeWatch(CxFileWatch *watch) {
  if (watch->fd >= 0) close(watch->fd);
  watch->fd = -1;
  watch->wd = -1;
}

// Reads every queued event: only that there were any matters.
void drain(int fd) {
  char events[CX_FILE_WATCH_READ_SIZE];
  while (read(fd, events, sizeof events) > 0) {
  }
}

}  // namespace

CxStatus CxFileWatchStart(CxFileWatch *watch, const char *name) {
  if (watch == nullptr || name == nullptr) return cxStatusBadArgument();
  pthread_once(&g_atforkOnce, registerAtfork);
  const std::uint32_t forks = g_forks.load(std::memory_order_relaxed);
  if (watch->fd >= 0 && watch->forks != forks) closeWatch(watch);
  if (watch->fd < 0) {
    watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd < 0) return cxStatusErrno();
    watch->forks = forks;
  } else if (watch->wd >= 0) {
    // What was queued for the file watched before (its end included) is of no interest now.
    inotify_rm_watch(watch->fd, watch->wd);
    drain(watch->fd);
  }
  watch->wd = inotify_add_watch(watch->fd, name, kNameEvents | IN_DONT_FOLLOW);
  if (watch->wd < 0) {
    CxStatus status = cxStatusErrno();
    closeWatch(watch);
    return status;
  }
  return cxStatusOk();
}

int CxFileWatchChanged(CxFileWatch *watch) {
  if (watch == nullptr || watch->fd < 0 || watch->wd < 0) return -1;
  if (watch->forks != g_forks.load(std::memory_order_relaxed)) return -1;
  int queued = 0;
  if (ioctl(watch->fd, FIONREAD, &queued) != 0) return -1;
  if (queued == 0) return 0;
  drain(watch->fd);
  return 1;
}

void CxFileWatchStop(CxFileWatch *watch) {
  if (watch != nullptr) closeWatch(watch);
}
