// The system calls of the configurator: descriptors and text streams, modes, directories
// walked by descriptor, and the run of an outside program.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace oxaconfig::os {

// An open descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept;
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  ~UniqueFd();

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release();
  // Closes now; false when the close reported an error.
  [[nodiscard]] bool close();

 private:
  int fd_ = -1;
};

// A stdio stream over a descriptor it owns. close() reports whether everything written reached
// the file; the destructor closes without asking.
class TextStream {
 public:
  TextStream() = default;
  // Takes the descriptor; mode as for fdopen ("r", "r+", "w").
  TextStream(UniqueFd fd, const char *mode);
  TextStream(TextStream &&other) noexcept;
  TextStream &operator=(TextStream &&other) noexcept;
  TextStream(const TextStream &) = delete;
  TextStream &operator=(const TextStream &) = delete;
  ~TextStream();

  bool valid() const { return file_ != nullptr; }
  FILE *get() const { return file_; }
  [[nodiscard]] bool close();

 private:
  FILE *file_ = nullptr;
};

// Opens the path for reading only; a missing file stays missing (*missing, when asked, tells
// that this was the reason).
[[nodiscard]] UniqueFd openForReading(const char *path, bool *missing = nullptr);
// The system's open.
[[nodiscard]] UniqueFd openPath(const char *path, int flags, mode_t mode);
[[nodiscard]] bool pathExists(const char *path);
// The system's access test; how is an access mode (F_OK, W_OK, ...).
[[nodiscard]] bool accessible(const char *path, int how);
// The permission bits of the path, following a final link.
[[nodiscard]] bool pathMode(const char *path, mode_t *mode);
[[nodiscard]] bool setPathMode(const char *path, mode_t mode);
// Sets the mode of the path itself: a final link is refused, not followed, so that a link
// planted in a shared directory cannot hand its target's mode to the caller.
[[nodiscard]] bool setPathModeNoFollow(const char *path, mode_t mode);
[[nodiscard]] bool setDescriptorMode(int fd, mode_t mode);
[[nodiscard]] bool truncateDescriptor(int fd, off_t length);
[[nodiscard]] bool syncDescriptor(int fd);
[[nodiscard]] bool makeDirectory(const char *path, mode_t mode);
[[nodiscard]] bool renamePath(const char *from, const char *to);
// Removes a file, or an empty directory.
[[nodiscard]] bool removePath(const char *path);
// Sets the process umask and gives the one before.
mode_t exchangeUmask(mode_t mask);
// Sets an environment variable of the process.
[[nodiscard]] bool setEnvironment(const char *name, const char *value);
// The variable's value, or none.
const char *environment(const char *name);

// A directory opened by descriptor without following a link, so that a link swapped in while
// the tree is walked cannot lead the walk outside it.
class Directory {
 public:
  // The directory at the path, or below the parent at the name.
  static Directory open(const char *path);
  static Directory openBelow(const Directory &parent, const char *name);

  bool valid() const { return fd_.valid(); }
  // The names of the entries but "." and ".."; false when the listing failed.
  [[nodiscard]] bool names(std::vector<std::string> *out) const;
  // Whether the entry is a directory, not following a link; false when its status fails.
  [[nodiscard]] bool entryIsDirectory(const char *name, bool *isDirectory) const;
  // Removes the entry: a file or link, or an empty directory.
  [[nodiscard]] bool removeEntry(const char *name, bool isDirectory) const;
  // The entry as a directory, created with exactly the mode when it is missing (*created then
  // true); invalid when it cannot be made or is not a directory (a link is not followed).
  static Directory makeBelow(const Directory &parent, const char *name, mode_t mode,
                             bool *created);

 private:
  UniqueFd fd_;
};

// Results of setModeBelow.
enum class ModeResult { kChanged, kMissing, kFailed };

// Sets the mode of base/sub, walking sub from base without following a link in any of its
// components (base itself is trusted); a missing component gives kMissing.
[[nodiscard]] ModeResult setModeBelow(const char *base, const std::string &sub, mode_t mode);

// Creates the missing directories of sub below base with exactly the mode, never through a
// link; *created (when given) counts them. False when a level cannot be made or is a link.
[[nodiscard]] bool makeDirectoriesBelow(const char *base, const std::string &sub, mode_t mode,
                                        int *created);

// Runs the program with the arguments (argv[0] included) without a shell, sharing this
// process's standard streams, and waits for it. The result is its exit code, 128 + the signal
// that ended it, or 127 when it could not be started.
int runProgram(const char *path, const std::vector<std::string> &arguments);

}  // namespace oxaconfig::os
