// The class library's system calls.
#include "scanner/features/unix/features_os.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Features::os {

// Wraps single system calls and turns their results into a bool; the reason for a failure is left
// in errno.
bool canAccess(const char *path, Access how) {
  int mode = how == Access::kRead ? R_OK : how == Access::kWrite ? W_OK : F_OK;
  return access(path, mode) == 0;
}

bool pathStatus(const char *path, bool follow, PathStatus *status) {
  struct stat st;
  // After stat, isSymbolicLink is false even for a link; a failure leaves *status untouched.
  if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) return false;
  status->isDirectory = S_ISDIR(st.st_mode);
  status->isSymbolicLink = S_ISLNK(st.st_mode);
  status->size = static_cast<int64_t>(st.st_size);
  status->accessTime = static_cast<int64_t>(st.st_atime);
  return true;
}

bool makeDirectory(const char *path, mode_t mode) { return mkdir(path, mode) == 0; }

bool workingDirectory(std::string *path) {
  // Given no buffer, getcwd allocates one, which is freed below.
  char *cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return false;
  path->assign(cwd);
  free(cwd);
  return true;
}

}  // namespace Features::os
