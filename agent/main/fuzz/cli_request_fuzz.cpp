// Reads arbitrary bytes as a command-channel request, as the daemon does from a connection, and
// checks what it accepts: an id and an argument count in range, every argument ended in its slot.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agent/main/unix/common/cli_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The client's bytes are all there (or the connection has ended) before the daemon reads.
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = write(fds[1], data + sent, size - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);
  CliRequest request;
  memset(&request, 0xA5, sizeof request);
  int rc = readWithTimeOut(fds[0], &request, -1, 1, nullptr);
  if (size < sizeof request && rc == CHANNEL_OK) abort();
  if (rc == CHANNEL_OK && checkCliRequest(&request) == 0) {
    if (request.serviceId < 0 || request.serviceId >= kAgentCommandCount) abort();
    if (request.parm_num < 0 || request.parm_num > kCliParmSlots) abort();
    for (auto &slot : request.parms)
      if (strnlen(slot, kCliParmSize) >= static_cast<size_t>(kCliParmSize)) abort();
  }
  // The same bytes as an answer.
  int32_t answer = 0;
  int answerRc = readInt(fds[0], &answer);
  (void)answerRc;
  close(fds[0]);
  close(fds[1]);
  return 0;
}
