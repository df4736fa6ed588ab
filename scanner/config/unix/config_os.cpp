// The configurator's system calls.
#include "scanner/config/unix/config_os.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scanner/features/unix/features_os.h"

extern char **environ;

namespace oxaconfig::os {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::close() { return fd_ >= 0 && ::close(release()) == 0; }

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

TextStream::TextStream(UniqueFd fd, const char *mode) {
  if (!fd.valid()) return;
  file_ = fdopen(fd.get(), mode);
  if (file_ != nullptr) (void)fd.release();
}

TextStream::TextStream(TextStream &&other) noexcept : file_(other.file_) { other.file_ = nullptr; }

TextStream &TextStream::operator=(TextStream &&other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) fclose(file_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

TextStream::~TextStream() {
  if (file_ != nullptr) fclose(file_);
}

bool TextStream::close() {
  if (file_ == nullptr) return false;
  bool ok = ferror(file_) == 0;
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

UniqueFd openForReading(const char *path, bool *missing) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (missing != nullptr) *missing = !fd.valid() && errno == ENOENT;
  return fd;
}

UniqueFd openPath(const char *path, int flags, mode_t mode) {
  return UniqueFd(::open(path, flags | O_CLOEXEC, mode));
}

bool pathExists(const char *path) { return access(path, F_OK) == 0; }

bool accessible(const char *path, int how) { return access(path, how) == 0; }

bool pathMode(const char *path, mode_t *mode) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *mode = st.st_mode & 07777;
  return true;
}

bool setPathMode(const char *path, mode_t mode) { return chmod(path, mode) == 0; }

bool setPathModeNoFollow(const char *path, mode_t mode) {
  // Non-blocking, so that a FIFO in the place of a file does not stop the run.
  UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return fd.valid() && fchmod(fd.get(), mode) == 0;
}

bool setDescriptorMode(int fd, mode_t mode) { return fchmod(fd, mode) == 0; }

bool truncateDescriptor(int fd, off_t length) { return ftruncate(fd, length) == 0; }

bool syncDescriptor(int fd) { return fsync(fd) == 0; }

bool makeDirectory(const char *path, mode_t mode) { return mkdir(path, mode) == 0; }

bool renamePath(const char *from, const char *to) { return rename(from, to) == 0; }

bool removePath(const char *path) { return remove(path) == 0; }

mode_t exchangeUmask(mode_t mask) { return umask(mask); }

bool setEnvironment(const char *name, const char *value) { return setenv(name, value, 1) == 0; }

const char *environment(const char *name) { return getenv(name); }

Directory Directory::open(const char *path) {
  Directory dir;
  dir.fd_ = UniqueFd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir;
}

Directory Directory::openBelow(const Directory &parent, const char *name) {
  Directory dir;
  dir.fd_ = UniqueFd(openat(parent.fd_.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return dir;
}

bool Directory::names(std::vector<std::string> *out) const {
  // The stream gets a descriptor of its own, so this one stays usable for the removals.
  int copy = fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR *dir = fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  rewinddir(dir);
  bool ok = Features::os::readNames(dir, out);
  closedir(dir);
  return ok;
}

bool Directory::entryIsDirectory(const char *name, bool *isDirectory) const {
  struct stat st;
  if (fstatat(fd_.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool Directory::removeEntry(const char *name, bool isDirectory) const {
  return unlinkat(fd_.get(), name, isDirectory ? AT_REMOVEDIR : 0) == 0;
}

Directory Directory::makeBelow(const Directory &parent, const char *name, mode_t mode,
                               bool *created) {
  *created = mkdirat(parent.fd_.get(), name, mode) == 0;
  if (!*created && errno != EEXIST) return Directory();
  Directory dir = openBelow(parent, name);
  if (dir.valid() && *created && fchmod(dir.fd_.get(), mode) != 0) return Directory();
  return dir;
}

namespace {

std::vector<std::string> components(const std::string &sub) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= sub.size()) {
    size_t slash = sub.find('/', start);
    if (slash == std::string::npos) slash = sub.size();
    if (slash > start) parts.push_back(sub.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

ModeResult setModeBelow(const char *base, const std::string &sub, mode_t mode) {
  std::vector<std::string> parts = components(sub);
  // The last component may be a file: it is opened without O_DIRECTORY, and non-blocking so
  // that a FIFO does not stop the run.
  UniqueFd at(::open(base, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!at.valid()) return errno == ENOENT ? ModeResult::kMissing : ModeResult::kFailed;
  for (size_t i = 0; i < parts.size(); ++i) {
    int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (i + 1 < parts.size()) flags |= O_DIRECTORY;
    UniqueFd next(openat(at.get(), parts[i].c_str(), flags));
    if (!next.valid()) return errno == ENOENT ? ModeResult::kMissing : ModeResult::kFailed;
    at = std::move(next);
  }
  return fchmod(at.get(), mode) == 0 ? ModeResult::kChanged : ModeResult::kFailed;
}

bool makeDirectoriesBelow(const char *base, const std::string &sub, mode_t mode, int *created) {
  if (created != nullptr) *created = 0;
  Directory at = Directory::open(base);
  for (const std::string &part : components(sub)) {
    if (!at.valid()) return false;
    bool made = false;
    at = Directory::makeBelow(at, part.c_str(), mode, &made);
    if (made && created != nullptr) ++*created;
  }
  return at.valid();
}

int runProgram(const char *path, const std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  // What this process printed comes before what the program prints.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ) != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace oxaconfig::os
