// Small helpers shared by the Stream kinds.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <new>

#include "agent/common/utility/stream/stream.h"

namespace stream_util {

// malloc'ed copy of length bytes of text plus a terminating zero byte; NULL when memory runs out.
char *copyText(const char *text, int32_t length);

// A Stream record over a new implementation record of a kind that keeps a path copy in `path`;
// slots are copied from the template. NULL when memory runs out (nothing stays allocated).
template <class Impl>
Stream *newPathStream(const char *path, int32_t pathLength, const Stream &slots) {
  if (path == nullptr || pathLength < 0) return nullptr;
  Stream *stream = new (std::nothrow) Stream(slots);
  Impl *impl = new (std::nothrow) Impl();
  char *copy = copyText(path, pathLength);
  if (stream == nullptr || impl == nullptr || copy == nullptr) {
    delete stream;
    delete impl;
    free(copy);
    return nullptr;
  }
  impl->path = copy;
  stream->impl = impl;
  return stream;
}

// Frees what newPathStream made; closes nothing.
template <class Impl>
void freePathStream(Stream *stream) {
  if (stream == nullptr) return;
  Impl *impl = static_cast<Impl *>(stream->impl);
  if (impl != nullptr) free(impl->path);
  delete impl;
  delete stream;
}

}  // namespace stream_util
