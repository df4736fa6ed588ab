// Small process helpers: stop and probe a process, read its arguments, sweep descriptors, and
// gather seed bytes for the agent id.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/platform.h"

int zyl_stop_process(pid_t pid) {
  if (kill(pid, SIGTERM) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_stop_process: failure while stopping the process - errno: %d",
              errno);
    return -1;
  }
  return 0;
}

int zyl_check_process(pid_t pid) {
  if (kill(pid, 0) == 0) return 0;
  int err = errno;
  ZYL_ERROR(TRACE_SYSTEM, "zyl_check_process: failure while executing kill() - errno: %d", err);
  return err == ESRCH ? -1 : 0;
}

int zyl_get_process_cmdline(pid_t pid, char *buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return -1;
  std::string args;
  int rc = qor::platform::processArgs(pid, &args, ZYL_PSARGS_CHARS);
  int error = errno;
  if (rc == -1)
    ZYL_ERROR(TRACE_SYSTEM, "zyl_get_process_cmdline: failure opening file %s - errno: %d",
              qor::platform::processArgsPath(pid).c_str(), error);
  if (rc == -2) ZYL_ERROR(TRACE_SYSTEM, "zyl_get_process_cmdline: failure reading data from psfile");
  if (rc != 0) return -1;
  int32_t length = static_cast<int32_t>(args.size());
  if (length >= size) return -1;
  memcpy(buffer, args.c_str(), static_cast<size_t>(length) + 1);
  return length;
}

int close_open_descriptors(void) {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int own = dirfd(dir);
  int rc = 0;
  for (;;) {
    errno = 0;
    dirent *entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) rc = -1;
      break;
    }
    if (entry->d_name[0] == '.') continue;
    int fd = atoi(entry->d_name);
    if (fd > 0 && fd != own) close(fd);
  }
  closedir(dir);
  return rc;
}

int fillRandomData(unsigned char buffer[ZYL_SEED_SIZE]) {
  timeval now;
  gettimeofday(&now, nullptr);
  int32_t seconds = static_cast<int32_t>(now.tv_sec);
  int32_t micros = static_cast<int32_t>(now.tv_usec);
  memcpy(buffer, &seconds, 4);
  memcpy(buffer + 4, &micros, 4);
  return gethostname(reinterpret_cast<char *>(buffer + 8), ZYL_SEED_HOST_SIZE);
}
