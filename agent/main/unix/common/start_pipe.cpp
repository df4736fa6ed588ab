// The start-status pipe between the daemon and the command-line process that started it, and
// the start itself: a detached new session running the agent program again without arguments.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/main_limits.h"
#include "agent/main/service.h"
#include "agent/main/unix/common/agent_exec.h"
#include "agent/security/kpz_loader.h"

namespace {

using qor::files::UniqueFd;
using qor::sys::os;

// The header of a start-status message: code and text length, host byte order.
struct StartHeader {
  int32_t code;
  int32_t length;
};

bool g_notified = false;

int transfer(int fd, void *data, size_t size, bool reading) {
  char *p = static_cast<char *>(data);
  while (size > 0) {
    ssize_t n = reading ? os().read(fd, p, size) : os().write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int put_msg(int fd, int code, const char *text, int length) {
  StartHeader header = {code, length > 0 ? length : 0};
  if (transfer(fd, &header, sizeof header, false) != 0) return 1;
  if (header.length > 0 && transfer(fd, const_cast<char *>(text), static_cast<size_t>(length), false) != 0)
    return 1;
  return 0;
}

int get_msg(int fd, int *code) {
  StartHeader header;
  if (transfer(fd, &header, sizeof header, true) != 0) return 1;
  if (header.length < 0 || header.length > qor::agent::kStartMessageMax) {
    ZYL_ERROR(TRACE_START_STOP, "start-status message of %d bytes refused", header.length);
    return 1;
  }
  if (header.length > 0) {
    std::string text(static_cast<size_t>(header.length), '\0');
    if (transfer(fd, &text[0], text.size(), true) != 0) return 1;
    (void)qor::files::writeAll(1, text.data(), text.size());
  }
  *code = header.code;
  return 0;
}

void notifyFatherProc(int code) {
  if (g_notified) return;
  g_notified = true;
  put_msg(0, code, nullptr, 0);
  // Descriptor 0 now points at /dev/null, so nothing later takes it and hands it to children.
  os().close(0);
  int fd = os().open("/dev/null", O_RDWR);
  if (fd > 0) os().close(fd);
}

int startAsDaemon(void) {
  int fds[2];
  if (os().pipe(fds, O_CLOEXEC) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Couldn't create pipe. Errno:%d", errno);
    return AGENT_START_ERROR;
  }
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  char toolkitLib[kAgentDirSize];
  if (getKPZLibDir(kpzkitDir, toolkitLib, sizeof toolkitLib) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "Couldn't retrieve Kpzkit installation directory");
    return AGENT_START_ERROR;
  }
  // A daemon that holds the lock already: nothing to start.
  int running = isDaemonRunning();
  if (running != 0) return running == 1 ? AGENT_ALREADY_RUNNING : AGENT_START_ERROR;
  std::vector<std::string> environment = qor::agent::environmentWithLibraryPath(qor::agent::toolkitLibraryPath(toolkitLib));
  std::vector<char *> envp;
  for (std::string &e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::vector<std::string> candidates = qor::agent::programCandidates();
  if (candidates.empty()) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Execv failed. Errno:%d", ENOENT);
    return AGENT_START_ERROR;
  }
  std::string program = candidates[0];
  char *argv[] = {&program[0], nullptr};
  qor::sys::ProcessStart start;
  start.candidates = &candidates;
  start.argv = argv;
  start.envp = envp.data();
  start.in = writeEnd.get();
  start.detach = true;
  qor::sys::ProcessStarted started;
  if (os().startProcess(start, &started) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Couldn't fork. Errno:%d", errno);
    return AGENT_START_ERROR;
  }
  writeEnd.reset();
  if (started.execError != 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Execv failed. Errno:%d", started.execError);
    return AGENT_START_ERROR;
  }
  // A daemon that ends before it reports has failed to start.
  int code = AGENT_START_ERROR;
  int received;
  while (get_msg(readEnd.get(), &received) == 0) code = received;
  return code;
}
