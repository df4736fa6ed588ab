// Percent-decoding of response-file values, copies that replace a destination whole, and the
// file-name part of a path.
#include "agent/install/lib/install_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/install/lib/install_limits.h"

using namespace qor::install;
using qor::sys::os;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How a copy went: a destination that cannot be replaced now may be replaceable on a later try.
enum class CopyOutcome { kCopied, kFailed, kRetryable };

// The mode of a copy: the source's, or the one given.
constexpr mode_t kSourceMode = static_cast<mode_t>(-1);

CopyOutcome copyThroughTemporary(const char *source, const char *destination, mode_t mode) {
  qor::files::UniqueFd in(os().open(source, O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    ZYL_ERROR(TRACE_INSTALL, "open failed on input file: %s (errno = %d)", source, errno);
    return CopyOutcome::kFailed;
  }
  struct stat st;
  if (os().fstat(in.get(), &st) != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Problem reading file %s (errno = %d)", source, errno);
    return CopyOutcome::kFailed;
  }
  // The copy is made beside the destination and renamed over it once complete, so the
  // destination is never missing nor cut short.
  qor::files::ReplaceOptions options;
  options.newFileMode = mode == kSourceMode ? st.st_mode & 0777 : mode;
  options.keepMode = false;
  qor::files::DurableWriter out(destination, options);
  if (out.open() != 0) {
    int error = errno;
    ZYL_ERROR(TRACE_INSTALL, "open failed on output file: %s (errno = %d)", destination, error);
    // A directory that is not there does not appear by waiting.
    return error == ENOENT || error == ENOTDIR ? CopyOutcome::kFailed
                                               : CopyOutcome::kRetryable;
  }
  char block[kCopyBlock];
  for (;;) {
    ssize_t n = qor::files::readFull(in.get(), block, sizeof block);
    if (n < 0) {
      ZYL_ERROR(TRACE_INSTALL, "Problem reading file %s (errno = %d)", source, errno);
      return CopyOutcome::kFailed;
    }
    if (n == 0) break;
    if (out.write(block, static_cast<size_t>(n)) != 0) {
      ZYL_ERROR(TRACE_INSTALL, "Write failed on %s (errno = %d)", out.failure().path.c_str(),
                errno);
      return CopyOutcome::kRetryable;
    }
  }
  int rc = out.commit();
  if (rc < 0) {
    ZYL_ERROR(TRACE_INSTALL, "Write failed: %s of %s (errno = %d)", out.failure().step, destination,
              errno);
    return CopyOutcome::kRetryable;
  }
  if (rc > 0)
    ZYL_ERROR(TRACE_INSTALL, "Write failed: %s of %s (errno = %d)", out.failure().step, destination,
              out.failure().error);
  return CopyOutcome::kCopied;
}

}  // namespace

int decodeContent(char *text) {
  if (text == nullptr) return 0;
  int decoded = 0;
  char *out = text;
  for (const char *p = text; *p != '\0';) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '+') {
      *out++ = ' ';
      decoded = 1;
      ++p;
    } else if (c == '%') {
      int high = hexValue(p[1]);
      int low = high < 0 ? -1 : hexValue(p[2]);
      if (low < 0) return -1;
      int byte = high * 16 + low;
      // A decoded control character could end a line of the file the value is written into.
      if (byte < 0x20 || byte == 0x7F) return -1;
      *out++ = static_cast<char>(byte);
      decoded = 1;
      p += 3;
    } else if (c >= 0x20 && c <= 0x7E) {
      *out++ = static_cast<char>(c);
      ++p;
    } else {
      return -1;
    }
  }
  *out = '\0';
  return decoded;
}

void oneSecondWait(void) { os().sleepMillis(kCopyRetryWaitMillis); }

int copy(const char *source, const char *destination) {
  return qor::guarded(0, [&]() -> int {
    if (source == nullptr || destination == nullptr) return 0;
    return copyThroughTemporary(source, destination, kSourceMode) == CopyOutcome::kCopied ? 1 : 0;
  });
}

int copyFile(const char *source, const char *destination) {
  return copyFileWithMode(source, destination, kSourceMode);
}

int copyFileWithMode(const char *source, const char *destination, mode_t mode) {
  return qor::guarded(-1, [&]() -> int {
    if (source == nullptr || destination == nullptr) return -1;
    for (int tries = 1;; ++tries) {
      CopyOutcome outcome = copyThroughTemporary(source, destination, mode);
      if (outcome == CopyOutcome::kCopied) {
        ZYL_TRACE_MIN(TRACE_INSTALL, "Copy %s in %s\n", source, destination);
        return 0;
      }
      if (outcome == CopyOutcome::kFailed || tries >= kCopyTries) break;
      oneSecondWait();
    }
    ZYL_ERROR(TRACE_INSTALL, "Error copying files: %s --> %s.", source, destination);
    return -1;
  });
}

const char *getFileName(const char *path) {
  if (path == nullptr) return nullptr;
  const char *slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : nullptr;
}
