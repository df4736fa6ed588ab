// The configurator's file utilities.
#include "scanner/config/config_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "scanner/config/config_limits.h"
#include "scanner/features/feature_string.h"

namespace oxaconfig {

using Features::File;
using Features::String;

// Wraps the shared file functions for the configurator and turns their results into its own: a
// bool, 0 or -1, or a kCopy code. replaceSubstring() serves two larger operations: replaceInFile()
// runs it over a file line by line, with the renamed original to fall back on, and moveDir() runs
// it over paths to find where each file goes. moveDir() calls itself for each directory entry, and
// copies and deletes instead of renaming.
os::Fd openFile(const char *path, mode_t creationMode) {
  // creationMode counts only for a missing file. An existing one keeps its mode and content, and
  // gives an empty Fd when it is not writable.
  if (!oxa::sys::pathExists(path)) return os::createForUpdate(path, creationMode);
  if (!os::accessible(path, W_OK)) return os::Fd();
  return os::openPath(path, O_RDWR, 0);
}

int checkAccess(const char *path, int how) {
  // 0 asks for existence and 2 for write access; any other value is passed on as an access() mode,
  // so R_OK asks for reading.
  int mode = how == 0 ? F_OK : how == 2 ? W_OK : how;
  return os::accessible(path, mode) ? 0 : -1;
}

os::Fd openBinFile(const char *path, int flags, mode_t mode) {
  return os::openPath(path, flags, mode);
}

int copyFile(const char *source, const char *destination, mode_t mode) {
  if (source == nullptr || destination == nullptr) return kCopyNoPath;
  switch (oxa::copyFileContents(oxa::sys::systemFileSystem(), source, destination, mode)) {
    case oxa::kFileOpOk: return kCopyOk;
    case oxa::kFileOpCannotOpenRead:
    case oxa::kFileOpCannotOpenWrite: return kCopyOpenFailed;
    case oxa::kFileOpCannotRead: return kCopyReadFailed;
    // Every result without a case above counts as a failed write.
    default: return kCopyWriteFailed;
  }
}

bool writeNewFile(const char *path, const std::string &text, mode_t mode) {
  return oxa::writeNewContent(oxa::sys::systemFileSystem(), path, text, mode) == oxa::kFileOpOk;
}

std::string replaceSubstring(const char *text, const char *pattern, const char *replacement,
                             bool all) {
  String work(text);
  String wanted(pattern);
  String insert(replacement);
  // An empty pattern has no place of its own in the text, so the text comes back unchanged.
  if (wanted.length() == 0) return std::string(static_cast<const char *>(work));
  for (int32_t at = work.indexOf(wanted, 0); at >= 0;) {
    // The end index is inclusive: "old" found at 2 is deleted from 2 to 4.
    work.deleteSubstring(at, at + wanted.length() - 1);
    work.insertSubstring(at, insert);
    if (!all) break;
    // Searching on behind the inserted text keeps a replacement that contains the pattern from
    // being replaced again: "a" to "aa" turns "ba" into "baa" and stops.
    at = work.indexOf(wanted, at + insert.length());
  }
  return std::string(static_cast<const char *>(work));
}

namespace {

// The lines of the stream with the replacement made, appended to out; false on a read error.
bool readReplacing(FILE *in, const char *pattern, const char *replacement, std::string *out) {
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  // getline() keeps the '\n', so the pieces join up without adding one, and a last line without it
  // stays so. A pattern that runs across a line end is not found.
  while ((n = getline(&line, &capacity, in)) >= 0) {
    // A NUL inside a line ends what the text functions see; such a line is copied as it is.
    if (strlen(line) == static_cast<size_t>(n)) {
      *out += replaceSubstring(line, pattern, replacement, true);
    } else {
      out->append(line, static_cast<size_t>(n));
    }
  }
  // getline() may have allocated the buffer even when it read nothing.
  free(line);
  // getline() returns -1 both at the end of the file and on an error; only ferror() tells them
  // apart.
  return ferror(in) == 0;
}

}  // namespace

int replaceInFile(const char *path, const char *pattern, const char *replacement,
                  oxa::sys::FileSystem &fs) {
  std::string backup = std::string(path) + kBackupSuffix;
  File original(path);
  // Moving the original aside frees its name for the new file and lets the later failures be
  // undone by renaming it back.
  if (!original.renameTo(File(backup.c_str()))) {
    printf("ERROR: unable to work with %s\n", path);
    return -1;
  }

  bool ok = true;
  std::string text;
  {
    os::TextStream in(oxa::sys::openRead(backup), "r");
    if (!in.valid() || !readReplacing(in.get(), pattern, replacement, &text)) {
      printf("ERROR: unable to work with %s\n", backup.c_str());
      ok = false;
    }
  }
  oxa::sys::FileInfo old = oxa::sys::linkInfo(backup);
  // Anything but a regular file is refused before a new file is created, and goes back to its old
  // name below.
  if (ok && old.type != oxa::sys::FileType::Regular) {
    printf("ERROR: unable to change access permission mode of file %s\n", path);
    ok = false;
  }
  if (ok) {
    // Created with the backup's mode: the script is never open to more users than before.
    int fd = fs.createFile(path, old.mode, true, nullptr);
    if (fd < 0) {
      printf("ERROR: unable to write %s\n", path);
      ok = false;
    } else {
      // A full disk must not leave a shortened script behind and call it done.
      bool written = fs.writeAll(fd, text.data(), text.size()) == 0 && fs.sync(fd) == 0;
      // closeWritten() stands first so that it runs even after a failed write; the other way
      // round, && would skip it and leave fd open.
      written = fs.closeWritten(fd) == 0 && written;
      if (!written) {
        printf("ERROR: unable to write %s\n", path);
        ok = false;
      }
    }
  }

  if (!ok) {
    // Clears away a partly written new file before the backup takes its name again.
    if (oxa::sys::linkInfo(path).type != oxa::sys::FileType::Missing) (void)fs.remove(path);
    (void)fs.rename(backup, path);
    return -1;
  }
  (void)fs.remove(backup);
  return 0;
}

bool deleteTree(const char *path, bool recurse, bool keepDirectories) {
  return oxa::deleteTree(path, recurse, keepDirectories, oxa::sys::systemFileSystem(), false);
}

bool createPathNew(const char *path, mode_t mode, int *created) {
  // The installer's walk under a private undo log that is dropped: what it creates stays.
  oxa::Installer scratch(false);
  return oxa::createPathNew(scratch, path, mode == 0 ? kDefaultDirectoryMode : mode, created) ==
         oxa::kFileOpOk;
}

bool createPath(const char *path, mode_t mode) {
  // As in createPathNew(), the undo log is dropped with scratch, and mode 0 selects
  // kDefaultDirectoryMode.
  oxa::Installer scratch(false);
  return oxa::createPath(scratch, path, mode == 0 ? kDefaultDirectoryMode : mode) == oxa::kFileOpOk;
}

bool changeFileMode(const char *path, mode_t mode) {
  return oxa::sys::systemFileSystem().changeMode(path, mode) == 0;
}

int moveDir(const File &source, const char *oldText, const char *newText) {
  String absolute = source.getAbsolutePath();
  const char *from = absolute;
  std::string fromPath(from);
  // Only the first match in the absolute path changes: with "old" to "new", /opt/old/lib/old.txt
  // goes to /opt/new/lib/old.txt. Entries below repeat this on their own full paths.
  std::string target = replaceSubstring(from, oldText, newText, false);
  if (source.isDirectory()) {
    Features::ObjectArray<String> names;
    File directory(source);
    // The names are collected before anything moves, so deleting entries does not disturb the
    // walk.
    directory.list(names);
    int result = 0;
    // Other target directories are made when a file is moved into them; an empty one has no file
    // to cause that and would be lost.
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
    // The copy is created with the source's mode.
    oxa::sys::FileInfo info = oxa::sys::linkInfo(fromPath);
    if (info.type == oxa::sys::FileType::Missing) {
      printf("ERROR: unable to change access permission mode of file %s\n", target.c_str());
      return -1;
    }
    // The source is deleted only after a complete copy, so a failed one leaves it in place.
    if (copyFile(fromPath.c_str(), target.c_str(), info.mode) != kCopyOk) {
      printf("ERROR: unable to move %s\n", fromPath.c_str());
      return -1;
    }
    File copy(source);
    (void)copy.del();
    return 0;
  }
  // A path that does not exist ends here too.
  printf("ERROR: %s is not a file nor a directory??\n", fromPath.c_str());
  return -1;
}

}  // namespace oxaconfig
