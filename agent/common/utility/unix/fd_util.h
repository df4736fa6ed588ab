// Descriptor helpers of the file utilities over the system layer: an owning descriptor, whole
// reads and writes, and the one durable writer that replaces a file whole.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "agent/common/utility/unix/system.h"

namespace qor::files {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; 0, or -1 when close failed.
  int reset(int fd = -1);

 private:
  int fd_;
};

// Reads until size bytes or the end of the file; the count, or -1.
ssize_t readFull(int fd, void *buffer, size_t size);
// Writes all bytes; 0, or -1.
int writeAll(int fd, const void *data, size_t size);

// A stdio stream whose reads, writes, seeks and close go through the system layer. The mode is
// fopen's ("r", "w", "a", optionally "+", then "e" close-on-exec and "x" exclusive); openStream
// creates a missing file with createMode (less the umask). NULL with errno on failure; streamOver
// owns fd once it returns a stream.
FILE *openStream(const char *path, const char *mode, mode_t createMode = 0666);
FILE *streamOver(int fd, const char *mode);

// Why a reader of outside input refused a file.
enum class Refusal { kNone, kNotRegular, kTooLarge };
// "not a regular file", "too large" ("" for kNone), for the messages that name the path.
const char *refusalText(Refusal refusal);

// Opens a file for reading as a reader of outside input must: without blocking (a FIFO at the path
// does not hang the caller), a regular file only (no device, no directory), at most limit bytes (a
// larger file is refused, and one that grows past the limit fails the read that passes it, errno
// EFBIG). NULL with errno and *refusal (when not kNone) on failure.
FILE *openReadStream(const char *path, size_t limit, Refusal *refusal);
// The whole content of such a file; 0, or the errno of the failure (EINVAL not a regular file,
// EFBIG too large, with *refusal saying so).
int readRegularFile(const char *path, size_t limit, std::string *text, Refusal *refusal);

// Every entry of the directory at path ("." and ".." included), appended; 0, or -1 (errno).
int readDirectory(const char *path, std::vector<qor::sys::DirEntry> *entries);

// Syncs the directory holding file, so that a rename into it is durable; 0, or -1.
int syncDirectoryOf(const std::string &file);

// How a durable writer gives the new file its attributes.
struct ReplaceOptions {
  // Mode of the new file where the target does not exist yet (or keepMode is false).
  mode_t newFileMode = 0600;
  // An existing target's mode is kept.
  bool keepMode = true;
  // The new file gets the old one's owner where the process may give it.
  bool keepOwner = false;
};

// Where a durable write stopped: the step ("creating a temporary file", "fchmod", "fchown",
// "write", "fsync", "close", "rename", "fsync of the directory"), the path the step worked on and
// its errno.
struct ReplaceFailure {
  const char *step = nullptr;
  std::string path;
  int error = 0;
};

// The one way a file's whole content is replaced, written in as many pieces as the caller has, so
// that a reader, a crash or a full disk sees the old file or the new one, never a part of one: a
// temporary file "<target>.XXXXXX" (mode 0600) beside the target takes the bytes, then commit()
// gives it its mode (and owner), syncs it, closes it, renames it over the target and syncs the
// directory. Until a
// commit succeeds the target is untouched; the temporary file is removed when the writer goes
// uncommitted or a commit fails before the rename. Each failing call returns -1 with errno set and
// failure() telling the step.
class DurableWriter {
 public:
  DurableWriter(const std::string &target, const ReplaceOptions &options = ReplaceOptions());
  ~DurableWriter();
  DurableWriter(const DurableWriter &) = delete;
  DurableWriter &operator=(const DurableWriter &) = delete;
  // Makes the temporary file; 0, or -1.
  [[nodiscard]] int open();
  // Appends bytes; 0, or -1.
  [[nodiscard]] int write(const void *data, size_t size);
  [[nodiscard]] int write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Puts the file in place: over the target (replace), or only where no target exists yet
  // (replace false: -1 with errno EEXIST when one does). 0; 1 when only the directory sync failed
  // (the new file is in place); -1.
  [[nodiscard]] int commit(bool replace = true);
  const ReplaceFailure &failure() const { return failure_; }
  // The temporary file's path (its last six characters are "XXXXXX" until open() succeeded).
  const std::string &temporaryPath() const { return path_; }

 private:
  int stop(const char *step, const std::string &path, int result);
  int giveAttributes();

  std::string target_, path_, dir_;
  ReplaceOptions options_;
  UniqueFd fd_;
  bool created_ = false, committed_ = false;
  ReplaceFailure failure_;
};

// The file that a whole-file replacement of path replaces: a symbolic link stays and its target
// gets the new content (the path itself when it does not resolve, as for a file still to come).
std::string replacementTarget(const char *path);

// A DurableWriter of the whole bytes at once. 0; 1 when only the directory sync failed; -1.
// *failure (when given) tells the step on 1 and -1, and errno holds its error.
int replaceWholeFile(const std::string &target, std::string_view bytes,
                     const ReplaceOptions &options, ReplaceFailure *failure);

}  // namespace qor::files
