/*
 * Puts a root prefix in front of absolute paths, reading it from the environment on first use and
 * keeping it for the life of the process. The C and C++ forms share that cached prefix and leave
 * relative paths alone.
 */
#include "sysroot/sysroot.h"

#include <stdlib.h>
#include <string.h>

#ifndef QOR_SYSROOT_ENABLED
#error "the build sets QOR_SYSROOT_ENABLED from the option QOR_SYSROOT"
#endif

namespace {

// Read once: the root must not change under running threads.
const std::string &rootPrefix() {
  static const std::string prefix = [] {
    const char *env = QOR_SYSROOT_ENABLED ? getenv(ZYL_SYSROOT_ENV) : nullptr;
    // Trailing slashes go because the paths appended bring their own; "/" alone becomes the empty
    // prefix.
    std::string root = env ? env : "";
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root;
  }();
  return prefix;
}

}  // namespace

int zyl_sysroot_enabled(void) { return QOR_SYSROOT_ENABLED ? 1 : 0; }

const char *zyl_sysroot(void) { return rootPrefix().c_str(); }

char *zyl_sysroot_path(const char *path, char *buf, size_t size) {
  if (path == nullptr || buf == nullptr || size == 0) return nullptr;
  const std::string &root = path[0] == '/' ? rootPrefix() : std::string();
  size_t need = root.size() + strlen(path);
  // The terminating NUL needs a byte too: a result of 9 characters wants a buffer of 10.
  if (need >= size) {
    buf[0] = '\0';
    return nullptr;
  }
  memcpy(buf, root.data(), root.size());
  memcpy(buf + root.size(), path, strlen(path) + 1);
  return buf;
}

namespace qor {
std::string sysrootPath(const char *path) {
  if (path == nullptr) return std::string();
  if (path[0] != '/') return path;
  return rootPrefix() + path;
}
}  // namespace qor
