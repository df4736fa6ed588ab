// The configurator's file utilities.
#include "scanner/config/config_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "scanner/config/config_limits.h"
#include "scanner/features/feature_string.h"

namespace oxaconfig {

using Features::File;
using Features::String;

os::UniqueFd openFile(const char *path, mode_t creationMode) {
  if (!os::pathExists(path)) {
    os::UniqueFd fd = os::openPath(path, O_RDWR | O_CREAT | O_TRUNC, creationMode);
    if (fd.valid() && !os::setDescriptorMode(fd.get(), creationMode)) return os::UniqueFd();
    return fd;
  }
  if (!os::accessible(path, W_OK)) return os::UniqueFd();
  return os::openPath(path, O_RDWR, 0);
}

int checkAccess(const char *path, int how) {
  int mode = how == 0 ? F_OK : how == 2 ? W_OK : how;
  return os::accessible(path, mode) ? 0 : -1;
}

os::UniqueFd openBinFile(const char *path, int flags, mode_t mode) {
  return os::openPath(path, flags, mode);
}

int copyFile(const char *source, const char *destination, mode_t mode) {
  if (source == nullptr || destination == nullptr) return kCopyNoPath;
  os::UniqueFd in = os::openForReading(source);
  if (!in.valid()) return kCopyOpenFailed;
  os::UniqueFd out = os::openPath(destination, O_WRONLY | O_CREAT | O_TRUNC, mode);
  // The mode is set before any byte is written, whatever the umask took away or an existing
  // file had.
  if (!out.valid() || !os::setDescriptorMode(out.get(), mode)) return kCopyOpenFailed;
  char block[kCopyBlockSize];
  for (;;) {
    ssize_t n = read(in.get(), block, sizeof block);
    if (n == 0) break;
    if (n < 0) return kCopyReadFailed;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out.get(), block + done, static_cast<size_t>(n - done));
      if (w <= 0) return kCopyWriteFailed;
      done += w;
    }
  }
  return out.close() ? kCopyOk : kCopyWriteFailed;
}

