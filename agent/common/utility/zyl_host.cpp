// Host name, the fixed default directories and random numbers below a bound.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/utility_limits.h"
#include "agent/common/utility/zyl_files.h"
#include "sysroot/sysroot.h"

using qor::sys::os;

namespace {

// Clears the buffer and copies at most size - 1 characters of text.
void copyCleared(char *buffer, int size, const char *text) {
  // size must be at least 1, which the callers check first. Zeroing everything beforehand supplies
  // the terminator that strncpy omits when it cuts the text: with size 4, "abcdef" becomes "abc".
  memset(buffer, 0, static_cast<size_t>(size));
  strncpy(buffer, text, static_cast<size_t>(size) - 1);
}

}  // namespace

int is_ip_ok(char *destination, int size, const char *address) {
  if (destination == nullptr || size <= 0 || address == nullptr) return -1;
  // The prefix is compared without its terminator, so an address that begins with it is refused
  // and the buffer stays untouched.
  if (strncmp(address, kLoopbackPrefix, sizeof kLoopbackPrefix - 1) == 0) return -1;
  copyCleared(destination, size, address);
  return 0;
}

int zyl_get_hostname(char *buffer, int size) {
  return qor::guarded(-1, [&]() -> int {
    if (buffer == nullptr || size <= 0) return -1;
    buffer[0] = '\0';
    int rc = os().hostName(buffer, static_cast<size_t>(size));
    // errno is saved here because the address lookup may change it before the message is written.
    int error = errno;
    // An empty host name is replaced by the first interface address that is_ip_ok accepts. If none
    // is accepted, the call still returns 0 with an empty buffer, so callers must expect that.
    if (rc == 0 && buffer[0] == '\0') {
      std::vector<std::string> addresses;
      if (os().interfaceIPv4Addresses(&addresses) == 0) {
        for (const std::string &address : addresses)
          if (is_ip_ok(buffer, size, address.c_str()) == 0) return 0;
      }
    }
    if (rc == 0) return 0;
    ZYL_ERROR(TRACE_SYSTEM, "ERROR calling gethostname(), errno %d", error);
    return -1;
  });
}

// Returns 0 even when the buffer is unusable and nothing was written.
int getConfDir(char *buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  copyCleared(buffer, size, qor::sysrootPath(kConfDir).c_str());
  return 0;
}

int defaultTempDir(char *buffer, int size) {
  return qor::guarded(-1, [&]() -> int {
    if (buffer == nullptr || size <= 0) return -1;
    std::string path = qor::sysrootPath(kDefaultTempDir);
    // A shared temporary area: the directory is used only when it is this user's own and private.
    if (os().mkdir(path.c_str(), kNewDirMode) != 0 && errno != EEXIST) {
      ZYL_ERROR(TRACE_SYSTEM, "error creating directory %s (%d)", path.c_str(), errno);
      memset(buffer, 0, static_cast<size_t>(size));
      return -1;
    }
    struct stat st;
    // lstat does not follow a link, so a link fails the directory test even when it points to a
    // good directory. Mode 0755 passes, while 0775 fails for its group write bit.
    if (os().lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != os().effectiveUser() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      ZYL_ERROR(TRACE_SYSTEM, "temporary directory %s is not a private directory of this user",
                path.c_str());
      memset(buffer, 0, static_cast<size_t>(size));
      return -1;
    }
    copyCleared(buffer, size, path.c_str());
    return 0;
  });
}

int getBaseDir(void) {
  // The result goes into the global baseDir, cut to that array's size.
  copyCleared(baseDir, static_cast<int>(sizeof baseDir), qor::sysrootPath("/").c_str());
  return 0;
}

unsigned zyl_rand(unsigned n) {
  // Both numbers are drawn before n is looked at, so each call advances the generator by two
  // draws, even for n 0.
  unsigned a = qor::platform::random15();
  unsigned b = qor::platform::random15();
  if (n == 0) return 0;
  if (n <= kRandMax) return a % n;
  // For a bound above kRandMax one draw is not enough, so two are combined: a 1000 and b 125 give
  // 60 * 1000 + 5 = 60005, which is then reduced below n.
  return (60u * a + (b % 60u)) % n;
}
