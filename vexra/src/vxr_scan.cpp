// Number scanning for property texts and level texts.
#include "vexra/src/vxr_scan.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Reads the number at the start of a text, skipping white space before it and ignoring what
// follows it. The result tells a blank text from one that starts with something else, and the
// output is zero in both cases. Numbers that are too large are not errors: integers are clamped to
// the caller's range.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char *skipSpace(const char *text) {
  while (isSpace(*text)) ++text;
  return text;
}

// A floating-point number by the leading-number rule of strtod and strtof; errno is kept.
template <class Real>
VxrScanResult scanReal(const char *text, Real *out, Real (*convert)(const char *, char **)) {
  *out = Real{};
  if (text == nullptr) return VXR_SCAN_EMPTY;
  const char *p = skipSpace(text);
  if (*p == '\0') return VXR_SCAN_EMPTY;
  char *end = nullptr;
  int saved = errno;
  Real value = convert(p, &end);
  errno = saved;
  // An unmoved end pointer is the sign that nothing was converted; errno is not consulted, so a
  // value out of range still counts as a number.
  if (end == p) return VXR_SCAN_NONE;
  *out = value;
  return VXR_SCAN_NUMBER;
}

}  // namespace

VxrScanResult vxrScanDecimal(const char *text, std::int64_t low, std::int64_t high,
                             std::int64_t *out) {
  *out = 0;
  if (text == nullptr) return VXR_SCAN_EMPTY;
  const char *p = skipSpace(text);
  if (*p == '\0') return VXR_SCAN_EMPTY;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return VXR_SCAN_NONE;
  // Accumulated as a negative magnitude so that the lowest value fits.
  std::int64_t value = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    // Tests before multiplying, so nothing overflows: at -922337203685477580 a digit 8 still fits
    // and gives INT64_MIN, a 9 does not. The flag stays set for later digits.
    if (value < (INT64_MIN + digit) / 10) overflow = true;
    else value = value * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so it cannot be negated.
    if (overflow || value == INT64_MIN) value = INT64_MAX;
    else value = -value;
  } else if (overflow) {
    value = INT64_MIN;
  }
  // With 32-bit limits, "99999999999" ends as 2147483647.
  if (value < low) value = low;
  if (value > high) value = high;
  *out = value;
  return VXR_SCAN_NUMBER;
}

VxrScanResult vxrScanDouble(const char *text, double *out) {
  return scanReal<double>(text, out, std::strtod);
}

VxrScanResult vxrScanFloat(const char *text, float *out) {
  return scanReal<float>(text, out, std::strtof);
}
