// The string buffer's code-set work: appending wide text and converting the whole content.
#include <climits>

#include "lqs/lqs_limits.h"
#include "lqs/lqs_wstring.h"
#include "vexra/src/util/cxstringbuff.h"

int CxStringBuffAppendWStrN(CxStringBuff *buffer, lqs_cs_t cs, const lqs_ucs2_t *text, std::int32_t limit) {
  if (buffer == nullptr || text == nullptr) return 0;
  std::int64_t appended = 0;
  for (const lqs_ucs2_t *c = text; *c != 0; ++c) {
    char bytes[LQS_MB_MAX];
    const int n = lqs_wctomb(cs, bytes, *c);
    if (n < 0) return 0;
    if (limit != -1 && appended + n > limit) return 1;
    if (!cxStringBuffAppendBytes(buffer, bytes, n)) return 0;
    appended += n;
  }
  return 1;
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
