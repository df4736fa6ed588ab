// Process services that differ between the platform the agent was made for and this one.
#include "agent/common/os_utils/process_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

namespace process_platform {

namespace {

// Closes descriptor ranges for a forked child, finds the bound for doing so one by one, and reads
// a process's arguments from the proc file system. The range helper tries the kernel's range close
// first and falls back to a loop. That loop needs the descriptor limit as its bound, which the
// caller works out before the fork.
void closeRange(unsigned first, unsigned last, int maxFallback) {
  if (first > last) return;
  if (close_range(first, last, 0) == 0) return;
  // An open-ended range has the largest unsigned value as its last number, so the loop must stop
  // at maxFallback.
  unsigned end =
      last < static_cast<unsigned>(maxFallback) ? last : static_cast<unsigned>(maxFallback);
  for (unsigned fd = first; fd <= end; ++fd) close(static_cast<int>(fd));
}

}  // namespace

void closeDescriptorsFrom(int from, int keep, int maxFallback) {
  if (keep >= from) {
    // The range is split around keep: from 3 with keep 7 closes 3 to 6, then 8 upward.
    closeRange(static_cast<unsigned>(from), static_cast<unsigned>(keep) - 1, maxFallback);
    closeRange(static_cast<unsigned>(keep) + 1, ~0U, maxFallback);
  } else {
    closeRange(static_cast<unsigned>(from), ~0U, maxFallback);
  }
}

int descriptorLimit() {
  rlimit limit;
  // An unlimited or very large limit is capped, which bounds the fallback loop.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > 1048576)
    return 1048576;
  return static_cast<int>(limit.rlim_cur);
}

// The process file system here keeps the arguments NUL-separated in /proc/<pid>/cmdline.
bool processArgs(pid_t pid, char *text, size_t limit, bool *openFailed, char *path,
                 size_t pathSize) {
  snprintf(path, pathSize, "/proc/%d/cmdline", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  *openFailed = fd < 0;
  if (fd < 0) return false;
  size_t used = 0;
  while (used < limit) {
    ssize_t n = read(fd, text + used, limit - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  while (used > 0 && text[used - 1] == '\0') --used;
  // Trailing NULs are gone by now, so only separators become blanks: "sleep", NUL, "30", NUL ends
  // as "sleep 30".
  for (size_t i = 0; i < used; ++i)
    if (text[i] == '\0') text[i] = ' ';
  // used can equal limit here, so text must have room for limit + 1 bytes.
  text[used] = '\0';
  return true;
}

}  // namespace process_platform
