// The line Stream: a text file read line by line with every white-space character removed.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/stream.h"
#include "agent/common/utility/stream/stream_util.h"
#include "agent/common/utility/unix/fd_util.h"

namespace {

KerConfFileStreamImpl *lineImpl(void *impl) { return static_cast<KerConfFileStreamImpl *>(impl); }

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

Stream *newKerConfFileStream(const char *path, int32_t pathLength) {
  Stream *stream = stream_util::newPathStream<KerConfFileStreamImpl>(
      path, pathLength,
      Stream{nullptr, zyl_kcfopen, zyl_kcfread, zyl_kcfwrite, zyl_kcfclose, nullptr});
  if (stream != nullptr) lineImpl(stream->impl)->file = nullptr;
  return stream;
}

void closeKerConfFileStream(Stream *stream) {
  stream_util::freePathStream<KerConfFileStreamImpl>(stream);
}

int32_t zyl_kcfopen(void *impl) {
  KerConfFileStreamImpl *k = lineImpl(impl);
  k->file = qor::files::openStream(k->path, "re");
  if (k->file == nullptr) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_kcfopen: open of %s failed - errno: %d", k->path, errno);
    return ZYL_STREAM_IO_ERROR;
  }
  return 0;
}

// At most ZYL_KCF_LINE_CHARS characters of a line per call, and never more than the buffer holds
// with its terminator; the rest of a longer line comes with the next calls.
int32_t zyl_kcfread(void *impl, void *buffer, int32_t size, int32_t) {
  KerConfFileStreamImpl *k = lineImpl(impl);
  if (k->file == nullptr || buffer == nullptr || size < 2) return ZYL_STREAM_IO_ERROR;
  char piece[ZYL_KCF_LINE_CHARS + 1];
  int limit = std::min<int32_t>(size, ZYL_KCF_LINE_CHARS + 1);
  if (fgets(piece, limit, k->file) == nullptr) {
    if (ferror(k->file)) {
      ZYL_ERROR(TRACE_SYSTEM, "zyl_kcfread: read of %s failed - errno: %d", k->path, errno);
      return ZYL_STREAM_IO_ERROR;
    }
    return ZYL_STREAM_END;
  }
  char *out = static_cast<char *>(buffer);
  int32_t n = 0;
  for (const char *p = piece; *p != '\0'; ++p)
    if (!isBlank(*p)) out[n++] = *p;
  out[n++] = '\0';
  return n;
}

int32_t zyl_kcfwrite(void *, const void *, int32_t, int32_t) { return ZYL_STREAM_IO_ERROR; }

int32_t zyl_kcfclose(void *impl) {
  KerConfFileStreamImpl *k = lineImpl(impl);
  if (k->file == nullptr) return 0;
  int rc = fclose(k->file);
  k->file = nullptr;
  return rc;
}
