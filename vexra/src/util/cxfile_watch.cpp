// Watches of open files whose names may change under them. An inotify watch hears of every
// rename, removal or replacement within the very call that makes it; an io_uring poll of the
// inotify queue then shows the event in memory shared with the kernel, so that a record asks
// without a system call. Where io_uring cannot be set up, a look at the queue's length does.
#include <linux/io_uring.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "vexra/src/util/cxfile.h"

// The poll of one watch's inotify queue in a ring of its own.
struct CxWatchRing {
  int fd = -1;
  void *rings = MAP_FAILED;  // the submission and completion rings, one mapping
  std::size_t ringsSize = 0;
  io_uring_sqe *sqes = static_cast<io_uring_sqe *>(MAP_FAILED);
  std::size_t sqesSize = 0;
  unsigned *sqFlags = nullptr, *sqTail = nullptr, *sqMask = nullptr, *sqArray = nullptr;
  unsigned *cqHead = nullptr, *cqTail = nullptr;
};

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

// Reads every queued event: only that there were any matters.
void drain(int fd) {
  char events[CX_FILE_WATCH_READ_SIZE];
  while (read(fd, events, sizeof events) > 0) {
  }
}

void ringClose(CxWatchRing *&ring) {
  if (ring == nullptr) return;
  if (ring->sqes != MAP_FAILED) munmap(ring->sqes, ring->sqesSize);
  if (ring->rings != MAP_FAILED) munmap(ring->rings, ring->ringsSize);
  if (ring->fd >= 0) close(ring->fd);
  delete ring;
  ring = nullptr;
}

// A ring whose pending work the kernel flags in the shared memory (the flag is set by the call
// that queues the inotify event, whoever makes it), or NULL.
CxWatchRing *ringOpen() {
  auto *ring = new (std::nothrow) CxWatchRing;
  if (ring == nullptr) return nullptr;
  io_uring_params params{};
  params.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
  ring->fd = static_cast<int>(syscall(__NR_io_uring_setup, CX_FILE_WATCH_RING_ENTRIES, &params));
  if (ring->fd < 0 || (params.features & IORING_FEAT_SINGLE_MMAP) == 0) {
    ringClose(ring);
    return nullptr;
  }
  const std::size_t sqSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  const std::size_t cqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  ring->ringsSize = sqSize > cqSize ? sqSize : cqSize;
  ring->rings = mmap(nullptr, ring->ringsSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring->fd,
                     IORING_OFF_SQ_RING);
  ring->sqesSize = params.sq_entries * sizeof(io_uring_sqe);
  ring->sqes = static_cast<io_uring_sqe *>(mmap(nullptr, ring->sqesSize, PROT_READ | PROT_WRITE,
                                                MAP_SHARED | MAP_POPULATE, ring->fd, IORING_OFF_SQES));
  if (ring->rings == MAP_FAILED || ring->sqes == MAP_FAILED) {
    ringClose(ring);
    return nullptr;
  }
  char *base = static_cast<char *>(ring->rings);
  ring->sqFlags = reinterpret_cast<unsigned *>(base + params.sq_off.flags);
  ring->sqTail = reinterpret_cast<unsigned *>(base + params.sq_off.tail);
  ring->sqMask = reinterpret_cast<unsigned *>(base + params.sq_off.ring_mask);
  ring->sqArray = reinterpret_cast<unsigned *>(base + params.sq_off.array);
  ring->cqHead = reinterpret_cast<unsigned *>(base + params.cq_off.head);
  ring->cqTail = reinterpret_cast<unsigned *>(base + params.cq_off.tail);
  return ring;
}

// Asks for one completion when the inotify queue has something to read.
bool ringArm(CxWatchRing *ring, int inotifyFd) {
  const unsigned tail = *ring->sqTail;
  const unsigned index = tail & *ring->sqMask;
  io_uring_sqe &sqe = ring->sqes[index];
  std::memset(&sqe, 0, sizeof sqe);
  sqe.opcode = IORING_OP_POLL_ADD;
  sqe.fd = inotifyFd;
  sqe.poll32_events = POLLIN;
  ring->sqArray[index] = index;
  __atomic_store_n(ring->sqTail, tail + 1, __ATOMIC_RELEASE);
  return syscall(__NR_io_uring_enter, ring->fd, 1, 0, 0, nullptr, 0) == 1;
}

// Whether the poll has fired (its completion is queued, or the work that will queue it).
bool ringFired(const CxWatchRing *ring) {
  return (__atomic_load_n(ring->sqFlags, __ATOMIC_ACQUIRE) & IORING_SQ_TASKRUN) != 0 ||
         __atomic_load_n(ring->cqTail, __ATOMIC_ACQUIRE) != *ring->cqHead;
}

// Lets the kernel finish what is pending and takes every completion.
void ringReap(CxWatchRing *ring) {
  syscall(__NR_io_uring_enter, ring->fd, 0, 0, IORING_ENTER_GETEVENTS, nullptr, 0);
  __atomic_store_n(ring->cqHead, __atomic_load_n(ring->cqTail, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
}

void closeWatch(CxFileWatch *watch) {
  ringClose(watch->ring);
  if (watch->fd >= 0) close(watch->fd);
  watch->fd = -1;
  watch->wd = -1;
}

}  // namespace

CxStatus CxFileWatchStart(CxFileWatch *watch, const char *name) {
  if (watch == nullptr || name == nullptr) return cxStatusBadArgument();
  pthread_once(&g_atforkOnce, registerAtfork);
  const std::uint32_t forks = g_forks.load(std::memory_order_relaxed);
  // The ring and the queue of a watch made before a fork are the other process's too.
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
  if (watch->ring == nullptr) {
    watch->ring = ringOpen();
    if (watch->ring != nullptr && !ringArm(watch->ring, watch->fd)) ringClose(watch->ring);
  } else if (ringFired(watch->ring)) {
    // Fired for the file watched before: armed again for this one.
    ringReap(watch->ring);
    if (!ringArm(watch->ring, watch->fd)) ringClose(watch->ring);
  }
  return cxStatusOk();
}

int CxFileWatchChanged(CxFileWatch *watch) {
  if (watch == nullptr || watch->fd < 0 || watch->wd < 0) return -1;
  if (watch->forks != g_forks.load(std::memory_order_relaxed)) return -1;
  if (watch->ring != nullptr) {
    if (!ringFired(watch->ring)) return 0;
    ringReap(watch->ring);
    drain(watch->fd);
    if (!ringArm(watch->ring, watch->fd)) ringClose(watch->ring);
    return 1;
  }
  int queued = 0;
  if (ioctl(watch->fd, FIONREAD, &queued) != 0) return -1;
  if (queued == 0) return 0;
  drain(watch->fd);
  return 1;
}

void CxFileWatchStop(CxFileWatch *watch) {
  if (watch != nullptr) closeWatch(watch);
}
