// The hostile files of the reader tests.
#include "testing/hostile_files.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor::test {

const std::vector<HostileKind> &hostileKinds() {
  // The names must match those makeHostileFile compares, since an unknown one falls through to the
  // sparse file there.
  static const std::vector<HostileKind> kinds = {{"fifo", "not a regular file"},
                                                 {"directory", "not a regular file"},
                                                 {"device", "not a regular file"},
                                                 {"huge", "too large"}};
  return kinds;
}

bool makeHostileFile(const char *kind, const std::string &path) {
  if (strcmp(kind, "fifo") == 0) return mkfifo(path.c_str(), 0600) == 0;
  if (strcmp(kind, "directory") == 0) return mkdir(path.c_str(), 0700) == 0;
  // symlink does not look at its target, so success says only that the link was made.
  if (strcmp(kind, "device") == 0) return symlink("/dev/zero", path.c_str()) == 0;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);  // sparse: only its size
  bool made = fd >= 0 && ftruncate(fd, 2 << 20) == 0;
  // When ftruncate fails, the empty file stays at path and the caller gets false.
  if (fd >= 0) close(fd);
  return made;
}

}  // namespace qor::test
