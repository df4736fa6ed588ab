// The buffer over any Stream: buffered reads and writes, refill, flush and the token reader.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <new>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/stream/stream.h"

namespace {

BufferedStream *asBuffered(void *impl) { return static_cast<BufferedStream *>(impl); }

int32_t position(const BufferedStream *b) { return static_cast<int32_t>(b->cur - b->data); }

int32_t wrappedRead(BufferedStream *b, char *into, int32_t size) {
  return b->stream->read(b->stream->impl, into, size, 0);
}

// Whether a delimiter lies complete inside the stored bytes at offset p.
bool delimiterAt(const BufferedStream *b, const BufferDelimiter &d, int32_t p) {
  if (d.text == nullptr || d.length <= 0 || d.length > b->stored - p) return false;
  return memcmp(b->data + p, d.text, static_cast<size_t>(d.length)) == 0;
}

struct Found {
  int32_t offset = -1;
  int32_t which = 0;  // 1 for d1, 2 for d2
  int32_t length = 0;
};

// The first offset from the position where a delimiter ends the token. Where both match, the
// shorter one is complete first; at equal lengths d1 wins.
Found findDelimiter(const BufferedStream *b, const BufferDelimiter &d1, const BufferDelimiter &d2) {
  Found found;
  int32_t shortest = std::numeric_limits<int32_t>::max();
  for (const BufferDelimiter *d : {&d1, &d2})
    if (d->text != nullptr && d->length > 0) shortest = std::min(shortest, d->length);
  if (shortest == std::numeric_limits<int32_t>::max()) return found;
  for (int32_t p = position(b); p <= b->stored - shortest; ++p) {
    bool m1 = delimiterAt(b, d1, p);
    bool m2 = delimiterAt(b, d2, p);
    if (!m1 && !m2) continue;
    bool first = m1 && (!m2 || d1.length <= d2.length);
    found.offset = p;
    found.which = first ? 1 : 2;
    found.length = first ? d1.length : d2.length;
    return found;
  }
  return found;
}

// Keeps the bytes from `from` on at the start of the buffer after a partial flush.
void keepUnwritten(BufferedStream *b, int32_t from) {
  int32_t rest = b->stored - from;
  memmove(b->data, b->data + from, static_cast<size_t>(rest));
  memset(b->data + rest, 0, static_cast<size_t>(b->capacity - rest));
  b->stored = rest;
  b->cur = b->data + rest;
}

}  // namespace

BufferedStream *initBufferStream(int32_t units, int32_t unitSize, Stream *stream) {
  ZYL_TRACE_MID(TRACE_3RDPARTY, "initBufferStream()");
  if (stream == nullptr || units <= 0 || unitSize <= 0 ||
      units > std::numeric_limits<int32_t>::max() / unitSize)
    return nullptr;
  int32_t capacity = units * unitSize;
  BufferedStream *b = new (std::nothrow) BufferedStream();
  char *data = static_cast<char *>(malloc(static_cast<size_t>(capacity) + 1));
  if (b == nullptr || data == nullptr) {
    delete b;
    free(data);
    return nullptr;
  }
  data[capacity] = '\0';
  b->data = data;
  b->unitSize = unitSize;
  b->capacity = capacity;
  b->stream = stream;
  resetBufferedStream(b);
  // A Stream without an open slot is ready as it is.
  if (stream->open != nullptr && stream->open(stream->impl) != 0) {
    ZYL_TRACE_MIN(TRACE_3RDPARTY, "ERROR - Init stream");
    free(data);
    delete b;
    return nullptr;
  }
  return b;
}

int32_t closeBufferedStream(void *impl) {
  BufferedStream *b = asBuffered(impl);
  ZYL_TRACE_MID(TRACE_3RDPARTY, "closeBufferedStream()");
  if (b == nullptr) return 0;
  int32_t rc = 0;
  if (b->stream != nullptr && b->stream->close != nullptr) rc = b->stream->close(b->stream->impl);
  free(b->data);
  delete b;
  return rc;
}

int32_t resetBufferedStream(BufferedStream *b) {
  memset(b->data, 0, static_cast<size_t>(b->capacity));
  b->stored = 0;
  b->cur = b->data;
  b->status = 0;
  return 0;
}

// In the compacting mode only a buffer that is full with unconsumed bytes refuses to read (-1);
// a partly filled buffer reads on behind its data.
int32_t refillBufferedStream(BufferedStream *b, int32_t mode) {
  int32_t rc;
  if (mode == BUFFER_REFILL_RESET) {
    resetBufferedStream(b);
    rc = wrappedRead(b, b->data, b->capacity);
  } else if (mode == BUFFER_REFILL_COMPACT) {
    int32_t pos = position(b);
    if (pos == 0 && b->stored >= b->capacity) return -1;
    int32_t rest = b->stored - pos;
    if (pos > 0) {
      memmove(b->data, b->cur, static_cast<size_t>(rest));
      memset(b->data + rest, 0, static_cast<size_t>(b->capacity - rest));
    }
    b->stored = rest;
    b->cur = b->data;
    rc = wrappedRead(b, b->data + rest, b->capacity - rest);
  } else {
    return 0;
  }
  if (rc > 0) b->stored += std::min(rc, b->capacity - b->stored);
  return rc;
}

