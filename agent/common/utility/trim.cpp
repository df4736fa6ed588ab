// White-space trimming of UTF-8 and operating-system texts, and trimming by a character set.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/unix/guarded.h"
#include "lqs/lqs_locale.h"

namespace {

// Decodes one UTF-8 character at p (end is the text's end): its length, and the code point, or
// -1 for a byte that does not start a well-formed character (taken as one byte).
int decodeUtf8(const unsigned char *p, const unsigned char *end, long *codePoint) {
  unsigned c = p[0];
  int length;
  unsigned long value;
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    value = c & 0x07;
  } else {
    *codePoint = -1;
    return 1;
  }
  if (end - p < length) {
    *codePoint = -1;
    return 1;
  }
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      *codePoint = -1;
      return 1;
    }
    value = value << 6 | (p[i] & 0x3F);
  }
  static const unsigned long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMin[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    *codePoint = -1;
    return 1;
  }
  *codePoint = static_cast<long>(value);
  return length;
}

// White space is judged on the 16-bit form; characters beyond it and bad bytes never are.
bool isWhite(long codePoint) {
  return codePoint >= 0 && codePoint <= 0xFFFF && lqs_iswspace(static_cast<unsigned>(codePoint));
}

}  // namespace

void trimString(char *text) {
  if (text == nullptr) return;
  // The boundaries come from decoding, but the original bytes are kept, so characters beyond
  // 16 bits and bytes that are not UTF-8 survive; no library state is needed.
  const unsigned char *begin = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = begin + strlen(text);
  const unsigned char *keepFrom = nullptr;
  const unsigned char *keepTo = begin;
  for (const unsigned char *p = begin; p < end;) {
    long codePoint;
    int length = decodeUtf8(p, end, &codePoint);
    if (!isWhite(codePoint)) {
      if (keepFrom == nullptr) keepFrom = p;
      keepTo = p + length;
    }
    p += length;
  }
  if (keepFrom == nullptr) {
    text[0] = '\0';
    return;
  }
  size_t keep = static_cast<size_t>(keepTo - keepFrom);
  memmove(text, keepFrom, keep);
  text[keep] = '\0';
}

void trimEBCDICString(char *text) {
  qor::guardedVoid([&] {
    if (text == nullptr) return;
    int length = static_cast<int>(strlen(text));
    if (length == 0) return;
    std::vector<lqs_ucs2_t> wide(static_cast<size_t>(length) + 1);
    int units = lqs_to_ucs2(default_codeset, text, length, wide.data(), length + 1);
    if (units <= 0) {
      text[0] = '\0';
      return;
    }
    int first = 0, last = units;
    while (first < last && lqs_iswspace(wide[first])) ++first;
    while (last > first && lqs_iswspace(wide[last - 1])) --last;
    if (first == last) {
      text[0] = '\0';
      return;
    }
    int written = lqs_from_ucs2(default_codeset, wide.data() + first, last - first, text, length);
    text[written > 0 ? written : 0] = '\0';
  });
}

void trim_any_of(char *text, const char *set) {
  if (text == nullptr || set == nullptr) return;
  size_t length = strlen(text);
  while (length > 0 && strchr(set, text[length - 1]) != nullptr) text[--length] = '\0';
  size_t lead = 0;
  while (lead < length && strchr(set, text[lead]) != nullptr) ++lead;
  if (lead > 0) memmove(text, text + lead, length - lead + 1);
}
