// Descriptor helpers of the file utilities and the one durable writer, over the system layer.
#include "agent/common/utility/unix/fd_util.h"

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <sys/stat.h>

#include <new>
#include <vector>

namespace qor::files {

using qor::sys::os;

int UniqueFd::reset(int fd) {
  int rc = 0;
  if (fd_ >= 0) rc = os().close(fd_);
  fd_ = fd;
  return rc == 0 ? 0 : -1;
}

ssize_t readFull(int fd, void *buffer, size_t size) {
  size_t held = 0;
  while (held < size) {
    ssize_t n = os().read(fd, static_cast<char *>(buffer) + held, size - held);
    if (n < 0) return -1;
    if (n == 0) break;
    held += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(held);
}

int writeAll(int fd, const void *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = os().write(fd, static_cast<const char *>(data) + done, size - done);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

namespace {

// The stream functions over the table; the cookie is the descriptor.
int cookieFd(void *cookie) { return static_cast<int>(reinterpret_cast<intptr_t>(cookie)); }

ssize_t streamRead(void *cookie, char *buffer, size_t size) {
  return os().read(cookieFd(cookie), buffer, size);
}

ssize_t streamWrite(void *cookie, const char *data, size_t size) {
  // stdio takes a short count as a failure, so the whole buffer goes or nothing is reported.
  return writeAll(cookieFd(cookie), data, size) == 0 ? static_cast<ssize_t>(size) : 0;
}

int streamSeek(void *cookie, off64_t *offset, int whence) {
  off_t at = os().seek(cookieFd(cookie), static_cast<off_t>(*offset), whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int streamClose(void *cookie) { return os().close(cookieFd(cookie)); }

// The open flags of an fopen mode; -1 for a mode that is none.
int modeFlags(const char *mode) {
  int flags;
  switch (mode[0]) {
    case 'r':
      flags = 0;
      break;
    case 'w':
      flags = O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  bool update = false;
  for (const char *p = mode + 1; *p != '\0'; ++p) {
    if (*p == '+') update = true;
    if (*p == 'e') flags |= O_CLOEXEC;
    if (*p == 'x') flags |= O_EXCL;
  }
  int access = update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  return flags | access;
}

}  // namespace

FILE *streamOver(int fd, const char *mode) {
  cookie_io_functions_t functions = {streamRead, streamWrite, streamSeek, streamClose};
  return fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), mode, functions);
}

FILE *openStream(const char *path, const char *mode, mode_t createMode) {
  int flags = modeFlags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  UniqueFd fd(os().open(path, flags, createMode));
  if (!fd.valid()) return nullptr;
  FILE *stream = streamOver(fd.get(), mode);
  if (stream != nullptr) fd.release();
  return stream;
}

namespace {

// A reading stream's descriptor and the bytes it may still give.
struct LimitedRead {
  int fd;
  size_t left;
};

ssize_t limitedRead(void *cookie, char *buffer, size_t size) {
  LimitedRead *r = static_cast<LimitedRead *>(cookie);
  // One byte more than allowed shows a file grown past the limit.
  size_t ask = r->left < size ? r->left + 1 : size;
  ssize_t n = os().read(r->fd, buffer, ask);
  if (n < 0) return -1;
  if (static_cast<size_t>(n) > r->left) {
    errno = EFBIG;
    return -1;
  }
  r->left -= static_cast<size_t>(n);
  return n;
}

int limitedClose(void *cookie) {
  LimitedRead *r = static_cast<LimitedRead *>(cookie);
  int rc = os().close(r->fd);
  delete r;
  return rc;
}

// A regular file of at most limit bytes opened for reading, or -1 (errno, *refusal).
int openRegularForReading(const char *path, size_t limit, Refusal *refusal, size_t *size) {
  *refusal = Refusal::kNone;
  UniqueFd fd(os().open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return -1;
  struct stat info;
  if (os().fstat(fd.get(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    *refusal = Refusal::kNotRegular;
    errno = EINVAL;
    return -1;
  }
  if (static_cast<uint64_t>(info.st_size) > limit) {
    *refusal = Refusal::kTooLarge;
    errno = EFBIG;
    return -1;
  }
  *size = static_cast<size_t>(info.st_size);
  return fd.release();
}

}  // namespace

const char *refusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNotRegular:
      return "not a regular file";
    case Refusal::kTooLarge:
      return "too large";
    default:
      return "";
  }
}

FILE *openReadStream(const char *path, size_t limit, Refusal *refusal) {
  size_t size = 0;
  UniqueFd fd(openRegularForReading(path, limit, refusal, &size));
  if (!fd.valid()) return nullptr;
  LimitedRead *cookie = new (std::nothrow) LimitedRead{fd.get(), limit};
  if (cookie == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  cookie_io_functions_t functions = {limitedRead, nullptr, nullptr, limitedClose};
  FILE *stream = fopencookie(cookie, "r", functions);
  if (stream == nullptr) {
    delete cookie;
    return nullptr;
  }
  fd.release();
  return stream;
}

int readRegularFile(const char *path, size_t limit, std::string *text, Refusal *refusal) {
  size_t size = 0;
  UniqueFd fd(openRegularForReading(path, limit, refusal, &size));
  if (!fd.valid()) return errno != 0 ? errno : EIO;
  // The size is a hint; the file is read to its end (within the limit) whatever it holds by then.
  text->assign(size + 1, '\0');
  size_t held = 0;
  for (;;) {
    if (held == text->size()) text->resize(held + held / 2 + 1);
    ssize_t n = os().read(fd.get(), &(*text)[held], text->size() - held);
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) break;
    held += static_cast<size_t>(n);
    if (held > limit) {
      *refusal = Refusal::kTooLarge;
      return EFBIG;
    }
  }
  text->resize(held);
  return 0;
}

namespace {

std::string directoryOf(const std::string &file) {
  std::string copy(file);
  return dirname(&copy[0]);
}

int syncDirectory(const char *directory) {
  UniqueFd fd(os().open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && os().fsync(fd.get()) == 0 ? 0 : -1;
}

}  // namespace

int readDirectory(const char *path, std::vector<qor::sys::DirEntry> *entries) {
  UniqueFd fd(os().open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  return os().listDirectory(fd.get(), entries);
}

int syncDirectoryOf(const std::string &file) { return syncDirectory(directoryOf(file).c_str()); }

// Every text a write may need is made here, before there is a file to clean up: from the
// temporary file's creation to the end, nothing is allocated, so running out of memory cannot
// leave a temporary file behind or fail a commit that has put the new file in place.
DurableWriter::DurableWriter(const std::string &target, const ReplaceOptions &options)
    : target_(target), path_(target + ".XXXXXX"), dir_(directoryOf(target)), options_(options) {
  failure_.path.reserve(path_.size());
}

DurableWriter::~DurableWriter() {
  int error = errno;
  fd_.reset();
  if (created_ && !committed_) os().unlink(path_.c_str());
  errno = error;
}

int DurableWriter::stop(const char *step, const std::string &path, int result) {
  int error = errno;
  failure_.step = step;
  failure_.path.assign(path, 0, failure_.path.capacity());  // within the reserved room
  failure_.error = error;
  if (result < 0) {
    // Nothing of a failed write is kept: the target stays as it was.
    fd_.reset();
    if (created_ && !committed_) os().unlink(path_.c_str());
    created_ = false;
  }
  errno = error;
  return result;
}

int DurableWriter::open() {
  int fd = os().openTemporary(&path_[0], O_CLOEXEC);
  if (fd < 0) return stop("creating a temporary file", target_, -1);
  created_ = true;
  fd_.reset(fd);
  return 0;
}

int DurableWriter::giveAttributes() {
  struct stat info;
  bool known = os().stat(target_.c_str(), &info) == 0;
  mode_t mode = known && options_.keepMode ? info.st_mode & 07777 : options_.newFileMode;
  if (os().fchmod(fd_.get(), mode) != 0) return stop("fchmod", path_, -1);
  if (known && options_.keepOwner &&
      (info.st_uid != os().effectiveUser() || info.st_gid != os().effectiveGroup()) &&
      os().fchown(fd_.get(), info.st_uid, info.st_gid) != 0 && errno != EPERM)
    return stop("fchown", path_, -1);
  return 0;
}

int DurableWriter::write(const void *data, size_t size) {
  if (!fd_.valid()) {
    errno = EBADF;
    return stop("write", created_ ? path_ : target_, -1);
  }
  if (writeAll(fd_.get(), data, size) != 0) return stop("write", path_, -1);
  return 0;
}

int DurableWriter::commit(bool replace) {
  if (!fd_.valid()) {
    errno = EBADF;
    return stop("write", created_ ? path_ : target_, -1);
  }
  if (giveAttributes() != 0) return -1;
  if (os().fsync(fd_.get()) != 0) return stop("fsync", path_, -1);
  if (fd_.reset() != 0) return stop("close", path_, -1);
  int rc = replace ? os().rename(path_.c_str(), target_.c_str())
                   : os().renameNoReplace(path_.c_str(), target_.c_str());
  if (rc != 0) return stop("rename", target_, -1);
  committed_ = true;
  if (syncDirectory(dir_.c_str()) != 0) return stop("fsync of the directory", dir_, 1);
  return 0;
}

std::string replacementTarget(const char *path) {
  char resolved[PATH_MAX];
  if (os().realPath(path, resolved) == nullptr) return path;
  return resolved;
}

int replaceWholeFile(const std::string &target, std::string_view bytes,
                     const ReplaceOptions &options, ReplaceFailure *failure) {
  DurableWriter writer(target, options);
  int rc = writer.open();
  if (rc == 0) rc = writer.write(bytes);
  if (rc == 0) rc = writer.commit();
  if (rc != 0 && failure != nullptr) {
    // The outcome stands also when the copy of the step's path finds no memory.
    try {
      *failure = writer.failure();
    } catch (const std::bad_alloc &) {
      failure->step = writer.failure().step;
      failure->error = writer.failure().error;
      failure->path.clear();
    }
  }
  return rc;
}

}  // namespace qor::files