// Writes until every stored byte is taken; on a refusal the bytes not yet taken stay stored.
int32_t flushBufferedStream(BufferedStream *b) {
  Stream *s = b->stream;
  if (b->stored == 0) return s->write(s->impl, b->data, 0, 0);
  int32_t done = 0;
  while (done < b->stored) {
    int32_t rc = s->write(s->impl, b->data + done, b->stored - done, 0);
    if (rc <= 0) {
      if (done > 0) keepUnwritten(b, done);
      return rc;
    }
    done += std::min(rc, b->stored - done);
  }
  resetBufferedStream(b);
  return done;
}

int32_t readBufferStr(void *impl, void *buffer, int32_t length, int32_t) {
  BufferedStream *b = asBuffered(impl);
  if (length <= 0) return 0;
  char *out = static_cast<char *>(buffer);
  int32_t copied = 0;
  while (copied < length) {
    int32_t available = b->stored - position(b);
    if (available > 0) {
      int32_t take = std::min(available, length - copied);
      memcpy(out + copied, b->cur, static_cast<size_t>(take));
      b->cur += take;
      copied += take;
      continue;
    }
    if (b->status != 0) break;
    int32_t rc = refillBufferedStream(b, BUFFER_REFILL_RESET);
    if (rc == 0) {
      b->status = ZYL_STREAM_END;
      break;
    }
    if (rc < 0) {
      b->status = rc;
      break;
    }
  }
  return copied > 0 ? copied : b->status;
}

namespace {

// Doubles the buffer; on failure the buffer and its bytes stay as they were.
bool growBuffer(BufferedStream *b) {
  if (b->capacity > std::numeric_limits<int32_t>::max() / 2 - 1) return false;
  int32_t bigger = b->capacity * 2;
  char *data = static_cast<char *>(realloc(b->data, static_cast<size_t>(bigger) + 1));
  if (data == nullptr) return false;
  memset(data + b->capacity, 0, static_cast<size_t>(bigger - b->capacity) + 1);
  b->data = data;
  b->capacity = bigger;
  b->cur = data + b->stored;
  return true;
}

}  // namespace

int32_t writeBufferStr(void *impl, const void *data, int32_t length, int32_t grow) {
  BufferedStream *b = asBuffered(impl);
  if (length <= 0) return 0;
  const char *in = static_cast<const char *>(data);
  int32_t taken = 0;
  while (taken < length) {
    int32_t room = b->capacity - b->stored;
    if (room > 0) {
      int32_t take = std::min(room, length - taken);
      memcpy(b->data + b->stored, in + taken, static_cast<size_t>(take));
      b->stored += take;
      b->cur = b->data + b->stored;
      taken += take;
      continue;
    }
    if (grow == 1) {
      if (!growBuffer(b)) {
        ZYL_ERROR(TRACE_3RDPARTY, "writeBufferStr: buffer of %d bytes could not grow", b->capacity);
        return taken > 0 ? taken : ZYL_STREAM_IO_ERROR;
      }
      continue;
    }
    int32_t rc = flushBufferedStream(b);
    if (rc <= 0) return taken > 0 ? taken : rc;
  }
  return length;
}

int32_t tokenizeStream(BufferedStream *b, BufferDelimiter d2, BufferDelimiter d1,
                       TokenBuffer *token, int32_t mode) {
  ZYL_TRACE_MAX(TRACE_3RDPARTY, "tokenizeStream()");
  if (token->data != nullptr && token->size > 0)
    memset(token->data, 0, static_cast<size_t>(token->size));
  bool refilled = false;
  for (;;) {
    Found found = findDelimiter(b, d1, d2);
    if (found.offset >= 0) {
      int32_t tokenLength = found.offset - position(b);
      if (tokenLength > token->size) return ZYL_TOKEN_TOO_LONG;
      if (tokenLength > 0) memcpy(token->data, b->cur, static_cast<size_t>(tokenLength));
      token->used = tokenLength;
      if (mode != TOKENIZE_PEEK) b->cur = b->data + found.offset + found.length;
      return found.which;
    }
    if (refilled || b->status != 0) return ZYL_TOKEN_NO_DELIMITER;
    // A buffer full of one token without a delimiter cannot take more: the token is too long.
    // The wrapped Stream has not failed, so the status stays clear.
    if (position(b) == 0 && b->stored >= b->capacity) return ZYL_TOKEN_TOO_LONG;
    int32_t rc = refillBufferedStream(b, BUFFER_REFILL_COMPACT);
    refilled = true;
    if (rc == 0 || rc == ZYL_STREAM_END) {
      b->status = ZYL_STREAM_END;
      return ZYL_TOKEN_END;
    }
    if (rc < 0) {
      b->status = rc;
      return rc;
    }
  }
}

int32_t getStoredBytes(BufferedStream *b) { return b->stored; }

int32_t getStreamStatus(BufferedStream *b) { return b->status; }
