// Deletion of files and directory trees. The tree walk holds each directory open and deletes
// its entries by name relative to that descriptor, without following links: a link that someone
// swaps in for a directory while the walk runs is deleted itself, never what it points to.
#include "scanner/installer/file_ops.h"
#include "scanner/installer/installer_limits.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/unix/oxa_fs.h"

namespace oxa {

namespace {

// Deletes the entries of the open directory dir (whose path is path); true when all went.
bool clearDirectory(sys::FileSystem &fs, int dir, const std::string &path, bool recursive,
                    bool keepDir, bool log, int depth) {
  std::vector<std::string> names;
  bool result = sys::listDirectoryFd(dir, &names);
  for (const std::string &name : names) {
    std::string entryPath = makeFileName(path, name);
    int error = 0;
    sys::FileInfo info = sys::linkInfoAt(dir, name, &error);
    if (error != 0) {
      result = false;
      continue;
    }
    bool isDirectory = info.type == sys::FileType::Directory;
    if (isDirectory && recursive) {
      sys::Fd sub = sys::openDirectoryAt(dir, name);
      if (!sub.valid() || depth >= limits::kDeleteTreeDepth ||
          !clearDirectory(fs, sub.get(), entryPath, true, keepDir, log, depth + 1)) {
        result = false;
        continue;
      }
      if (keepDir) continue;
      if (fs.removeAt(dir, name, true) != 0) {
        result = false;
        continue;
      }
      if (log) logLine("RMDIR: " + entryPath);
      continue;
    }
    if (log) logLine("DEL: " + entryPath);
    if (fs.removeAt(dir, name, isDirectory) != 0) result = false;
  }
  return result;
}

}  // namespace

int deleteFile(const std::string &path, sys::FileSystem &fs) {
  logLine("DEL: " + path);
  return fs.remove(path) == 0 ? 0 : -1;
}

bool deleteTree(const std::string &path, bool recursive, bool keepDir, sys::FileSystem &fs,
                bool logDeletions) {
  sys::Fd dir = sys::openDirectoryNoFollow(path);
  if (!dir.valid()) return false;
  bool result = clearDirectory(fs, dir.get(), path, recursive, keepDir, logDeletions, 0);
  if (keepDir) return result;
  dir = sys::Fd();
  if (fs.removeDirectory(path) != 0) return false;
  if (logDeletions) logLine("RMDIR: " + path);
  return result;
}

}  // namespace oxa
