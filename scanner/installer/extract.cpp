// Extraction of archive members into the file system, under the event log. Member names come
// from the package file, so a name is never allowed to leave its target directory, neither by a
// ".." nor through a link that lies below the target.
#include <errno.h>

#include "scanner/installer/file_ops.h"
#include "scanner/installer/file_ops_internal.h"
#include "scanner/installer/installer_limits.h"
#include "scanner/installer/unix/oxa_fs.h"
#include "scanner/installer/zip_file.h"

namespace oxa {

namespace {

// True when the rest of a member name after its prefix names a place inside the target: no NUL
// and no "." or ".." component.
bool isSafeRest(const std::string &rest) {
  if (rest.find('\0') != std::string::npos) return false;
  size_t at = 0;
  while (at <= rest.size()) {
    size_t slash = rest.find('/', at);
    if (slash == std::string::npos) slash = rest.size();
    std::string component = rest.substr(at, slash - at);
    if (component == "." || component == "..") return false;
    at = slash + 1;
  }
  return true;
}

void collapseSlashes(std::string *path) {
  size_t at;
  while ((at = path->find("//")) != std::string::npos) path->erase(at, 1);
}

// True when no existing directory level of path below target is a link: the levels that end
// before each "/" after the target, and path itself when it names a directory.
bool noLinkBelow(const std::string &target, const std::string &path, bool pathIsDirectory,
                 KnownDirectories *checked) {
  size_t at = target.size();
  for (;;) {
    size_t slash = path.find('/', at + 1);
    if (slash == std::string::npos) {
      if (!pathIsDirectory || at + 1 >= path.size()) return true;
      slash = path.size();
    }
    std::string level = path.substr(0, slash);
    if (checked->count(level) == 0) {
      sys::FileType type = sys::linkInfo(level).type;
      if (type == sys::FileType::Link) return false;
      if (type == sys::FileType::Directory) checked->insert(level);
    }
    if (slash == path.size()) return true;
    at = slash;
  }
}

}  // namespace

int extractFile(Installer &installer, const ZipFile &zip, const ZipEntry &entry,
                const std::string &path, mode_t mode) {
  std::unique_ptr<InputStream> stream = zip.getEntryStream(&entry);
  if (stream == nullptr) return kFileOpCannotOpenRead;
  int status = moveToBackup(installer, path);
  if (status != kFileOpOk) return status;
  sys::FileSystem &fs = installer.fs();
  int fd = fs.createFile(path, mode != 0 ? mode : kNewFileMode, false, nullptr);
  if (fd < 0) return errno == ELOOP ? kFileOpAccessDenied : kFileOpCannotOpenWrite;
  installer.logEvent(kEventCreated, path);
  std::vector<char> buffer(limits::kExtractBuffer);
  for (;;) {
    long n = stream->read(buffer.data(), static_cast<long>(buffer.size()));
    if (n < 0) {
      status = kFileOpCannotRead;
      break;
    }
    if (n == 0) break;
    if (fs.writeAll(fd, buffer.data(), static_cast<size_t>(n)) != 0) {
      status = writeErrorStatus(errno);
      break;
    }
  }
  if (fs.closeWritten(fd) != 0 && status == kFileOpOk) status = kFileOpCannotClose;
  return status;
}

int extractFiles(Installer &installer, const ZipFile &zip, const std::string &prefix,
                 const std::string &target, mode_t mode, const std::string *exclusions,
                 std::vector<std::string> *listOut) {
  KnownDirectories checked;
  for (const ZipEntry &entry : zip.entries()) {
    if (exclusions != nullptr && isInList(*exclusions, entry.name)) continue;
    if (entry.name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = entry.name.substr(prefix.size());
    if (!isSafeRest(rest)) return kFileOpAccessDenied;
    std::string path = target + "/" + rest;
    collapseSlashes(&path);
    if (path.size() <= 1) continue;
    bool isDirectory = path.back() == '/';
    if (!noLinkBelow(target, path, isDirectory, &checked)) return kFileOpAccessDenied;
    // A file's directories are made too, for archives that list no directory entries.
    int status = createLevels(installer, path, mode, false, nullptr, &checked);
    if (status == kFileOpOk && !isDirectory) {
      status = extractFile(installer, zip, entry, path, mode);
      if (listOut != nullptr) listOut->push_back(path);
    }
    if (status != kFileOpOk) return status;
  }
  return kFileOpOk;
}

}  // namespace oxa
