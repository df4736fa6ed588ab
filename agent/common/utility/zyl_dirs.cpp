// Directory helpers: creation with parents, tree removal, listings, walks and collections by
// suffix. Tree removal works through directory descriptors, so nothing outside the tree is reached
// through an entry that is swapped for a symbolic link meanwhile.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/utility_limits.h"
#include "agent/common/utility/zyl_files.h"

using qor::sys::os;

namespace {

// stat follows links, so a link to a directory counts as one. A failed stat gives false.
bool isDirectory(const char *path) {
  struct stat st;
  return os().stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A slash is added only where none ends the directory: "/" and "tmp" give "/tmp", "/a" and "b"
// give "/a/b".
std::string joinPath(const std::string &directory, const char *name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

bool isDotOrDotDot(const char *name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Copies text into a directory-list element.
void toElement(char (&element)[kDirEntrySize], const char *text) {
  // Zeroing first and copying at most 1023 characters keeps the element terminated, and leaves no
  // bytes of an earlier name behind the new one.
  memset(element, 0, sizeof element);
  strncpy(element, text, sizeof element - 1);
}

// Removes what the directory open as dirfd holds; 0, or 1 at the first failure.
int removeContents(int dirfd, const std::string &dirPath) {
  // The names are collected before the first removal, so the deletions below cannot disturb the
  // reading of the directory.
  std::vector<qor::sys::DirEntry> entries;
  if (os().listDirectory(dirfd, &entries) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "error reading directory %s (%d)", dirPath.c_str(), errno);
    return 1;
  }
  int result = 0;
  for (const qor::sys::DirEntry &entry : entries) {
    const char *name = entry.name.c_str();
    if (isDotOrDotDot(name)) continue;
    std::string path = joinPath(dirPath, name);
    // The path serves the length limit and the messages; the removals themselves use dirfd and the
    // bare name.
    if (path.size() > kTreePathMax) {
      result = 1;
      break;
    }
    struct stat st;
    // Without following, a link to a directory is reported as a link and does not reach the branch
    // that descends.
    if (os().statAt(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // already gone
      result = 1;
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      // A link goes itself, whatever it points at (a file, a directory, nothing): never followed.
      if (os().unlinkAt(dirfd, name, 0) != 0 && errno != ENOENT) {
        ZYL_ERROR(TRACE_SYSTEM, "error removing file %s (%d)", path.c_str(), errno);
        result = 1;
        break;
      }
    } else if (S_ISDIR(st.st_mode)) {
      if (os().unlinkAt(dirfd, name, AT_REMOVEDIR) == 0) continue;
      // Both codes can mean that the directory still has entries, which is the one case worth
      // descending for.
      if (errno != ENOTEMPTY && errno != EEXIST) {
        result = 1;
        break;
      }
      // If the name has become a link or a file since statAt, O_NOFOLLOW or O_DIRECTORY makes this
      // open fail instead of leading elsewhere.
      int child = os().openAt(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        result = 1;
        break;
      }
      int inner = removeContents(child, path);
      // Closed before the result is looked at, so success and failure both release it. Each level
      // holds its descriptor open while the deeper ones run.
      os().close(child);
      if (inner != 0 || os().unlinkAt(dirfd, name, AT_REMOVEDIR) != 0) {
        result = 1;
        break;
      }
    } else if (S_ISREG(st.st_mode)) {
      if (os().unlinkAt(dirfd, name, 0) != 0) {
        ZYL_ERROR(TRACE_SYSTEM, "error removing file %s (%d)", path.c_str(), errno);
        result = 1;
        break;
      }
    }
    // Entries of other kinds stay, and the directory removal then fails.
  }
  return result;
}

}  // namespace

// Tries the path itself first and turns to the parents only on ENOENT. With just /a present,
// /a/b/c fails, the inner call makes /a/b, and the second mkdir makes c.
int zyl_mkdir(const char *path) {
  return qor::guarded(1, [&]() -> int {
    if (path == nullptr || path[0] == '\0') return 1;
    if (os().mkdir(path, kNewDirMode) == 0) return 0;
    // An existing directory counts as success, an existing file as failure.
    if (errno == EEXIST) return isDirectory(path) ? 0 : 1;
    if (errno != ENOENT) return 1;
    size_t length = strlen(path);
    if (length > kMkdirPathMax) return 1;
    std::string parent(path, length);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    // Trailing slashes are already gone here, so "a/b/" has the parent "a" and not "a/b".
    size_t slash = parent.rfind('/');
    // A relative name without a slash, or an entry directly under the root, has no parent left to
    // create, which also ends the recursion.
    if (slash == std::string::npos || slash == 0) return 1;
    parent.resize(slash);
    if (zyl_mkdir(parent.c_str()) != 0) return 1;
    if (os().mkdir(path, kNewDirMode) == 0) return 0;
    // Another process may have made the directory since the first attempt; that is success too.
    return errno == EEXIST && isDirectory(path) ? 0 : 1;
  });
}

int zyl_rmdir(const char *path) {
  return qor::guarded(1, [&]() -> int {
    if (path == nullptr) return 1;
    if (os().rmdir(path) == 0) return 0;
    // Only a directory with entries goes on; a missing path or a plain file ends here with 1.
    if (errno != ENOTEMPTY && errno != EEXIST) return 1;
    int fd = os().open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 1;
    int inner = removeContents(fd, path);
    os().close(fd);
    if (inner != 0) return 1;
    if (os().rmdir(path) == 0) return 0;
    ZYL_ERROR(TRACE_SYSTEM, "error removing directory %s (%d)", path, errno);
    return 1;
  });
}

// Returns 1 for success and 0 for failure, unlike zyl_mkdir and zyl_rmdir. When append fails, the
// names added so far stay in the list. "." and ".." are not filtered out here, so callers must
// skip them.
int listDirectory(const char *path, List *names) {
  return qor::guarded(0, [&]() -> int {
    if (path == nullptr || path[0] == '\0') {
      ZYL_TRACE_MIN(TRACE_INVENTORY, "Error, null or empty directory");
      return 0;
    }
    std::vector<qor::sys::DirEntry> entries;
    if (qor::files::readDirectory(path, &entries) != 0) {
      ZYL_TRACE_MIN(TRACE_INVENTORY, "Error, cannot open given directory: %s, errno: %d", path,
                    errno);
      return 0;
    }
    char element[kDirEntrySize];
    for (const qor::sys::DirEntry &entry : entries) {
      toElement(element, entry.name.c_str());
      if (append(names, element) != 0) return 0;
    }
    return 1;
  });
}

// A callback that returns 0 stops the whole walk, since the 0 is passed up through each level of
// recursion. A subdirectory that cannot be listed gives 1, so its siblings are still visited. A
// directory is reported before its contents.
int foreachDirEntry(const char *path, DirEntryCallback callback, void *context, int recursive) {
  return qor::guarded(1, [&]() -> int {
    if (path == nullptr || callback == nullptr) return 1;
    List *names = createList(static_cast<int>(kDirEntrySize));
    if (names == nullptr) {
      ZYL_ERROR(TRACE_CORE, "Could not create dir_contents list.");
      return 1;
    }
    if (listDirectory(path, names) != 1) {
      ZYL_ERROR(TRACE_CORE, "Could not list %s .", path);
      deleteList(names);
      return 1;
    }
    int result = 1;
    // The walk runs over a copy of the names, so a callback may delete entries. One that has
    // vanished by its turn fails lstat below and is skipped.
    for (void *e = getNext(names, nullptr); e != nullptr; e = getNext(names, e)) {
      const char *name = static_cast<const char *>(e);
      if (isDotOrDotDot(name)) continue;
      // The 1 is for the slash: a path of 500 characters and a name of 10 make 511 and pass, a
      // name of 11 ends the walk with 0.
      if (strlen(path) + 1 + strlen(name) > kWalkPathMax) {
        ZYL_ERROR(TRACE_CORE, "Could not build full path %s%s%s . Buffer too small.", path, "/",
                  name);
        result = 0;
        break;
      }
      std::string full = std::string(path) + "/" + name;
      struct stat st;
      // Walks for capture and upload never follow a link: it is an entry, never a directory.
      if (os().lstat(full.c_str(), &st) != 0) continue;
      int isDir = S_ISDIR(st.st_mode) ? 1 : 0;
      result = callback(path, name, isDir, context);
      if (result == 0) break;
      if (recursive && isDir) {
        result = foreachDirEntry(full.c_str(), callback, context, recursive);
        if (result == 0) break;
      }
    }
    deleteList(names);
    return result;
  });
}

// Callback for foreachDirEntry, with the destination directory as context. In a recursive walk the
// files of subdirectories go straight into that one directory, without their subpath. moveFile's
// result is not passed on, so a failed copy does not end the walk.
int copyFileToDir(const char *directory, const char *name, int isDirectory, void *context) {
  return qor::guarded(1, [&]() -> int {
    const char *destination = static_cast<const char *>(context);
    if (isDirectory || destination == nullptr || strcmp(directory, destination) == 0) return 1;
    if (1 + strlen(name) > kWalkPathMax) {
      ZYL_ERROR(TRACE_CORE, "Could not build path %s%s%s . Buffer too small.", destination, "/",
                name);
      return 0;
    }
    std::string source = std::string(directory) + "/" + name;
    struct stat st;
    if (os().lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    // The slash is needed because moveFile takes the name from behind the last separator and
    // refuses one without any.
    std::string fileName = std::string("/") + name;
    moveFile(destination, fileName.c_str(), directory);
    return 1;
  });
}

// Callback for foreachDirEntry that leaves directories in place. It returns 1 even after an error,
// so one stubborn file does not keep the rest from being removed.
int deleteFile(const char *directory, const char *name, int isDirectory, void *) {
  return qor::guarded(1, [&]() -> int {
    if (isDirectory) return 1;
    if (strlen(directory) + 1 + strlen(name) > kTreePathMax) {
      ZYL_ERROR(TRACE_AGENT_CLI, "Could not build full file path for %s", name);
      return 1;
    }
    std::string path = std::string(directory) + "/" + name;
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "Removing %s", path.c_str());
    // A file that is already gone is the wanted outcome, so ENOENT and ENOTDIR are not reported.
    if (os().unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
      ZYL_ERROR(TRACE_AGENT_CLI, "Error while removing %s, errno %d", path.c_str(), errno);
    return 1;
  });
}

int moveFile(const char *destinationDir, const char *fileName, const char *sourceDir) {
  return qor::guarded(-3, [&]() -> int {
    if (destinationDir == nullptr || fileName == nullptr || sourceDir == nullptr) return -3;
    ZYL_TRACE_MID(TRACE_NETWORK, "Entry of function, dest_dir= %s, file_name=%s", destinationDir,
                  fileName);
    ZYL_TRACE_MAX(TRACE_NETWORK, "Files are taken from %s", sourceDir);
    // A longer directory is refused rather than cut, which would copy to another place.
    if (strlen(destinationDir) > kMoveFilePathMax) {
      ZYL_ERROR(TRACE_NETWORK, "Path too long to copy into %s", destinationDir);
      return -3;
    }
    std::string destination(destinationDir);
    if (!destination.empty() && (destination.back() == '/' || destination.back() == '\\'))
      destination.pop_back();
    // The comparison is of text, after one trailing separator was cut from the destination: "/a/"
    // and "/a" match, and the file is not copied onto itself.
    if (destination == sourceDir) {
      ZYL_TRACE_MAX(TRACE_NETWORK, "Returning OK, path is the same, that is %s", sourceDir);
      return 0;
    }
    // Only the last component is used, so "/sub/x.cap" is looked for as x.cap directly in
    // sourceDir. A backslash counts only when there is no slash.
    const char *base = strrchr(fileName, '/');
    if (base == nullptr) base = strrchr(fileName, '\\');
    if (base == nullptr) return -3;
    ++base;
    std::string from = std::string(sourceDir) + "/" + base;
    std::string to = destination + "/" + base;
    if (from.size() > kMoveFilePathMax || to.size() > kMoveFilePathMax) {
      ZYL_ERROR(TRACE_NETWORK, "Path too long to copy %s to %s", from.c_str(), to.c_str());
      return -3;
    }
    return zyl_fcopy(from.c_str(), to.c_str(), 1);
  });
}

// Returns the number of paths added, 0 also when the directory cannot be opened, or -1 on an
// error. After a failed append, the paths added before it remain in the list.
int getFiles(List *paths, const char *directory, const char *suffix) {
  return qor::guarded(-1, [&]() -> int {
    if (paths == nullptr || directory == nullptr) return -1;
    if (suffix == nullptr) suffix = "";
    qor::files::UniqueFd dir(os().open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return 0;
    std::vector<qor::sys::DirEntry> entries;
    if (os().listDirectory(dir.get(), &entries) != 0) return -1;
    size_t suffixLength = strlen(suffix);
    int count = 0;
    char element[kDirEntrySize];
    for (const qor::sys::DirEntry &entry : entries) {
      if (isDotOrDotDot(entry.name.c_str())) continue;
      std::string path = std::string(directory) + "/" + entry.name;
      // The second test keeps path.size() - suffixLength from wrapping below zero in the
      // comparison.
      if (path.size() > kTreePathMax || path.size() < suffixLength) continue;
      // An entry that vanished, dangles or is a link is passed over; one such entry must not stop
      // the collection.
      struct stat st;
      if (os().lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // An empty suffix compares zero characters and so matches every regular file.
      if (path.compare(path.size() - suffixLength, suffixLength, suffix) != 0) continue;
      toElement(element, path.c_str());
      if (append(paths, element) != 0) {
        count = -1;
        break;
      }
      ++count;
    }
    return count;
  });
}
