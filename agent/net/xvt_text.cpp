// Number texts, the tokenizer, line reading and the entity escaping of the service protocol.
//
// Escaped field text (both directions):
//   LF "&lf;"  CR "&cr;"  '&' "&amp;"  '<' "&lt;"  '>' "&gt;"  '|' "&vbar;"
//   an empty text "&es;", no text at all "&nil;"; every other byte stands for itself.
#include "agent/net/xvt_text.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Turns field text into the protocol's line form and back. On the way out, put and writeAll push
// bytes until the stream has taken them, and writeChunkEncoded sends the plain runs between
// escaped bytes in one piece. On the way in, fetchLine collects single bytes in a StringBuffer,
// gotLine decides whether the outcome counts as a line, and decodeXvtBuffer replaces the entities
// in place. Both directions use kEntities, so an entry added there takes effect for writing and
// reading, provided its name fits kEntityNameMax.
struct Entity {
  char byte;
  const char *name;
};

constexpr Entity kEntities[] = {{'\n', "lf"}, {'\r', "cr"}, {'&', "amp"},
                                {'<', "lt"},  {'>', "gt"},  {'|', "vbar"}};

constexpr char kEmptyText[] = "&es;";
constexpr char kNoText[] = "&nil;";
constexpr char kLineEnd[] = "\r\n";

const char *entityFor(char c) {
  for (const Entity &e : kEntities)
    if (e.byte == c) return e.name;
  return nullptr;
}

// All length bytes through the write slot, however few one call takes; the bytes or the first
// negative result (a call that takes nothing counts as an input/output error).
int32_t writeAll(Stream *stream, const char *data, int32_t length) {
  int32_t done = 0;
  while (done < length) {
    int32_t n = stream->write(stream->impl, data + done, length - done, 0);
    if (n < 0) return n;
    // Without this exit a stream that keeps taking nothing would hold the loop for ever.
    if (n == 0) return ZYL_STREAM_IO_ERROR;
    done += n;
  }
  return done;
}

// The literal text through writeAll, added to *total; false on a failed write (kept in *total).
bool put(Stream *stream, const char *data, int32_t length, int32_t *total) {
  int32_t n = writeAll(stream, data, length);
  // The running count gives way to the negative result, so a caller can return its total as it
  // stands whether put succeeded or not.
  if (n < 0) {
    *total = n;
    return false;
  }
  *total += n;
  return true;
}

// Compares length bytes of text, not the whole word, so a shorter text matches as a beginning:
// "&e" matches "&es;", and length 0 matches any word.
bool sameStart(const char *text, int32_t length, const char *word) {
  return length <= static_cast<int32_t>(strlen(word)) &&
         memcmp(text, word, static_cast<size_t>(length)) == 0;
}

}  // namespace

int stringToInt(const char *text, int *value) {
  if (text == nullptr) {
    *value = 0;
    return -1;
  }
  long v = strtol(text, nullptr, 10);
  // A long may be wider than an int; clamping before the cast turns 3000000000 into INT_MAX
  // instead of a wrapped number.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  return (v == 0 && text[0] != '0') ? -1 : 1;
}

int intToString(char *out, int value) {
  sprintf(out, "%d", value);
  return 1;
}

int zylUInt64ToString(char *out, uint64_t value) {
  zylUInt64toA(out, value);
  return 1;
}

char *xvtstrtok(char *text, const char *delimiter, char **cursor) {
  if (text != nullptr) *cursor = text;
  char *start = *cursor;
  if (start == nullptr || *start == '\0') return nullptr;
  // strstr finds an empty delimiter at the start itself, which would return an empty token and
  // never move the cursor.
  if (*delimiter == '\0') {
    *cursor = start + strlen(start);
    return start;
  }
  // With "a|b" and "|" the first call returns "a" and leaves the cursor at "b"; the second finds
  // no match, and "b" stays readable through the cursor.
  char *match = strstr(start, delimiter);
  if (match == nullptr) return nullptr;
  *match = '\0';
  *cursor = match + strlen(delimiter);
  return start;
}

