// The agent id: node bytes from the host's first address (or random), host bytes from its name and
// the time of day in milliseconds; and the expansion of a configured id.
#include "agent/install/lib/agent_id.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/system.h"
#include "agent/install/lib/install_limits.h"

using qor::sys::os;

using namespace qor::install;

namespace {

// Makes a 64-bit id by mixing address bytes, host-name bytes and a millisecond clock, all obtained
// through the os() layer. createID drives the work: getNodeID supplies four node bytes, falling
// back to createRandomID, hostBytesOfName or a private generator supplies four host bytes, and
// composeAgentID packs them with the time stamp. decodeAgentID sits on top and calls createID
// whenever it meets the placeholder in a configured text. Nothing is cached between calls, so a
// repeated call reads the clock afresh.
int hostName(char *buffer, size_t size) {
  memset(buffer, 0, size);
  int rc = os().hostName(buffer, size);
  buffer[size - 1] = '\0';
  return rc;
}

// A clock reading below zero counts as zero, which keeps both fields non-negative. For example,
// 1234567890 ns becomes 1 s and 234567 us.
void timeOfDay(struct timeval *now) {
  int64_t nanos = os().wallNanos();
  if (nanos < 0) nanos = 0;
  now->tv_sec = static_cast<time_t>(nanos / 1000000000);
  now->tv_usec = static_cast<suseconds_t>(nanos % 1000000000 / 1000);
}

}  // namespace

namespace qor::install {

zyl_int64 composeAgentID(const unsigned char node[4], const unsigned char host[4],
                         uint32_t stamp) {
  // Bits 0 to 15 hold node[0] and node[1] unchanged; bits 16 to 31 hold the other two node bytes,
  // each XORed with a host byte.
  uint64_t id = static_cast<uint64_t>(node[0]) | static_cast<uint64_t>(node[1]) << 8 |
                static_cast<uint64_t>(node[2] ^ host[0]) << 16 |
                static_cast<uint64_t>(node[3] ^ host[1]) << 24;
  uint64_t time = stamp;
  // The remaining two host bytes touch only the low 16 bits of the stamp, which change fastest.
  time ^= static_cast<uint64_t>(host[2]) | static_cast<uint64_t>(host[3]) << 8;
  id |= time << 32;
  id &= ~(uint64_t{1} << 63);
  id |= uint64_t{1} << 62;
  return static_cast<zyl_int64>(id);
}

// Sums wrap at 256. "abcdefgh" has two groups, so host[0] is 'a' + 'e' = 97 + 101 = 198; a name
// shorter than four characters gives four zeros.
void hostBytesOfName(const char *name, unsigned char host[4]) {
  size_t groups = strlen(name) / 4;
  for (int k = 0; k < 4; ++k) {
    unsigned sum = 0;
    for (size_t j = 0; j < groups; ++j) sum += static_cast<unsigned char>(name[k + 4 * j]);
    host[k] = static_cast<unsigned char>(sum);
  }
}

}  // namespace qor::install

void createRandomID(unsigned char out[4]) {
  unsigned char seed[ZYL_SEED_SIZE];
  memset(seed, 0, sizeof seed);
  fillRandomData(seed);
  memset(out, 0, 4);
  // XOR folds the whole seed into four bytes, so each seed byte has a say in the result.
  for (size_t i = 0; i < sizeof seed; ++i) out[i % 4] ^= seed[i];
}

