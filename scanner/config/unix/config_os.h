// The configurator's own system calls, beside the scanner tools' shared platform layer
// (scanner/installer/unix): its text streams, the plain open of its editors, the walks that set
// modes and create directories without following links, and the exit status of a program run.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "scanner/installer/unix/oxa_fs.h"

namespace oxaconfig::os {

using oxa::sys::Fd;

// A stdio stream over a descriptor it owns. close() reports whether everything written reached
// the file; the destructor closes without asking.
class TextStream {
 public:
  TextStream() = default;
  // Takes the descriptor; mode as for fdopen ("r", "r+", "w").
  TextStream(Fd fd, const char *mode);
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

// The system's open.
[[nodiscard]] Fd openPath(const char *path, int flags, mode_t mode);
// Creates (or truncates) the file for reading and writing with exactly the mode.
[[nodiscard]] Fd createForUpdate(const char *path, mode_t mode);
// The system's access test; how is an access mode (F_OK, W_OK, ...).
[[nodiscard]] bool accessible(const char *path, int how);
[[nodiscard]] bool truncateDescriptor(int fd, off_t length);

// Results of setModeBelow.
enum class ModeResult { kChanged, kMissing, kFailed };

// Sets the mode of base/sub, walking sub from base without following a link in any of its
// components (base itself is trusted); a missing component gives kMissing.
[[nodiscard]] ModeResult setModeBelow(const char *base, const std::string &sub, mode_t mode);

// Creates the missing directories of sub below base with exactly the mode, never through a
// link. False when a level cannot be made or is not a directory.
[[nodiscard]] bool makeDirectoriesBelow(const char *base, const std::string &sub, mode_t mode);

// Runs the program with the arguments after argv[0] without a shell, sharing this process's
// standard streams, and waits for it. The result is its exit code, 128 + the signal that ended
// it, or 127 when it could not be started: never a raw wait status, whose exit code 1 reads 256
// and, cut to an exit status, 0.
int runProgram(const std::string &path, const std::vector<std::string> &arguments);

}  // namespace oxaconfig::os
