// Decimal text of %e, %E, %f, %F, %g and %G conversions, shared by every printf engine of the product.
//
// Three layers, use the one that fits:
//   lqs::fp::digits()      the significant digits and decimal-point position of a value (at most 19
//                          digits, from qecvt_r), with inf and nan recognised;
//   lqs::fp::layout()      the pieces of one conversion (sign, integer digits, point, fraction,
//                          exponent) before padding, with the half-up rounding of fixed notation;
//   lqs::fp::format()      the whole conversion text, padded to the width, appended to a string.
// Digit grouping with the locale's thousands separator lives in lqs_digit_group.h.
#pragma once

#include <string>

namespace lqs::fp {

// The most significant digits ever taken from the digit conversion; positions beyond print as '0'.
constexpr int kMaxDigits = 19;

// Conversion flags, the same bits as the conversion flags of lqs_printf's format items.
enum : unsigned {
  kLeft = 0x1,   // '-'
  kPlus = 0x2,   // '+'
  kSpace = 0x4,  // ' '
  kAlt = 0x8,    // '#'
  kZero = 0x10,  // '0'
  kGroup = 0x20, // '\''
};

// Locale texts that the conversions use; take them from localeconv() with numericFromLocale().
struct Numeric {
  std::string decimalPoint = ".";
  std::string thousandsSep;  // empty: no grouping
  std::string grouping;      // group sizes as in struct lconv
};

// The current C-library locale's decimal point, thousands separator and grouping.
Numeric numericFromLocale();

enum class Kind { Finite, Infinite, NaN };

// Significant digits of a value's magnitude.
struct Digits {
  Kind kind = Kind::Finite;
  bool negative = false;  // the value is below zero (or a nan/inf with its sign bit set)
  int decpt = 1;          // integer digit count: value = 0.d1d2d3... x 10^decpt; 1 for zero
  int count = 0;          // digits in text, 1..kMaxDigits (0 for inf and nan)
  char text[kMaxDigits + 1] = {};  // '0'..'9', NUL-terminated
};

// The first `count` (1..kMaxDigits, clamped) significant digits of v, rounded by the digit conversion.
// A zero value gives zeros and decpt 1. -0.0 is not below zero.
Digits digits(long double v, int count);

// One conversion before padding. Text pieces in output order.
struct Pieces {
  std::string sign;           // "", "-", "+" or " "
  std::string integer;        // integer digits (grouped when asked), or "inf"/"nan"/"INF"/"NAN"
  bool point = false;         // the decimal point is written after the integer part
  int fracLeadingZeros = 0;   // zeros after the point before the fraction digits
  std::string fraction;       // fraction digits taken from the digit string
  int fracTrailingZeros = 0;  // zeros after the fraction digits
  std::string exponent;       // "e+05", "E-10" or ""
  bool special = false;       // inf or nan: padded with spaces only
};

// Conversion request. conv is one of e E f F g G; precision < 0 means absent (6).
struct Spec {
  char conv = 'f';
  int precision = -1;
  int width = 0;  // <= 0: no padding
  unsigned flags = 0;
};

// The pieces of one conversion of v.
Pieces layout(long double v, const Spec &spec, const Numeric &numeric);

// Text length of the pieces, the decimal point counted as one character (as padding counts it).
long pieceLength(const Pieces &p);

// Writes the pieces padded to the width into a sink that has put(const char *, size_t) and
// fill(char, size_t); runs of zeros and padding go through fill, so they are never built in memory.
template <typename Sink>
void writePieces(Sink &out, const Pieces &p, long width, unsigned flags, const std::string &decimalPoint) {
  const long pad = width > 0 ? width - pieceLength(p) : 0;
  const bool left = (flags & kLeft) != 0;
  const bool zeros = !left && !p.special && (flags & kZero) != 0;
  if (pad > 0 && !left && !zeros) out.fill(' ', static_cast<size_t>(pad));
  out.put(p.sign.data(), p.sign.size());
  if (pad > 0 && zeros) out.fill('0', static_cast<size_t>(pad));
  out.put(p.integer.data(), p.integer.size());
  if (p.point) out.put(decimalPoint.empty() ? "." : decimalPoint.data(), decimalPoint.empty() ? 1 : decimalPoint.size());
  out.fill('0', static_cast<size_t>(p.fracLeadingZeros));
  out.put(p.fraction.data(), p.fraction.size());
  out.fill('0', static_cast<size_t>(p.fracTrailingZeros));
  out.put(p.exponent.data(), p.exponent.size());
  if (pad > 0 && left) out.fill(' ', static_cast<size_t>(pad));
}

// Appends the whole conversion of v, padded to spec.width, to out.
void format(std::string &out, long double v, const Spec &spec, const Numeric &numeric);

}  // namespace lqs::fp
