// The logging library's growable NUL-terminated string buffer; a zero-filled record is empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lqs/lqs_codeset.h"

struct CxStringBuff {
  std::int32_t length;    // bytes in use, without the NUL
  std::int32_t capacity;  // bytes allocated (0 while nothing is)
  char *data;             // NULL until the first growth, then NUL-terminated at length
};

// Makes room for n more bytes and the NUL: 1024 bytes first, then doubling. 1, or 0 when the
// buffer cannot grow (it is then unchanged).
int cxStringBuffHasCapacity(CxStringBuff *buffer, std::int32_t n);

// Appends; each gives 1, or 0 for a NULL buffer or text or when the buffer cannot grow.
// At most n bytes, stopping at the text's NUL; n = -1 means the whole text.
int CxStringBuffAppendStrN(CxStringBuff *buffer, const char *text, std::int32_t n);
// Appends bytes that may hold NULs. The common case, room in a buffer that has grown already,
// is written here: records are built of many small appends.
int cxStringBuffAppendBytesGrowing(CxStringBuff *buffer, const char *bytes, std::int32_t n);
inline int cxStringBuffAppendBytes(CxStringBuff *buffer, const char *bytes, std::int32_t n) {
  if (buffer != nullptr && bytes != nullptr && n >= 0 && buffer->data != nullptr &&
      static_cast<std::int64_t>(buffer->length) + n < buffer->capacity) {
    __builtin_memcpy(buffer->data + buffer->length, bytes, static_cast<std::size_t>(n));
    buffer->length += n;
    buffer->data[buffer->length] = '\0';
    return 1;
  }
  return cxStringBuffAppendBytesGrowing(buffer, bytes, n);
}
inline int CxStringBuffAppendChar(CxStringBuff *buffer, char c) { return cxStringBuffAppendBytes(buffer, &c, 1); }
// The whole text.
inline int CxStringBuffAppendStr(CxStringBuff *buffer, const char *text) {
  if (text == nullptr) return 0;
  // Here the length of a literal text is known when the call is compiled.
  const std::size_t length = __builtin_strlen(text);
  return length <= 0x7FFFFFFF ? cxStringBuffAppendBytes(buffer, text, static_cast<std::int32_t>(length)) : 0;
}
// The UTF-8 form of a code point in the six-byte scheme (negative values: their low 7 bits).
int CxStringBuffAppendUTF32Char(CxStringBuff *buffer, std::int32_t codePoint);
int CxStringBuffAppendUCS2Char(CxStringBuff *buffer, std::uint16_t c);
// Decimal text.
int CxStringBuffAppendInt32(CxStringBuff *buffer, std::int32_t value);
int CxStringBuffAppendInt64(CxStringBuff *buffer, std::int64_t value);
int CxStringBuffAppendUInt64(CxStringBuff *buffer, std::uint64_t value);
// Decimal text in EBCDIC characters (digits 0xF0..0xF9, minus 0x60).
int CxStringBuffAppendEBCDICInt64(CxStringBuff *buffer, std::int64_t value);
// Converts the UCS-2 text character by character into the code set (NULL: the default) and
// appends it; with a byte limit (not -1) it stops, giving 1, before the character that would pass
// it. 0 for an unconvertible character or no memory; what was appended stays.
int CxStringBuffAppendWStrN(CxStringBuff *buffer, lqs_cs_t cs, const lqs_ucs2_t *text, std::int32_t limit);
// Convert the whole content from UTF-8 into the code set, or back; on failure it is unchanged.
int CxStringBuffChangeFromUTF8(lqs_cs_t cs, CxStringBuff *buffer);
int CxStringBuffChangeToUTF8(lqs_cs_t cs, CxStringBuff *buffer);
// Inserts the text before the byte at position (0 <= position <= length).
int CxStringBuffInsertStr(CxStringBuff *buffer, const char *text, std::int32_t position);

// The data (NULL when nothing was ever allocated), valid until the next change.
char *CxStringBuffPeekStr(CxStringBuff *buffer);
// A new copy of the content, or NULL.
char *CxStringBuffCopyStr(CxStringBuff *buffer);
// Hands the data to the caller (freed with NysMemoryFree) and leaves the buffer all zero.
char *CxStringBuffTakeStr(CxStringBuff *buffer);
// Length 0, keeping the allocation.
void CxStringBuffRestart(CxStringBuff *buffer);
// Frees the data and zeroes the record.
void CxStringBuffDiscard(CxStringBuff *buffer);
// Shrinks the allocation to length + 1: 1 shrunk (or an empty buffer discarded), 0 otherwise.
int CxStringBuffPack(CxStringBuff *buffer);

// A string buffer for building one record, taken from the few that the thread keeps from record
// to record, so that a record allocates nothing once its thread has written one; when they are
// all in use (records built inside the building of others), a buffer of its own. It starts
// empty; its content lives until the holder ends.
class CxThreadBuff {
 public:
  CxThreadBuff();
  ~CxThreadBuff();
  CxThreadBuff(const CxThreadBuff &) = delete;
  CxThreadBuff &operator=(const CxThreadBuff &) = delete;
  CxStringBuff *get() { return buffer_; }

 private:
  CxStringBuff own_{};
  CxStringBuff *buffer_;
  int slot_;  // the thread's buffer in use, -1 for its own
};
