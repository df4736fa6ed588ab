// The protocol's string buffer: capacity grows in whole chunks of the size given at creation.
#include "agent/net/string_buffer.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "agent/common/utility/stream/stream_limits.h"

// Holds a growing text in one heap block, with size, cursor and final NUL moved together on each
// append or reset. The block has one byte beyond the capacity for that NUL. Growth may move it, so
// a pointer from getString is good only until the next append.
StringBuffer *newStringBuffer(int32_t size) {
  if (size < 1) size = 1;
  StringBuffer *buf = static_cast<StringBuffer *>(calloc(1, sizeof(StringBuffer)));
  if (buf == nullptr) return nullptr;
  buf->data = static_cast<char *>(malloc(static_cast<size_t>(size) + 1));
  if (buf->data == nullptr) {
    free(buf);
    return nullptr;
  }
  buf->data[0] = '\0';
  buf->cursor = buf->data;
  buf->capacity = size;
  buf->chunkSize = size;
  buf->chunkCount = 1;
  return buf;
}

void freeStringBuffer(StringBuffer *buf) {
  if (buf == nullptr) return;
  free(buf->data);
  free(buf);
}

StringBuffer *resetBuffer(StringBuffer *buf) {
  // The block and its capacity stay, so refilling up to the old capacity allocates nothing.
  buf->size = 0;
  buf->cursor = buf->data;
  buf->data[0] = '\0';
  return buf;
}

int32_t appendString(void *buffer, const void *bytes, int32_t length, int32_t) {
  StringBuffer *buf = static_cast<StringBuffer *>(buffer);
  if (length <= 0) return length < 0 ? ZYL_STREAM_IO_ERROR : 0;
  int32_t room = buf->capacity - buf->size;
  if (length > room) {
    // Grow by as many whole chunks as the bytes beyond the free room need.
    int64_t extra = (static_cast<int64_t>(length) - room + buf->chunkSize - 1) / buf->chunkSize;
    // With chunks of 64, 60 bytes held and 100 to add, 96 lack room: two more chunks, capacity
    // 192.
    int64_t capacity = (buf->chunkCount + extra) * buf->chunkSize;
    // Leaves the NUL's extra byte within the int32_t range too.
    if (capacity > INT32_MAX - 1) return ZYL_STREAM_IO_ERROR;
    // The old pointer is kept until realloc succeeds, so a failure leaves the buffer intact.
    char *data = static_cast<char *>(realloc(buf->data, static_cast<size_t>(capacity) + 1));
    if (data == nullptr) return ZYL_STREAM_IO_ERROR;
    buf->data = data;
    buf->chunkCount += static_cast<int32_t>(extra);
    buf->capacity = static_cast<int32_t>(capacity);
  }
  // bytes must not point into this buffer, as the block may just have moved.
  memcpy(buf->data + buf->size, bytes, static_cast<size_t>(length));
  buf->size += length;
  buf->data[buf->size] = '\0';
  buf->cursor = buf->data + buf->size;
  return length;
}

int32_t appendStringNullTerminated(StringBuffer *buf, const char *text) {
  size_t n = strlen(text);
  if (n > INT32_MAX) return ZYL_STREAM_IO_ERROR;
  return appendString(buf, text, static_cast<int32_t>(n));
}

int32_t getSize(const StringBuffer *buf) { return buf->size; }

char *getString(StringBuffer *buf) { return buf->data; }
