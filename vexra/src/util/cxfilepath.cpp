// Normalised paths, their tests and the creation of directory chains.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "vexra/src/util/cxfile.h"

int CxInitFilePath(CxFilePath *path, const char *text) {
  if (path == nullptr) return 0;
  path->length = -1;
  path->lastSeparator = -1;
  if (text == nullptr) return 0;
  std::size_t len = strnlen(text, CX_FILEPATH_MAX_LENGTH + 1);
  if (len > CX_FILEPATH_MAX_LENGTH) return 0;
  for (std::size_t i = 0; i < len; ++i) {
    char c = text[i] == '\\' ? '/' : text[i];
    path->path[i] = c;
    if (c == '/') path->lastSeparator = static_cast<std::int32_t>(i);
  }
  path->path[len] = '\0';
  path->length = static_cast<std::int32_t>(len);
  return 1;
}

std::int32_t CxFilePathIsDir(const CxFilePath *path) {
  if (path == nullptr || path->length < 1) return CX_CODE_BAD_ARGUMENT;
  struct stat st {};
  if (stat(path->path, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : CX_CODE_NOT_A_DIRECTORY;
}

std::int32_t CxFilePathExists(const CxFilePath *path) {
  if (path == nullptr || path->length < 1) return CX_CODE_BAD_ARGUMENT;
  struct stat st {};
  return stat(path->path, &st) != 0 ? errno : 0;
}

int CxFilePathParent(const CxFilePath *path, CxFilePath *parent) {
  if (path == nullptr || parent == nullptr || path->length < 0 || path->lastSeparator < 0) return 0;
  char text[CX_FILEPATH_SIZE];
  const std::int32_t cut = path->lastSeparator == 0 ? 1 : path->lastSeparator;
  std::memcpy(text, path->path, static_cast<std::size_t>(cut));
  text[cut] = '\0';
  return CxInitFilePath(parent, text);
}

std::int32_t CxFilePathMkdirs(const CxFilePath *path, mode_t mode) {
  std::int32_t r = CxFilePathIsDir(path);
  if (r != ENOENT) return r;
  CxFilePath parent;
  if (CxFilePathParent(path, &parent)) {
    r = CxFilePathMkdirs(&parent, mode);
    if (r != 0) return r;
  }
  // Created with its final mode, so it is never more open than asked; the creation mask may have
  // taken bits away, which only this process's own new directory gets back, never a symbolic
  // link put in its place.
  if (mkdir(path->path, mode) != 0) {
    if (errno != EEXIST) return errno;
    return CxFilePathIsDir(path);
  }
  fchmodat(AT_FDCWD, path->path, mode, AT_SYMLINK_NOFOLLOW);
  return 0;
}
