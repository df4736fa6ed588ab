// Directory streams of the system layer.
#include <cstring>

#include "vexra/src/util/cxfile.h"

// The caller's DIR pointer carries the stream between the calls: opening sets it only on success,
// each read takes one entry from it, and closing sets it to NULL even when closedir fails, so
// closing again succeeds and does nothing.
CxStatus CxDirectoryOpen(DIR **dir, const char *path) {
  if (dir == nullptr || path == nullptr) return cxStatusBadArgument();
  CxFilePath p;
  if (!CxInitFilePath(&p, path) || CxFilePathIsDir(&p) != 0) return cxStatusBadArgument();
  DIR *stream = opendir(p.path);
  if (stream == nullptr) return cxStatusErrno();
  *dir = stream;
  return cxStatusOk();
}

CxStatus CxDirectoryGetNext(DIR **dir, char *name, std::size_t size) {
  if (dir == nullptr || *dir == nullptr || name == nullptr || size == 0) return cxStatusBadArgument();
  name[0] = '\0';
  // readdir returns NULL both at the end and on an error, and leaves errno alone at the end.
  errno = 0;
  const dirent *entry = readdir(*dir);
  if (entry == nullptr) return errno != 0 && errno != ENOENT ? cxStatusErrno() : cxStatusOk();
  std::size_t len = strnlen(entry->d_name, size - 1);
  std::memcpy(name, entry->d_name, len);
  name[len] = '\0';
  return cxStatusOk();
}

CxStatus CxDirectoryClose(DIR **dir) {
  if (dir == nullptr) return cxStatusBadArgument();
  CxStatus status = cxStatusOk();
  if (*dir != nullptr && closedir(*dir) != 0) status = cxStatusErrno();
  *dir = nullptr;
  return status;
}
