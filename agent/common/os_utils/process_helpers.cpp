// Small process helpers: stop and probe a process, read its arguments, sweep descriptors, and
// gather seed bytes for the agent id.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

// Signals and probes other processes, reads their argument text, closes inherited descriptors and
// fills a seed buffer. The functions stand alone and share no state; system access goes through
// the system layer or the platform helpers. Failures come back as return codes, and the two
// functions that allocate run inside a guard that is given -1 as its failure result.
int zyl_stop_process(pid_t pid) {
  if (os().signalProcess(pid, SIGTERM) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_stop_process: failure while stopping the process - errno: %d",
              errno);
    return -1;
  }
  return 0;
}

int zyl_check_process(pid_t pid) {
  // Signal 0 delivers nothing and only checks the target. A refusal such as EPERM still proves
  // that the process exists, so ESRCH alone gives -1.
  if (os().signalProcess(pid, 0) == 0) return 0;
  int err = errno;
  ZYL_ERROR(TRACE_SYSTEM, "zyl_check_process: failure while executing kill() - errno: %d", err);
  return err == ESRCH ? -1 : 0;
}

int zyl_get_process_cmdline(pid_t pid, char *buffer, int32_t size) {
  return qor::guarded(-1, [&]() -> int {
    if (buffer == nullptr || size <= 0) return -1;
    std::string args;
    int rc = qor::platform::processArgs(pid, &args, ZYL_PSARGS_CHARS);
    // Saved at once, because the calls made for the message may change errno.
    int error = errno;
    if (rc == -1)
      ZYL_ERROR(TRACE_SYSTEM, "zyl_get_process_cmdline: failure opening file %s - errno: %d",
                qor::platform::processArgsPath(pid).c_str(), error);
    if (rc == -2)
      ZYL_ERROR(TRACE_SYSTEM, "zyl_get_process_cmdline: failure reading data from psfile");
    if (rc != 0) return -1;
    int32_t length = static_cast<int32_t>(args.size());
    // Text that does not fit is refused, not cut: "sleep 30" has 8 characters and needs a size of
    // 9 for the NUL.
    if (length >= size) return -1;
    memcpy(buffer, args.c_str(), static_cast<size_t>(length) + 1);
    return length;
  });
}

int close_open_descriptors(void) {
  return qor::guarded(-1, [&]() -> int {
    qor::files::UniqueFd dir(os().open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return -1;
    std::vector<qor::sys::DirEntry> entries;
    int rc = os().listDirectory(dir.get(), &entries) == 0 ? 0 : -1;
    // The names were collected beforehand, so closing descriptors does not disturb the listing.
    for (const qor::sys::DirEntry &entry : entries) {
      if (entry.name[0] == '.') continue;
      int fd = atoi(entry.name.c_str());
      // Standard input stays open, and the directory's own descriptor is left to its owner, which
      // closes it on return.
      if (fd > 0 && fd != dir.get()) os().close(fd);
    }
    return rc;
  });
}

int fillRandomData(unsigned char buffer[ZYL_SEED_SIZE]) {
  int64_t now = os().wallNanos();
  int32_t seconds = static_cast<int32_t>(now / 1000000000);
  // Nanoseconds within the second, cut to microseconds: 5000123456 gives 5 seconds and 123
  // microseconds.
  int32_t micros = static_cast<int32_t>(now % 1000000000 / 1000);
  memcpy(buffer, &seconds, 4);
  memcpy(buffer + 4, &micros, 4);
  return os().hostName(reinterpret_cast<char *>(buffer + 8), ZYL_SEED_HOST_SIZE);
}
