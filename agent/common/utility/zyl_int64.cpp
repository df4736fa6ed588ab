// Decimal text conversions of 64-bit integers.
#include "agent/common/utility/zyl_int64.h"

namespace {
// Converts between decimal text and 64-bit integers without using the locale or errno. Reading
// goes through aToZylInt64, which gives 0 for malformed text, and stringToZylInt64 adds a status
// on top of it. Writing goes through zylUInt64toA, with zylInt64toA putting the sign in front.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

zyl_int64 aToZylInt64(const char *text) {
  if (text == nullptr) return 0;
  const char *p = text;
  while (isBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  uint64_t value = 0;  // unsigned, so that an out-of-range text wraps without undefined behaviour
  while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
  while (isBlank(*p)) ++p;
  // Anything after the digits but blanks voids the whole text: " -42 " gives -42, but "42x" gives
  // 0.
  if (*p != '\0') return 0;
  if (negative) value = 0 - value;
  return static_cast<zyl_int64>(value);
}

char *zylUInt64toA(char *buffer, uint64_t value) {
  // The largest unsigned value has 20 digits, and the lowest digit comes out first: 305 is stored
  // as 5, 0, 3 and then copied in reverse. The do loop makes 0 yield one digit.
  char digits[kZylInt64TextSize];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char *out = buffer;
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
  return out;
}

char *zylInt64toA(char *buffer, zyl_int64 value) {
  if (value >= 0) return zylUInt64toA(buffer, static_cast<uint64_t>(value));
  buffer[0] = '-';
  // 0 - value in unsigned arithmetic also covers the smallest value.
  return zylUInt64toA(buffer + 1, 0 - static_cast<uint64_t>(value));
}

int zylInt64ToString(char *buffer, zyl_int64 value) {
  zylInt64toA(buffer, value);
  return 1;
}

void normalizeUInt64(uint64_t *value) {
  if (value != nullptr) *value &= ~(uint64_t{1} << 63);
}

int stringToZylInt64(const char *text, zyl_int64 *value) {
  zyl_int64 v = aToZylInt64(text);
  // A parsed 0 is ambiguous, so the first character decides: "0" returns 1, while " 0" and "-0"
  // return -1.
  if (v != 0 || (text != nullptr && text[0] == '0')) {
    *value = v;
    return 1;
  }
  *value = 0;
  return -1;
}