void getNodeID(unsigned char out[4]) {
  ZYL_TRACE_MAX(TRACE_INSTALL, "getNodeID: entry");
  bool found = false;
  char host[kNodeHostNameSize];
  if (hostName(host, sizeof host) != 0) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "Unable to getting hostname - go on");
  } else {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    int rc = os().resolve(host, nullptr, &hints, &list);
    if (rc != 0 || list == nullptr) {
      int error = errno;
      ZYL_TRACE_MIN(TRACE_INSTALL, "Unable to getting address info: %s (%d) - errno %d  - go on",
                    gai_strerror(rc), rc, error);
    } else {
      char text[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
      if (os().nameInfo(list->ai_addr, list->ai_addrlen, text, sizeof text, service, sizeof service,
                        NI_NUMERICHOST | NI_NUMERICSERV) == 0)
        ZYL_TRACE_MIN(TRACE_INSTALL, "The address is [%s]:%s with %s protocol ...", text, service,
                      list->ai_family == AF_INET6 ? "IPv6" : "IPv4");
      // Only the first address in the list is used; a family other than these two leaves found
      // false and leads to the random bytes.
      if (list->ai_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(list->ai_addr);
        memcpy(out, &in->sin_addr.s_addr, 4);  // network order: a, b, c, d
        found = true;
      } else if (list->ai_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(list->ai_addr);
        const unsigned char *x = in6->sin6_addr.s6_addr;
        // The 16 address bytes are folded into four by adding every fourth one, modulo 256.
        // 2001:db8::1 gives 32, 1, 13 and 0xb8 + 1 = 185.
        for (int i = 0; i < 4; ++i)
          out[i] = static_cast<unsigned char>(x[i] + x[i + 4] + x[i + 8] + x[i + 12]);
        found = true;
      }
      os().freeResolved(list);
    }
  }
  if (!found) {
    ZYL_TRACE_MIN(TRACE_INSTALL,
                  "For some reason we couldn't get the host id. Get a random id now");
    createRandomID(out);
  }
  ZYL_TRACE_MAX(TRACE_INSTALL, "getNodeID: exit");
}

zyl_int64 createID(int mode) {
  if (mode == kNoIdMode) return 0;
  unsigned char node[4];
  getNodeID(node);
  ZYL_TRACE_MIN(TRACE_INSTALL, "Node id retrieved=%d.%d.%d.%d", int{node[0]}, int{node[1]},
                int{node[2]}, int{node[3]});
  struct timeval now;
  timeOfDay(&now);
  // The product is formed in 64 bits and then cut to 32, so the stamp starts over about every 49.7
  // days.
  uint32_t stamp = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                         static_cast<uint64_t>(now.tv_usec) / 1000u);
  unsigned char host[4] = {0, 0, 0, 0};
  char name[kIdHostNameSize];
  if (hostName(name, sizeof name) == 0) {
    hostBytesOfName(name, host);
  } else {
    // A generator of its own, so that the process's generator is left alone.
    unsigned seed = static_cast<unsigned>(now.tv_sec) | static_cast<unsigned>(now.tv_usec);
    int skip = rand_r(&seed) & 0xff;
    for (int i = 0; i < skip; ++i) rand_r(&seed);
    for (unsigned char &b : host) b = static_cast<unsigned char>(rand_r(&seed) & 0xff);
  }
  return composeAgentID(node, host, stamp);
}

// Returns 1 only when the whole text was expanded and fits. On 0 the destination may hold the part
// expanded so far, so callers must go by the return value.
int decodeAgentID(const char *text, char *destination, size_t size, int mode) {
  ZYL_TRACE_MAX(TRACE_CORE, "decodeAgentID()");
  if (destination == nullptr || size == 0) return 0;
  memset(destination, 0, size);
  if (text == nullptr) return 0;
  static const char kPlaceholder[] = "AGENT_ID";
  const size_t placeholderLength = sizeof kPlaceholder - 1;
  size_t used = 0;
  auto put = [&](const char *piece, size_t length) {
    // One byte is kept for the terminator: a 64-byte destination takes at most 63 characters, and
    // a piece that does not fit is not copied at all.
    if (used + length + 1 > size) return false;
    memcpy(destination + used, piece, length);
    used += length;
    destination[used] = '\0';
    return true;
  };
  for (const char *p = text; *p != '\0';) {
    if (p[0] == '%') {
      if (p[1] == '%') {
        if (!put("%", 1)) return 0;
        p += 2;
      } else if (strncmp(p + 1, kPlaceholder, placeholderLength) == 0) {
        char id[32];
        // Each placeholder asks for a new id. Whatever follows it is copied on as plain text, so
        // "%AGENT_ID-x" ends in "-x".
        zylInt64toA(id, createID(mode));
        if (!put(id, strlen(id))) return 0;
        p += 1 + placeholderLength;
      } else {
        // A lone '%', also at the very end of the text, is an error; a literal one has to be
        // written "%%".
        ZYL_ERROR(TRACE_CORE, "invalid agentid value error: %s", p + 1);
        return 0;
      }
    } else if (p[0] == '<' && strncmp(p + 1, kPlaceholder, placeholderLength) == 0 &&
               p[1 + placeholderLength] == '>') {
      ZYL_ERROR(TRACE_CORE, "invalid agentid value error: %s", p + 1);
      return 0;
    } else {
      if (!put(p, 1)) return 0;
      ++p;
    }
  }
  return 1;
}
