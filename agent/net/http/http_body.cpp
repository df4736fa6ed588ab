// POST bodies: text in memory, upload files by reference until they are sent.
#include "agent/net/http/http_body.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <new>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/net/net_limits.h"

namespace {

// Writes every byte through the Stream's write slot; false on a failure or no progress.
bool writeAll(Stream *out, const char *data, int64_t length) {
  // The comparison is made in 64 bits before the cast, so a length beyond the int32_t range still
  // becomes pieces that the write slot can take.
  while (length > 0) {
    int32_t piece = length > kUploadChunk ? kUploadChunk : static_cast<int32_t>(length);
    int32_t n = out->write(out->impl, data, piece, 0);
    // Zero counts as a failure, because a stream that accepts nothing would keep this loop running
    // forever.
    if (n <= 0) return false;
    data += n;
    length -= n;
  }
  return true;
}

// The size of a regular file opened for reading, or -1.
int64_t openedSize(const char *path, qor::files::UniqueFd *fd) {
  fd->reset(qor::sys::os().open(path, O_RDONLY | O_CLOEXEC));
  struct stat st;
  // The checks run on the open descriptor, not on the path, so the size belongs to the very file
  // that is read next. Directories and pipes are turned away because their st_size does not tell
  // how many bytes a read delivers.
  if (fd->get() < 0 || qor::sys::os().fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - cannot read the upload file %s", path);
    return -1;
  }
  return st.st_size;
}

// Copies exactly size bytes of the file to out in pieces of chunk bytes; the file must end there.
bool copyFile(int fd, const char *path, int64_t size, Stream *out, int32_t chunk) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(chunk)]);
  if (buffer == nullptr) return false;
  int64_t left = size;
  while (left > 0) {
    // With size 10 and chunk 4 the reads ask for 4, 4 and 2 bytes, so bytes appended to the file
    // meanwhile are never sent.
    size_t want = static_cast<size_t>(left < chunk ? left : chunk);
    ssize_t n = qor::sys::os().read(fd, buffer.get(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ZYL_ERROR(TRACE_NETWORK, "ERROR - the upload file %s ended %ld bytes early", path,
                static_cast<long>(left));
      return false;
    }
    if (!writeAll(out, buffer.get(), n)) return false;
    left -= n;
  }
  // One more read must report the end of the file. A byte here means the file grew, and an error
  // also fails the copy.
  char extra;
  ssize_t n;
  while ((n = qor::sys::os().read(fd, &extra, 1)) < 0 && errno == EINTR) {
  }
  if (n != 0) {
    ZYL_ERROR(TRACE_NETWORK, "ERROR - the upload file %s changed while it was sent", path);
    return false;
  }
  return true;
}

}  // namespace

HttpBody *newHttpBody() { return new (std::nothrow) HttpBody(); }

void freeHttpBody(HttpBody *body) {
  if (body == nullptr) return;
  for (HttpBody::Segment &s : body->segments) freeStringBuffer(s.text);
  delete body;
}

// Consecutive writes join the last text segment, while text after a file starts a new one, which
// keeps the sending order. Writing 5 bytes, taking a file of 100 and writing 3 more gives segments
// of 5, 100 and 3 and a body size of 108.
int32_t httpBodyWrite(void *impl, const void *data, int32_t length, int32_t) {
  HttpBody *body = static_cast<HttpBody *>(impl);
  if (length < 0) return ZYL_STREAM_IO_ERROR;
  try {
    if (body->segments.empty() || body->segments.back().text == nullptr) {
      StringBuffer *text = newStringBuffer(kBodyBufferChunk);
      if (text == nullptr) return ZYL_STREAM_IO_ERROR;
      body->segments.push_back({text, std::string(), 0});
    }
  } catch (const std::bad_alloc &) {
    return ZYL_STREAM_IO_ERROR;
  }
  HttpBody::Segment &s = body->segments.back();
  int32_t n = appendString(s.text, data, length);
  if (n < 0) return n;
  s.size += n;
  body->size += n;
  return n;
}

Stream *newHttpBodyStream(HttpBody *body) {
  return new (std::nothrow) Stream{body, nullptr, nullptr, httpBodyWrite, nullptr, nullptr};
}

int appendFileToStream(Stream *out, const char *path) {
  qor::files::UniqueFd fd;
  int64_t size = openedSize(path, &fd);
  if (size < 0) return -1;
  // The write slot's address tells a body Stream from the others, and the cast of impl below
  // depends on this test.
  if (out->write != httpBodyWrite)
    return copyFile(fd.get(), path, size, out, kFileCopyChunk) ? 0 : -1;
  HttpBody *body = static_cast<HttpBody *>(out->impl);
  try {
    body->segments.push_back({nullptr, path, size});
  } catch (const std::bad_alloc &) {
    return -1;
  }
  // Added only after the segment is stored, so the total stays the sum of the segments.
  body->size += size;
  return 0;
}

int sendHttpBody(const HttpBody *body, Stream *out, BufferedStream *buffered, Stream *raw) {
  bool direct = buffered != nullptr && raw != nullptr;
  for (const HttpBody::Segment &s : body->segments) {
    if (s.text != nullptr) {
      if (!writeAll(out, s.text->data, s.text->size)) return -1;
      continue;
    }
    qor::files::UniqueFd fd;
    // The file is opened anew, since only its path and size were kept. A failed open gives -1,
    // which no stored size equals, so it ends here too.
    if (openedSize(s.path.c_str(), &fd) != s.size) {
      ZYL_ERROR(TRACE_NETWORK, "ERROR - the upload file %s changed before it was sent",
                s.path.c_str());
      return -1;
    }
    // The request head and earlier text may still sit in the buffer; without this flush the file's
    // bytes would overtake them on the raw stream.
    if (direct && flushBufferedStream(buffered) < 0) return -1;
    if (!copyFile(fd.get(), s.path.c_str(), s.size, direct ? raw : out, kUploadChunk)) return -1;
  }
  return 0;
}
