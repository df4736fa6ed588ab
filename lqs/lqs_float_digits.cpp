// Decimal text of the floating-point printf conversions, from at most 19 significant digits.
#include "lqs/lqs_float_digits.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lqs/lqs_digit_group.h"

namespace lqs::fp {
namespace {

// Adds one to the digit string s (a carry out of its first digit is reported, s then holds zeros).
bool incrementDigits(std::string &s) {
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i] != '9') {
      ++s[i];
      return false;
    }
    s[i] = '0';
  }
  return true;
}

// Digit i of the digit string, '0' beyond the digits taken.
char digitAt(const Digits &d, int i) { return i >= 0 && i < d.count ? d.text[i] : '0'; }

// Digits [from, from + n) of the digit string, zeros beyond it.
std::string digitRange(const Digits &d, int from, int n) {
  std::string s;
  if (n <= 0) return s;
  s.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) s += digitAt(d, from + i);
  return s;
}

// Sets the fraction to n digits from position `from`: the digits taken, then zeros beyond them.
void setFraction(Pieces &p, const Digits &d, int from, int n) {
  if (n <= 0) return;
  const int real = std::clamp(d.count - from, 0, n);
  p.fraction = digitRange(d, from, real);
  p.fracTrailingZeros = n - real;
}

std::string exponentText(char letter, int exp) {
  char buf[16];
  int magnitude = exp < 0 ? -exp : exp;
  std::snprintf(buf, sizeof buf, "%c%c%02d", letter, exp < 0 ? '-' : '+', magnitude);
  return buf;
}

// Fixed notation with half-up rounding of the 19-digit string at `prec` fraction digits.
void layoutFixed(const Digits &d, int prec, Pieces &p) {
  const int decpt = d.decpt;
  if (decpt >= kMaxDigits) {
    p.integer.assign(d.text, static_cast<size_t>(d.count));
    p.integer.append(static_cast<size_t>(decpt - d.count), '0');
    p.fracTrailingZeros = prec;
  } else if (decpt >= 1) {
    p.integer = digitRange(d, 0, decpt);
    const int remaining = kMaxDigits - decpt;
    if (prec < remaining) {
      std::string kept = p.integer + digitRange(d, decpt, prec);
      if (digitAt(d, decpt + prec) >= '5' && incrementDigits(kept)) kept.insert(kept.begin(), '1');
      const size_t intLen = kept.size() - static_cast<size_t>(prec);
      p.integer = kept.substr(0, intLen);
      p.fraction = kept.substr(intLen);
    } else {
      p.fraction = digitRange(d, decpt, remaining);
      p.fracTrailingZeros = prec - remaining;
    }
  } else {
    const int z = -decpt;
    p.integer = "0";
    if (prec < z) {
      p.fracLeadingZeros = prec;
    } else if (prec - z < kMaxDigits) {
      const int k = prec - z;
      std::string kept = digitRange(d, 0, k);
      const bool roundUp = digitAt(d, k) >= '5';
      if (roundUp && incrementDigits(kept)) {
        // The carry leaves the digit string: it becomes the '1' in the last of the leading zeros,
        // or the integer digit when there are none.
        if (z == 0) {
          p.integer = "1";
          p.fraction = kept;
        } else {
          p.fracLeadingZeros = z - 1;
          p.fraction = "1" + kept;
        }
      } else {
        p.fracLeadingZeros = z;
        p.fraction = kept;
      }
    } else {
      p.fracLeadingZeros = z;
      p.fraction.assign(d.text, static_cast<size_t>(d.count));
      p.fracTrailingZeros = prec - z - d.count;
    }
  }
}

// Removes the trailing zeros of the fraction (%g without '#').
void stripFractionZeros(Pieces &p) {
  p.fracTrailingZeros = 0;
  while (!p.fraction.empty() && p.fraction.back() == '0') p.fraction.pop_back();
  if (p.fraction.empty()) p.fracLeadingZeros = 0;
}

}  // namespace

Numeric numericFromLocale() {
  Numeric n;
  const lconv *lc = std::localeconv();
  if (lc != nullptr) {
    if (lc->decimal_point != nullptr && *lc->decimal_point != '\0') n.decimalPoint = lc->decimal_point;
    if (lc->thousands_sep != nullptr) n.thousandsSep = lc->thousands_sep;
    if (lc->grouping != nullptr) n.grouping = lc->grouping;
  }
  return n;
}