bool writeNewFile(const char *path, const std::string &text, mode_t mode) {
  os::UniqueFd fd = os::openPath(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
  if (!fd.valid()) return false;
  bool ok = os::setDescriptorMode(fd.get(), mode);
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && os::syncDescriptor(fd.get());
  ok = fd.close() && ok;
  if (!ok) (void)os::removePath(path);
  return ok;
}

std::string replaceSubstring(const char *text, const char *pattern, const char *replacement,
                             bool all) {
  String work(text);
  String wanted(pattern);
  String insert(replacement);
  if (wanted.length() == 0) return std::string(static_cast<const char *>(work));
  for (int32_t at = work.indexOf(wanted, 0); at >= 0;) {
    work.deleteSubstring(at, at + wanted.length() - 1);
    work.insertSubstring(at, insert);
    if (!all) break;
    at = work.indexOf(wanted, at + insert.length());
  }
  return std::string(static_cast<const char *>(work));
}

namespace {

// Copies the lines of in to out with the replacement made; false on a read or write error.
bool copyReplacing(FILE *in, FILE *out, const char *pattern, const char *replacement) {
  char *line = nullptr;
  size_t capacity = 0;
  bool ok = true;
  ssize_t n;
  while (ok && (n = getline(&line, &capacity, in)) >= 0) {
    // A NUL inside a line ends what the text functions see; such a line is copied as it is.
    std::string copy = strlen(line) == static_cast<size_t>(n)
                           ? replaceSubstring(line, pattern, replacement, true)
                           : std::string(line, static_cast<size_t>(n));
    ok = fwrite(copy.data(), 1, copy.size(), out) == copy.size();
  }
  free(line);
  return ok && ferror(in) == 0;
}

}  // namespace

int replaceInFile(const char *path, const char *pattern, const char *replacement) {
  std::string backup = std::string(path) + kBackupSuffix;
  File original(path);
  if (!original.renameTo(File(backup.c_str()))) {
    printf("ERROR: unable to work with %s\n", path);
    return -1;
  }

  bool ok = true;
  os::TextStream in(os::openForReading(backup.c_str()), "r");
  mode_t mode = 0;
  if (!in.valid()) {
    printf("ERROR: unable to work with %s\n", backup.c_str());
    ok = false;
  } else if (!os::pathMode(backup.c_str(), &mode)) {
    printf("ERROR: unable to change access permission mode of file %s\n", path);
    ok = false;
  }
  os::TextStream out;
  if (ok) {
    // Created with the backup's mode, which is then set exactly whatever the umask took away.
    os::UniqueFd fd = os::openPath(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
    int raw = fd.get();
    out = os::TextStream(std::move(fd), "w");
    if (!out.valid()) {
      printf("ERROR: unable to write %s\n", path);
      ok = false;
    } else if (!os::setDescriptorMode(raw, mode)) {
      printf("ERROR: unable to change access permission mode of file %s\n", path);
      ok = false;
    } else if (!copyReplacing(in.get(), out.get(), pattern, replacement) ||
               fflush(out.get()) != 0 || !os::syncDescriptor(raw) || !out.close()) {
      // A full disk must not leave a shortened script behind and call it done.
      printf("ERROR: unable to write %s\n", path);
      ok = false;
    }
  }
  (void)in.close();
  (void)out.close();

  if (!ok) {
    if (os::pathExists(path)) (void)os::removePath(path);
    (void)os::renamePath(backup.c_str(), path);
    return -1;
  }
  (void)os::removePath(backup.c_str());
  return 0;
}

std::string makeFileName(const std::string &directory, const std::string &name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string makeFileName_new(const std::string &directory, const std::string &name) {
  return name.empty() ? directory : makeFileName(directory, name);
}

namespace {

bool emptyDirectory(const os::Directory &dir, bool recurse, bool keepDirectories) {
  std::vector<std::string> names;
  bool ok = dir.names(&names);
  for (const std::string &name : names) {
    bool isDirectory = false;
    if (!dir.entryIsDirectory(name.c_str(), &isDirectory)) {
      ok = false;
      continue;
    }
    if (isDirectory && recurse) {
      os::Directory child = os::Directory::openBelow(dir, name.c_str());
      if (!child.valid() || !emptyDirectory(child, true, keepDirectories)) ok = false;
      if (child.valid() && !keepDirectories && !dir.removeEntry(name.c_str(), true)) ok = false;
    } else if (!dir.removeEntry(name.c_str(), isDirectory)) {
      // Without recursion a sub-directory goes only when it is empty.
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool deleteTree(const char *path, bool recurse, bool keepDirectories) {
  bool ok;
  {
    os::Directory dir = os::Directory::open(path);
    if (!dir.valid()) return false;
    ok = emptyDirectory(dir, recurse, keepDirectories);
  }
  if (!keepDirectories && !os::removePath(path)) ok = false;
  return ok;
}

bool createDirectory(const char *path, mode_t mode) {
  if (mode == 0) mode = kDefaultDirectoryMode;
  // The mode is set exactly: the umask would take the sharing bits away from a shared
  // directory.
  if (!os::makeDirectory(path, mode)) return false;
  if (os::setPathModeNoFollow(path, mode)) return true;
  (void)os::removePath(path);
  return false;
}

namespace {

// Walks the path from the left; with lastToo the text after the last "/" is a level as well.
bool createLevels(const char *path, mode_t mode, int *created, bool lastToo) {
  if (created != nullptr) *created = 0;
  std::string text(path == nullptr ? "" : path);
  std::string built;
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    bool last = slash == std::string::npos;
    if (last && !lastToo) return true;
    built.append(text, start, last ? std::string::npos : slash - start);
    if (!built.empty() && !os::pathExists(built.c_str())) {
      if (!createDirectory(built.c_str(), mode)) return false;
      if (created != nullptr) ++*created;
    }
    if (last) return true;
    built.push_back('/');
    start = slash + 1;
  }
}

}  // namespace

bool createPathNew(const char *path, mode_t mode, int *created) {
  return createLevels(path, mode, created, true);
}

bool createPath(const char *path, mode_t mode) { return createLevels(path, mode, nullptr, false); }

bool changeFileMode(const char *path, mode_t mode) { return os::setPathMode(path, mode); }

int moveDir(const File &source, const char *oldText, const char *newText) {
  String absolute = source.getAbsolutePath();
  const char *from = absolute;
  std::string fromPath(from);
  std::string target = replaceSubstring(from, oldText, newText, false);
  if (source.isDirectory()) {
    Features::ObjectArray<String> names;
    File directory(source);
    directory.list(names);
    int result = 0;
    if (names.length() == 0) (void)File(target.c_str()).mkdirs(kDirectoryPermissions);
    for (int32_t i = 0; i < names.length(); ++i) {
      File entry(directory.getPath(), *names[i].item);
      result = moveDir(entry, oldText, newText);
      if (result != 0) {
        printf("ERROR: unable to move %s\n", static_cast<const char *>(entry.getAbsolutePath()));
      }
    }
    (void)directory.del();
    return result;
  }
  if (source.isFile()) {
    File destination(target.c_str());
    File parent(destination.getParent());
    if (!parent.exists()) (void)parent.mkdirs(kDirectoryPermissions);
    mode_t mode = 0;
    if (!os::pathMode(fromPath.c_str(), &mode)) {
      printf("ERROR: unable to change access permission mode of file %s\n", target.c_str());
      return -1;
    }
    if (copyFile(fromPath.c_str(), target.c_str(), mode) != kCopyOk) {
      printf("ERROR: unable to move %s\n", fromPath.c_str());
      return -1;
    }
    File copy(source);
    (void)copy.del();
    return 0;
  }
  printf("ERROR: %s is not a file nor a directory??\n", fromPath.c_str());
  return -1;
}

}  // namespace oxaconfig
