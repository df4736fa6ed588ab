// The growable string buffer: growth, appends, insertion and hand-over of the content.
#include "vexra/src/util/cxstringbuff.h"

#include <climits>
#include <cstring>

#include "vexra/src/util/cx_limits.h"
#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"

// Builds text in an allocated block that grows on demand, and lends reusable buffers to code that
// builds records. Appends prepare their bytes and pass them to cxStringBuffAppendBytes, which
// copies at once when there is room and otherwise takes the growing path through here. Once data
// is set, length stays below capacity and data[length] is a NUL. CxThreadBuff borrows such a
// buffer from its thread's state, so it must end on the thread that made it.
int cxStringBuffHasCapacity(CxStringBuff *buffer, std::int32_t n) {
  if (buffer == nullptr || n < 0) return 0;
  if (buffer->data == nullptr) {
    char *data = static_cast<char *>(NysMemoryMalloc(CX_STRINGBUFF_FIRST_CAPACITY));
    if (data == nullptr) return 0;
    data[0] = '\0';
    buffer->data = data;
    buffer->capacity = CX_STRINGBUFF_FIRST_CAPACITY;
    buffer->length = 0;
  }
  // Summed in 64 bits, because length + n + 1 can pass the 32-bit range.
  const std::int64_t needed = static_cast<std::int64_t>(buffer->length) + n + 1;
  if (buffer->capacity >= needed) return 1;
  std::int64_t capacity = buffer->capacity;
  while (capacity <= needed) capacity *= 2;
  // Doubling from 1024 reaches 2^30 at most, as the next step, 2^31, no longer fits the capacity
  // field.
  if (capacity > INT32_MAX) return 0;
  char *data = static_cast<char *>(NysMemoryRealloc(buffer->data, static_cast<std::size_t>(capacity)));
  if (data == nullptr) return 0;
  buffer->data = data;
  buffer->capacity = static_cast<std::int32_t>(capacity);
  return 1;
}

// Growth may move the block, so bytes must not point into this buffer. With n = 0 a fresh buffer
// still gets its block and becomes an empty string.
int cxStringBuffAppendBytesGrowing(CxStringBuff *buffer, const char *bytes, std::int32_t n) {
  if (buffer == nullptr || bytes == nullptr || n < 0 || !cxStringBuffHasCapacity(buffer, n)) return 0;
  std::memcpy(buffer->data + buffer->length, bytes, static_cast<std::size_t>(n));
  buffer->length += n;
  buffer->data[buffer->length] = '\0';
  return 1;
}

int CxStringBuffAppendStrN(CxStringBuff *buffer, const char *text, std::int32_t n) {
  if (text == nullptr) return 0;
  // With a limit, the text needs no NUL within its first n bytes.
  std::size_t len = n < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(n));
  if (len > INT32_MAX) return 0;
  return cxStringBuffAppendBytes(buffer, text, static_cast<std::int32_t>(len));
}

int CxStringBuffAppendUTF32Char(CxStringBuff *buffer, std::int32_t codePoint) {
  char bytes[6];
  int count;
  if (codePoint <= 0x7F) {
    bytes[0] = static_cast<char>(codePoint & 0x7F);
    count = 1;
  } else {
    // Leading-byte marks and payload bits per sequence length.
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    const auto cp = static_cast<std::uint32_t>(codePoint);
    count = cp <= 0x7FF ? 2 : cp <= 0xFFFF ? 3 : cp <= 0x1FFFFF ? 4 : cp <= 0x3FFFFFF ? 5 : 6;
    std::uint32_t rest = cp;
    // Fills from the last byte back, six bits at a time, and what remains goes into the leading
    // byte. 0x20AC takes 3 bytes: 0xAC, then 0x82, then 0xE0 | 2 = 0xE2.
    for (int i = count - 1; i > 0; --i) {
      bytes[i] = static_cast<char>(0x80 | (rest & 0x3F));
      rest >>= 6;
    }
    bytes[0] = static_cast<char>(lead[count] | rest);
  }
  return cxStringBuffAppendBytes(buffer, bytes, count);
}

int CxStringBuffAppendUCS2Char(CxStringBuff *buffer, std::uint16_t c) {
  return CxStringBuffAppendUTF32Char(buffer, c);
}

