// A growable text buffer that also serves as the write side of an in-memory Stream.
#pragma once

#include <stdint.h>

typedef struct StringBuffer {
  char *data;          // the text, always NUL-terminated; capacity + 1 bytes
  char *cursor;        // write position, data + size
  int32_t capacity;    // bytes held without growing (the NUL not counted)
  int32_t chunkSize;   // growth unit, the size given at creation
  int32_t chunkCount;  // capacity = chunkSize x chunkCount
  int32_t size;        // bytes held
} StringBuffer;

// A buffer of one chunk of size bytes (at least 1); NULL when memory runs out.
StringBuffer *newStringBuffer(int32_t size);
void freeStringBuffer(StringBuffer *buf);  // NULL allowed
StringBuffer *resetBuffer(StringBuffer *buf);
// Appends length bytes and keeps the NUL; length, or -3 when memory runs out (the buffer then
// unchanged). Fits the write slot of a Stream whose implementation is the buffer.
[[nodiscard]] int32_t appendString(void *buf, const void *bytes, int32_t length,
                                   int32_t unused = 0);
[[nodiscard]] int32_t appendStringNullTerminated(StringBuffer *buf, const char *text);
int32_t getSize(const StringBuffer *buf);
char *getString(StringBuffer *buf);