int32_t fetchLine(Stream *stream, StringBuffer *buf) {
  resetBuffer(buf);
  char c;
  // A CR is held back until the next byte shows whether it ends the line. In "\r\r\n" the second
  // CR releases the first into the buffer and is then held itself, so the line is a single "\r".
  bool pendingCr = false;
  for (;;) {
    int32_t n = stream->read(stream->impl, &c, 1, 0);
    if (n < 0) {
      // The data stopped right behind a CR, which therefore was text and is stored before the
      // result is passed on.
      if (pendingCr && appendString(buf, "\r", 1) < 0) return 0;
      return n;
    }
    if (n == 0) continue;  // a read that delivers nothing yet
    if (pendingCr) {
      if (c == '\n') return 1;
      pendingCr = false;
      if (buf->size >= kNetLineMax || appendString(buf, "\r", 1) < 0) return 0;
    }
    if (c == '\r') {
      pendingCr = true;
      continue;
    }
    if (buf->size >= kNetLineMax || appendString(buf, &c, 1) < 0) return 0;
  }
}

bool gotLine(int32_t fetchResult, const StringBuffer *buf) {
  // The size test keeps data that ends exactly at a CR LF from yielding one more, empty line.
  return fetchResult == 1 || (fetchResult == ZYL_STREAM_END && buf->size > 0);
}

int32_t writeChunkEncoded(Stream *stream, const char *text) {
  int32_t total = 0;
  if (text == nullptr || *text == '\0') {
    const char *word = text == nullptr ? kNoText : kEmptyText;
    put(stream, word, static_cast<int32_t>(strlen(word)), &total);
    return total;
  }
  const char *run = text;
  // run marks the first byte not yet sent. The closing NUL takes the same path as an escaped byte,
  // so the last run is flushed before the return: "a<b" goes out as "a", "&lt;", "b", 6 bytes in
  // total.
  for (const char *p = text;; ++p) {
    const char *name = *p == '\0' ? nullptr : entityFor(*p);
    if (*p != '\0' && name == nullptr) continue;
    if (p > run && !put(stream, run, static_cast<int32_t>(p - run), &total)) return total;
    if (*p == '\0') return total;
    // The three extra bytes are for '&', ';' and the NUL.
    char entity[kEntityNameMax + 3];
    int len = snprintf(entity, sizeof entity, "&%s;", name);
    if (!put(stream, entity, len, &total)) return total;
    run = p + 1;
  }
}

int32_t writeLineEncoded(Stream *stream, const char *text) {
  int32_t n = writeChunkEncoded(stream, text);
  if (n < 0) return n;
  int32_t total = n;
  put(stream, kLineEnd, 2, &total);
  return total;
}

int32_t writeLine(Stream *stream, const char *text) {
  int32_t total = 0;
  if (!put(stream, text, static_cast<int32_t>(strlen(text)), &total)) return total;
  put(stream, kLineEnd, 2, &total);
  return total;
}

int32_t decodeXvtToken(char **text, int32_t length) {
  char *t = *text;
  if (sameStart(t, length, kEmptyText)) {
    t[0] = '\0';
    return 0;
  }
  if (sameStart(t, length, kNoText)) {
    *text = nullptr;
    return 0;
  }
  // w never overtakes i, because an entity shrinks to one byte, so nothing is overwritten before
  // it is read: "a&lt;b" goes from 6 bytes to 3. Text without entities keeps its length, so
  // t[length] must be writable for the NUL.
  int32_t w = 0;
  for (int32_t i = 0; i < length;) {
    if (t[i] != '&') {
      t[w++] = t[i++];
      continue;
    }
    int32_t end = i + 1;
    while (end < length && t[end] != ';' && end - i - 1 < kEntityNameMax) ++end;
    if (end >= length || t[end] != ';') return -1;
    char decoded = 0;
    for (const Entity &e : kEntities) {
      size_t n = static_cast<size_t>(end - i - 1);
      if (strlen(e.name) == n && memcmp(t + i + 1, e.name, n) == 0) decoded = e.byte;
    }
    // Zero can mean "not found" because no entity stands for the NUL byte.
    if (decoded == 0) return -1;
    t[w++] = decoded;
    i = end + 1;
  }
  t[w] = '\0';
  return w;
}

int32_t decodeXvtBuffer(StringBuffer *buf) {
  char *text = buf->data;
  int32_t n = decodeXvtToken(&text, buf->size);
  if (n < 0) return -1;
  // The decoder only cleared the local pointer; the bytes of "&nil;" are still in the buffer.
  if (text == nullptr) {
    resetBuffer(buf);
    return 0;
  }
  buf->size = n;
  buf->cursor = buf->data + n;
  return n;
}

int readLineEncoded(Stream *stream, StringBuffer *buf) {
  if (!gotLine(fetchLine(stream, buf), buf)) return 0;
  return decodeXvtBuffer(buf) < 0 ? 0 : 1;
}
