// The string buffer's code-set work: appending wide text and converting the whole content.
#include <climits>

#include "lqs/lqs_limits.h"
#include "lqs/lqs_wstring.h"
#include "vexra/src/util/cxstringbuff.h"

// The appended text starts and ends outside a double-byte run, also when the limit cuts it.
int CxStringBuffAppendWStrN(CxStringBuff *buffer, lqs_cs_t cs, const lqs_ucs2_t *text, std::int32_t limit) {
  if (buffer == nullptr || text == nullptr) return 0;
  lqs_wctomb(cs, nullptr, 0);
  std::int64_t appended = 0;
  int result = 1;
  for (const lqs_ucs2_t *c = text; *c != 0; ++c) {
    char bytes[LQS_MB_MAX];
    const std::size_t room = limit == -1         ? SIZE_MAX
                             : limit > appended ? static_cast<std::size_t>(limit - appended)
                                                : 0;
    const int n = lqs_wctomb_within(cs, bytes, *c, room);
    if (n <= 0 || !cxStringBuffAppendBytes(buffer, bytes, n)) {
      result = n == 0 ? 1 : 0;
      break;
    }
    appended += n;
  }
  char close[1];
  const int n = lqs_wctomb_close(cs, close);
  if (n > 0 && !cxStringBuffAppendBytes(buffer, close, n)) result = 0;
  return result;
}

namespace {
using Converter = int (*)(lqs_cs_t, const char *, int, char *, int);

// Converts the content into a second buffer of factor x length bytes and moves it in.
int changeContent(lqs_cs_t cs, CxStringBuff *buffer, Converter convert, std::int32_t factor) {
  if (buffer == nullptr) return 0;
  CxStringBuff converted{};
  const std::int64_t room = static_cast<std::int64_t>(buffer->length) * factor;
  if (room > INT32_MAX / 2 || !cxStringBuffHasCapacity(&converted, static_cast<std::int32_t>(room))) {
    CxStringBuffDiscard(&converted);
    return 0;
  }
  const int n = buffer->length == 0
                    ? 0
                    : convert(cs, buffer->data, buffer->length, converted.data, converted.capacity - 1);
  if (n < 0 || n >= converted.capacity) {
    CxStringBuffDiscard(&converted);
    return 0;
  }
  converted.data[n] = '\0';
  converted.length = n;
  CxStringBuffDiscard(buffer);
  *buffer = converted;
  return 1;
}
}  // namespace

int CxStringBuffChangeFromUTF8(lqs_cs_t cs, CxStringBuff *buffer) { return changeContent(cs, buffer, lqs_from_utf8, 2); }

int CxStringBuffChangeToUTF8(lqs_cs_t cs, CxStringBuff *buffer) { return changeContent(cs, buffer, lqs_to_utf8, 3); }