namespace {
// Appends the decimal text of a magnitude with an optional minus, in the given digit and sign bytes.
int appendDecimal(CxStringBuff *buffer, std::uint64_t magnitude, bool negative, char zero, char minus) {
  // The longest result is 20 digits, or 19 and a minus, so 24 bytes are enough.
  char text[24];
  char *end = text + sizeof text;
  char *first = end;
  // Two digits at a time: times and counts have many.
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // Writes backwards from the end of text: 12345 yields 45, then 23, and leaves 1 for the last
  // step. A magnitude of 0 skips both this and the next step and still gives one digit.
  while (magnitude >= 100) {
    const auto pair = static_cast<unsigned>(magnitude % 100);
    magnitude /= 100;
    first -= 2;
    // Shifts the ASCII digit to the caller's digit range, which lets one table serve ASCII and
    // EBCDIC.
    first[0] = static_cast<char>(kPairs[2 * pair] - '0' + zero);
    first[1] = static_cast<char>(kPairs[2 * pair + 1] - '0' + zero);
  }
  if (magnitude >= 10) {
    *--first = static_cast<char>(zero + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  }
  *--first = static_cast<char>(zero + static_cast<int>(magnitude));
  if (negative) *--first = minus;
  return cxStringBuffAppendBytes(buffer, first, static_cast<std::int32_t>(end - first));
}

std::uint64_t magnitudeOf(std::int64_t value) {
  // Negates as unsigned, since the smallest int64 has no positive counterpart: it gives 2^63
  // without overflow.
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}
}  // namespace

int CxStringBuffAppendInt32(CxStringBuff *buffer, std::int32_t value) {
  return CxStringBuffAppendInt64(buffer, value);
}

int CxStringBuffAppendInt64(CxStringBuff *buffer, std::int64_t value) {
  return appendDecimal(buffer, magnitudeOf(value), value < 0, '0', '-');
}

int CxStringBuffAppendUInt64(CxStringBuff *buffer, std::uint64_t value) {
  return appendDecimal(buffer, value, false, '0', '-');
}

int CxStringBuffAppendEBCDICInt64(CxStringBuff *buffer, std::int64_t value) {
  return appendDecimal(buffer, magnitudeOf(value), value < 0, static_cast<char>(0xF0), static_cast<char>(0x60));
}

int CxStringBuffInsertStr(CxStringBuff *buffer, const char *text, std::int32_t position) {
  if (buffer == nullptr || text == nullptr || position < 0 || position > buffer->length) return 0;
  std::size_t len = std::strlen(text);
  if (len > INT32_MAX || !cxStringBuffHasCapacity(buffer, static_cast<std::int32_t>(len))) return 0;
  char *at = buffer->data + position;
  // The ranges may overlap, hence memmove; the extra byte carries the NUL along. Inserting "XY" at
  // 1 in "abcd" moves "bcd" and its NUL to 3, giving "aXYbcd".
  std::memmove(at + len, at, static_cast<std::size_t>(buffer->length - position) + 1);
  std::memcpy(at, text, len);
  buffer->length += static_cast<std::int32_t>(len);
  return 1;
}

char *CxStringBuffPeekStr(CxStringBuff *buffer) { return buffer == nullptr ? nullptr : buffer->data; }

char *CxStringBuffCopyStr(CxStringBuff *buffer) {
  return buffer == nullptr ? nullptr : NysStringDup(buffer->data);
}

char *CxStringBuffTakeStr(CxStringBuff *buffer) {
  if (buffer == nullptr) return nullptr;
  char *data = buffer->data;
  *buffer = CxStringBuff{};
  return data;
}

void CxStringBuffRestart(CxStringBuff *buffer) {
  if (buffer == nullptr || buffer->data == nullptr) return;
  buffer->length = 0;
  buffer->data[0] = '\0';
}

void CxStringBuffDiscard(CxStringBuff *buffer) {
  if (buffer == nullptr) return;
  NysMemoryFree(buffer->data);
  *buffer = CxStringBuff{};
}

int CxStringBuffPack(CxStringBuff *buffer) {
  if (buffer == nullptr) return 0;
  // An empty buffer gives up its block entirely, so data is NULL afterwards.
  if (buffer->length == 0) {
    CxStringBuffDiscard(buffer);
    return 1;
  }
  // Already exact, so nothing was shrunk and the result is 0.
  if (buffer->capacity == buffer->length + 1) return 0;
  char *data = static_cast<char *>(NysMemoryRealloc(buffer->data, static_cast<std::size_t>(buffer->length) + 1));
  if (data == nullptr) return 0;
  buffer->data = data;
  buffer->capacity = buffer->length + 1;
  return 1;
}

namespace {
// The buffers one thread keeps, each with a flag that is set while a CxThreadBuff holds it.
struct ThreadBuffs {
  CxStringBuff buffers[CX_THREAD_BUFFS] = {};
  bool busy[CX_THREAD_BUFFS] = {};
  ~ThreadBuffs() {
    for (CxStringBuff &buffer : buffers) CxStringBuffDiscard(&buffer);
  }
};
}  // namespace

// Starts on its own buffer and moves to the first free one of the thread. It stays on its own when
// all are busy or the thread's state has already ended.
CxThreadBuff::CxThreadBuff() : buffer_(&own_), slot_(-1) {
  ThreadBuffs *buffs = cxThreadState<ThreadBuffs>();
  if (buffs == nullptr) return;
  for (int i = 0; i < CX_THREAD_BUFFS; ++i) {
    if (buffs->busy[i]) continue;
    buffs->busy[i] = true;
    slot_ = i;
    buffer_ = &buffs->buffers[i];
    // Old content is cleared here, when the buffer is taken, not when it is given back.
    CxStringBuffRestart(buffer_);
    return;
  }
}

CxThreadBuff::~CxThreadBuff() {
  if (slot_ < 0) {
    CxStringBuffDiscard(&own_);
    return;
  }
  // An unusually large record must not tie up its memory for the thread's lifetime; the slot stays
  // usable and allocates afresh.
  if (buffer_->capacity > CX_THREAD_BUFF_KEPT_CAPACITY) CxStringBuffDiscard(buffer_);
  cxThreadState<ThreadBuffs>()->busy[slot_] = false;
}