Digits digits(long double v, int count) {
  Digits d;
  if (std::isnan(v)) {
    d.kind = Kind::NaN;
    d.negative = std::signbit(v);
    return d;
  }
  if (std::isinf(v)) {
    d.kind = Kind::Infinite;
    d.negative = v < 0;
    return d;
  }
  count = std::clamp(count, 1, kMaxDigits);
  d.negative = v < 0;
  d.count = count;
  if (v == 0) {
    std::memset(d.text, '0', static_cast<size_t>(count));
    d.decpt = 1;
    return d;
  }
  char buf[64];
  int decpt = 0;
  int sign = 0;
  if (qecvt_r(std::fabs(v), count, &decpt, &sign, buf, sizeof buf) != 0) buf[0] = '\0';
  // The conversion may give one digit more when rounding carries ("10" for 9.99 at one digit);
  // decpt already counts the carry, so the extra digit is a zero and is dropped.
  size_t got = std::strlen(buf);
  for (int i = 0; i < count; ++i) {
    char c = static_cast<size_t>(i) < got ? buf[i] : '0';
    d.text[i] = std::isdigit(static_cast<unsigned char>(c)) ? c : '0';
  }
  d.text[count] = '\0';
  d.decpt = decpt;
  return d;
}

Pieces layout(long double v, const Spec &spec, const Numeric &numeric) {
  Pieces p;
  const char conv = static_cast<char>(std::tolower(static_cast<unsigned char>(spec.conv)));
  const bool upper = spec.conv != conv;
  const bool alt = (spec.flags & kAlt) != 0;
  const int prec = spec.precision < 0 ? 6 : spec.precision;

  auto setSign = [&](bool negative) {
    if (negative) p.sign = "-";
    else if (spec.flags & kPlus) p.sign = "+";
    else if (spec.flags & kSpace) p.sign = " ";
  };

  if (std::isnan(v) || std::isinf(v)) {
    Digits d = digits(v, 1);
    setSign(d.negative);
    p.integer = d.kind == Kind::NaN ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    p.special = true;
    return p;
  }

  if (conv == 'e') {
    const int n = std::min(prec + 1, kMaxDigits);
    Digits d = digits(v, n);
    setSign(d.negative);
    p.integer.assign(1, d.text[0]);
    p.fraction.assign(d.text + 1, static_cast<size_t>(n - 1));
    p.fracTrailingZeros = prec - (n - 1);
    p.point = prec != 0 || alt;
    p.exponent = exponentText(upper ? 'E' : 'e', d.decpt - 1);
    return p;
  }

  if (conv == 'g') {
    const int P = prec == 0 ? 1 : prec;
    Digits d = digits(v, std::min(P, kMaxDigits));
    setSign(d.negative);
    if (d.decpt > P || d.decpt < -3) {
      p.integer.assign(1, d.text[0]);
      setFraction(p, d, 1, P - 1);
      p.exponent = exponentText(upper ? 'E' : 'e', d.decpt - 1);
    } else if (d.decpt > 0) {
      p.integer = digitRange(d, 0, d.decpt);
      setFraction(p, d, d.decpt, P - d.decpt);
    } else {
      p.integer = "0";
      p.fracLeadingZeros = -d.decpt;
      setFraction(p, d, 0, P);
    }
    if (!alt) stripFractionZeros(p);
    p.point = alt || !p.fraction.empty() || p.fracTrailingZeros > 0;
  } else {  // 'f'
    Digits d = digits(v, kMaxDigits);
    setSign(d.negative);
    layoutFixed(d, prec, p);
    p.point = prec != 0 || alt;
  }
  if ((spec.flags & kGroup) && p.exponent.empty())
    p.integer = groupDigits(p.integer, numeric.thousandsSep, numeric.grouping);
  return p;
}

long pieceLength(const Pieces &p) {
  return static_cast<long>(p.sign.size() + p.integer.size() + (p.point ? 1 : 0) + p.fraction.size() +
                           p.exponent.size()) +
         p.fracLeadingZeros + p.fracTrailingZeros;
}

void format(std::string &out, long double v, const Spec &spec, const Numeric &numeric) {
  struct StringSink {
    std::string &s;
    void put(const char *p, size_t n) { s.append(p, n); }
    void fill(char c, size_t n) { s.append(n, c); }
  } sink{out};
  writePieces(sink, layout(v, spec, numeric), spec.width, spec.flags, numeric.decimalPoint);
}

}  // namespace lqs::fp
