// Whole-file reads and durable replacement for the key database and stash files.
#include "platform/kpzkit/src/unix/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kpzkit/src/kpzkit_limits.h"

namespace kpz {
namespace {

// Carries on after short writes and interrupted calls, until the whole length is written or a real
// error comes back.
int writeAll(int fd, const unsigned char *p, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and would loop without end, so it is reported as EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives the current directory.
std::string directoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new or renamed directory entry survives a crash only once the directory itself is synced.
int syncDirectory(const std::string &path) {
  int fd = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return rc;
}

// Writes the bytes into a new file beside path and gives its name; "" and the errno on failure.
std::string writeTemporary(const std::string &path, const void *data, size_t length, int &error) {
  // The temporary file sits in the target's directory because rename() and link() cannot cross
  // file systems.
  std::string name = path + ".XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    error = errno;
    return "";
  }
  error = writeAll(fd, static_cast<const unsigned char *>(data), length);
  // Synced before the caller gives the file its final name, so that a crash cannot leave that name
  // on incomplete data.
  if (error == 0 && fsync(fd) != 0) error = errno;
  // close() can report a delayed write error; an earlier error takes precedence.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(name.c_str());
    return "";
  }
  return name;
}

}  // namespace

ReadResult readWholeFile(const std::string &path, size_t maxBytes,
                         std::vector<unsigned char> &out) {
  out.clear();
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG check below
  // then rejects it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadResult::NotFound : ReadResult::Error;
  struct stat st;
  ReadResult result = ReadResult::Ok;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = ReadResult::Error;
  } else if (static_cast<size_t>(st.st_size) > maxBytes) {
    result = ReadResult::TooLarge;
  } else {
    // Sized once, so that no reallocation leaves a copy of a secret (a stash) behind.
    out.reserve(static_cast<size_t>(st.st_size));
    unsigned char chunk[kReadChunkBytes];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = ReadResult::Error;
        break;
      }
      if (n == 0) break;
      // The file may grow after fstat. With a limit of 100, a file that measured 90 and now yields
      // 120 bytes still ends as TooLarge.
      if (out.size() + static_cast<size_t>(n) > maxBytes) {
        result = ReadResult::TooLarge;
        break;
      }
      out.insert(out.end(), chunk, chunk + n);
    }
    OPENSSL_cleanse(chunk, sizeof chunk);
  }
  close(fd);
  if (result != ReadResult::Ok) {
    // The wipe has to come before clear(), which sets the size to 0.
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
  }
  return result;
}

int replaceFile(const std::string &path, const void *data, size_t length) {
  int error = 0;
  std::string temporary = writeTemporary(path, data, length, error);
  if (temporary.empty()) return error;
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    unlink(temporary.c_str());
    return error;
  }
  return syncDirectory(path);
}

int createFile(const std::string &path, const void *data, size_t length) {
  int error = 0;
  std::string temporary = writeTemporary(path, data, length, error);
  if (temporary.empty()) return error;
  // link() refuses an existing name, so two creators cannot both succeed.
  if (link(temporary.c_str(), path.c_str()) != 0) error = errno;
  // Runs in both cases: after a successful link the file has two names and this removes the spare
  // one, after a failure it removes the leftover.
  unlink(temporary.c_str());
  return error != 0 ? error : syncDirectory(path);
}

int removeFile(const std::string &path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

bool fileExists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing, just as it does
  // for link() in createFile.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace kpz
