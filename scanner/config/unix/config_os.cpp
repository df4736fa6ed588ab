// The configurator's own system calls.
#include "scanner/config/unix/config_os.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scanner/installer/unix/oxa_system.h"

namespace oxaconfig::os {

// Ownership moves only once fdopen has succeeded: from then on fclose closes the descriptor, so
// the Fd has to let go of it. If fdopen fails, the Fd still holds the descriptor and the stream
// stays invalid.
TextStream::TextStream(Fd fd, const char *mode) {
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
  // The error flag is read first because fclose destroys the stream.
  bool ok = ferror(file_) == 0;
  // fclose stands left of && so that it runs even after an earlier write error. It also flushes,
  // so a full disk may show up only here.
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

Fd openPath(const char *path, int flags, mode_t mode) {
  // Close-on-exec is added whatever the caller passes, so a program started later does not inherit
  // the descriptor.
  return Fd(::open(path, flags | O_CLOEXEC, mode));
}

Fd createForUpdate(const char *path, mode_t mode) {
  Fd fd(::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  // The umask must not leave the new file with less than its mode.
  if (fd.valid() && fchmod(fd.get(), mode) != 0) return Fd();
  return fd;
}

bool accessible(const char *path, int how) { return access(path, how) == 0; }

bool truncateDescriptor(int fd, off_t length) { return ftruncate(fd, length) == 0; }

namespace {

// Non-blocking, so that a FIFO in the place of a file does not stop the run.
constexpr int kModeOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Empty pieces are dropped, so leading, doubled and trailing slashes do not matter: "a//b/" gives
// "a" and "b".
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
  // An empty sub yields no components, and the mode is then set on base itself.
  std::vector<std::string> parts = components(sub);
  Fd at(::open(base, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!at.valid()) return errno == ENOENT ? ModeResult::kMissing : ModeResult::kFailed;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Only the last component may be something other than a directory.
    int flags = kModeOpenFlags | (i + 1 < parts.size() ? O_DIRECTORY : 0);
    // Each component is opened relative to the descriptor before it, so renaming a directory
    // already passed cannot redirect the walk. A link fails with an error other than ENOENT and
    // gives kFailed.
    Fd next(openat(at.get(), parts[i].c_str(), flags));
    if (!next.valid()) return errno == ENOENT ? ModeResult::kMissing : ModeResult::kFailed;
    at = std::move(next);
  }
  return fchmod(at.get(), mode) == 0 ? ModeResult::kChanged : ModeResult::kFailed;
}

bool makeDirectoriesBelow(const char *base, const std::string &sub, mode_t mode) {
  Fd at(::open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string &part : components(sub)) {
    if (!at.valid()) return false;
    bool created = mkdirat(at.get(), part.c_str(), mode) == 0;
    // EEXIST is no failure yet; the open below decides whether what is there can serve as a
    // directory. Levels that existed before keep their own mode.
    if (!created && errno != EEXIST) return false;
    at = oxa::sys::openDirectoryAt(at.get(), part);
    // mkdir leaves out what the umask takes away.
    if (at.valid() && created && fchmod(at.get(), mode) != 0) return false;
  }
  return at.valid();
}

int runProgram(const std::string &path, const std::vector<std::string> &arguments) {
  // What this process printed comes before what the program prints.
  fflush(stdout);
  fflush(stderr);
  int status = oxa::sys::runProgram(path, arguments, true);
  if (status < 0) return 127;
  // An exit code of 3 is returned as 3; death by signal 9 gives 128 + 9 = 137.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace oxaconfig::os
