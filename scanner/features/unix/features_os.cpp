// The class library's system calls.
#include "scanner/features/unix/features_os.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Features::os {

bool canAccess(const char *path, Access how) {
  int mode = how == Access::kRead ? R_OK : how == Access::kWrite ? W_OK : F_OK;
  return access(path, mode) == 0;
}

bool pathStatus(const char *path, bool follow, PathStatus *status) {
  struct stat st;
  if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) return false;
  status->isDirectory = S_ISDIR(st.st_mode);
  status->isSymbolicLink = S_ISLNK(st.st_mode);
  status->size = static_cast<int64_t>(st.st_size);
  status->accessTime = static_cast<int64_t>(st.st_atime);
  return true;
}

bool makeDirectory(const char *path, mode_t mode) { return mkdir(path, mode) == 0; }

bool renamePath(const char *from, const char *to) { return rename(from, to) == 0; }

bool removeFile(const char *path) { return unlink(path) == 0; }

bool removeDirectory(const char *path) { return rmdir(path) == 0; }

bool readNames(DIR *dir, std::vector<std::string> *names) {
  for (;;) {
    errno = 0;
    struct dirent *entry = readdir(dir);
    if (entry == nullptr) return errno == 0;
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
}

bool listDirectory(const char *path, std::vector<std::string> *names) {
  DIR *dir = opendir(path);
  if (dir == nullptr) return false;
  std::vector<std::string> found;
  bool ok = readNames(dir, &found);
  closedir(dir);
  if (!ok) return false;
  names->insert(names->end(), found.begin(), found.end());
  return true;
}

bool workingDirectory(std::string *path) {
  char *cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return false;
  path->assign(cwd);
  free(cwd);
  return true;
}

}  // namespace Features::os
