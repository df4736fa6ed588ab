// The file Stream: a descriptor over a path, opened in place or replaced by a new private file.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/stream.h"
#include "agent/common/utility/stream/stream_util.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

namespace {

FileStreamImpl *fileImpl(void *impl) { return static_cast<FileStreamImpl *>(impl); }

int32_t openExisting(FileStreamImpl *f) {
  // Read and write access is asked for even if the caller only reads, so a file the agent may not
  // write fails to open here. O_CLOEXEC keeps the descriptor out of programs started later.
  int fd = os().open(f->path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because the trace call may change errno before the return line uses it.
    int err = errno;
    ZYL_ERROR(TRACE_SYSTEM, "zyl_fopen: open of %s failed - errno: %d", f->path, err);
    // A missing file gets its own code; other failures return the plain errno value, so callers
    // must take any nonzero result as a failure, as initBufferStream does.
    return err == ENOENT ? ZYL_STREAM_NO_FILE : err;
  }
  f->descriptor = fd;
  return 0;
}

// A new file is private to the agent and never created through a link planted at the path.
int32_t openReplaced(FileStreamImpl *f) {
  // ENOENT only means there was nothing to remove.
  if (os().unlink(f->path) != 0 && errno != ENOENT) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_fopen: removal of %s failed - errno: %d", f->path, errno);
    return ZYL_STREAM_IO_ERROR;
  }
  // O_EXCL makes the call fail if something has appeared at the path since the unlink, and
  // O_APPEND puts each write at the current end of the file.
  int fd = os().open(f->path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     ZYL_FILE_STREAM_CREATE_MODE);
  if (fd < 0) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_fopen: creation of %s failed - errno: %d", f->path, errno);
    return ZYL_STREAM_IO_ERROR;
  }
  f->descriptor = fd;
  return 0;
}

}  // namespace

Stream *newFileStream(const char *path, int32_t pathLength, int32_t mode) {
  Stream *stream = stream_util::newPathStream<FileStreamImpl>(
      path, pathLength,
      Stream{nullptr, zyl_fopen, zyl_fread, zyl_fwrite, zyl_fclose, closeFileStream});
  if (stream == nullptr) return nullptr;
  FileStreamImpl *f = fileImpl(stream->impl);
  f->mode = mode;
  // -1 stands for no open file, so zyl_fclose on a stream that was never opened returns 0.
  f->descriptor = -1;
  f->written = 0;
  return stream;
}

void closeFileStream(Stream *stream) { stream_util::freePathStream<FileStreamImpl>(stream); }

int32_t zyl_fopen(void *impl) {
  FileStreamImpl *f = fileImpl(impl);
  // Cleared before the attempt, so that a failed open leaves zyl_fclose nothing to close.
  f->descriptor = -1;
  switch (f->mode) {
    case ZYL_FILE_OPEN_EXISTING:
      return openExisting(f);
    case ZYL_FILE_REPLACE:
      return openReplaced(f);
    default:
      ZYL_ERROR(TRACE_SYSTEM, "zyl_fopen: unknown open mode %d for %s", f->mode, f->path);
      return ZYL_STREAM_IO_ERROR;
  }
}

int32_t zyl_fread(void *impl, void *buffer, int32_t size, int32_t) {
  FileStreamImpl *f = fileImpl(impl);
  // A read of zero bytes would return 0 and be taken below for the end of the file.
  if (size <= 0) return 0;
  ssize_t n;
  do {
    n = os().read(f->descriptor, buffer, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n > 0) return static_cast<int32_t>(n);
  if (n == 0) return ZYL_STREAM_END;
  ZYL_ERROR(TRACE_SYSTEM, "zyl_fread: read of %s failed - errno: %d", f->path, errno);
  return ZYL_STREAM_IO_ERROR;
}

int32_t zyl_fwrite(void *impl, const void *data, int32_t length, int32_t) {
  FileStreamImpl *f = fileImpl(impl);
  if (length < 0) return ZYL_STREAM_IO_ERROR;
  ssize_t n;
  do {
    // One write may take fewer bytes than asked: of 100 bytes it may take 60, and 60 is returned.
    // flushBufferedStream then calls again with the remaining 40.
    n = os().write(f->descriptor, data, static_cast<size_t>(length));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_fwrite: write to %s failed - errno: %d", f->path, errno);
    return ZYL_STREAM_IO_ERROR;
  }
  f->written += static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

int32_t zyl_fclose(void *impl) {
  FileStreamImpl *f = fileImpl(impl);
  int rc = f->descriptor >= 0 ? os().close(f->descriptor) : 0;
  // Cleared even if close failed, since the system may soon give the same number to another file.
  f->descriptor = -1;
  return rc;
}
