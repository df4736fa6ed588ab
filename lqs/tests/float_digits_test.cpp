// Tests of the shared floating-point conversion text: glibc printf as the oracle where the rules
// agree, the half-up rounding and 19-digit limit where they differ.
#include "lqs/lqs_float_digits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>

#include "lqs/lqs_digit_group.h"

namespace {

using lqs::fp::Numeric;
using lqs::fp::Spec;

// Parses a one-conversion format like "%-+#012.3e" into a Spec.
Spec specOf(const std::string &f) {
  Spec s;
  size_t i = 1;
  // Flags may come in any order, and i stops on the first character that is none of them. A '0'
  // counts as a flag only in this loop: in "%+010.2f" the first 0 sets kZero and the following 10
  // is read as the width.
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (c == '-') s.flags |= lqs::fp::kLeft;
    else if (c == '+') s.flags |= lqs::fp::kPlus;
    else if (c == ' ') s.flags |= lqs::fp::kSpace;
    else if (c == '#') s.flags |= lqs::fp::kAlt;
    else if (c == '0') s.flags |= lqs::fp::kZero;
    else if (c == '\'') s.flags |= lqs::fp::kGroup;
    else break;
  }
  while (i < f.size() && isdigit(static_cast<unsigned char>(f[i]))) s.width = s.width * 10 + (f[i++] - '0');
  if (i < f.size() && f[i] == '.') {
    // Only a point sets the precision, so "%.0e" asks for no decimals while "%e" keeps whatever
    // value Spec starts with. The digits build on this zero: ".17" gives 1, then 17.
    s.precision = 0;
    ++i;
    while (i < f.size() && isdigit(static_cast<unsigned char>(f[i])))
      s.precision = s.precision * 10 + (f[i++] - '0');
  }
  // The conversion is the last character, so a format must not be empty or carry text behind its
  // conversion.
  s.conv = f.back();
  return s;
}

// The output string is new for each call, so the result holds this one conversion only. Callers
// that leave out n test the default texts of Numeric.
std::string fmt(const std::string &f, long double v, const Numeric &n = Numeric()) {
  std::string out;
  lqs::fp::format(out, v, specOf(f), n);
  return out;
}

// The value is a double because the formats carry no L modifier; a long double here would not
// match what snprintf reads. Output beyond 511 characters would be cut, which the values used
// below do not reach.
std::string glibc(const std::string &f, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f.c_str(), v);
  return buf;
}

// The expected decpt places the point relative to the start of the digit text: "123425" with 4 is
// 1234.25, "125..." with 0 is 0.125, and "10" with -4 is 0.10e-4, which is 1e-5. Zero is expected
// with decpt 1 and without a sign, even for -0.
TEST(FloatDigits, DigitsOfValues) {
  struct Case {
    long double v;
    int count;
    const char *text;
    int decpt;
    bool negative;
  } cases[] = {
      {0.0L, 5, "00000", 1, false},        {-0.0L, 3, "000", 1, false},
      {0.125L, 19, "1250000000000000000", 0, false},
      {9.99L, 1, "1", 2, false},           // carry out of the one digit asked for
      {-1234.25L, 6, "123425", 4, true},
      {1e-5L, 2, "10", -4, false},         {1e4000L, 3, "100", 4001, false},
      {123.0L, 40, "1230000000000000000", 3, false},  // never more than 19 digits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<double>(c.v));
    lqs::fp::Digits d = lqs::fp::digits(c.v, c.count);
    EXPECT_STREQ(d.text, c.text);
    EXPECT_EQ(d.decpt, c.decpt);
    EXPECT_EQ(d.negative, c.negative);
    EXPECT_EQ(d.kind, lqs::fp::Kind::Finite);
  }
  // For values that are not finite only the kind is checked, and the sign for infinity; their
  // digit text is left open.
  EXPECT_EQ(lqs::fp::digits(NAN, 5).kind, lqs::fp::Kind::NaN);
  EXPECT_EQ(lqs::fp::digits(-INFINITY, 5).kind, lqs::fp::Kind::Infinite);
  EXPECT_TRUE(lqs::fp::digits(-INFINITY, 5).negative);
}

// Formats where the 19-digit, half-up rules give what C gives.
TEST(FloatDigits, AgreesWithGlibc) {
  const char *formats[] = {"%e",    "%E",     "%.0e",   "%#.0e", "%.3e",  "%+12.4e", "%-12.2E", "%012.3e",
                           "% e",   "%f",     "%.0f",   "%#.0f", "%.2f",  "%10.3f",  "%-10.1f", "%+010.2f",
                           "% f",   "%.10f",  "%g",     "%G",    "%.0g",  "%#g",     "%#.3g",   "%.10g",
                           "%15g",  "%-15G",  "%+g",    "%010g", "%.1g",  "%#.0g",   "%.17g"};
  // The ties 0.75 and 1.5 round up under half-even too (1.5 gives 2), so both rules agree on them.
  // The values 1e-5, 1e-4, 1e5 and 1e6 lie around the points where "%g" changes notation. A new
  // value must not be a tie that half-even rounds down, such as 2.5 under "%.0f".
  const double values[] = {0.0,     1.0,    -1.0,   0.75,    1.5,      2.5e-3,    123.456,  -987654.321,
                           1e-5,    1e-4,   1e5,    1e6,    9999.5001, 0.000123456, 1e22, -1e-100,
                           3.14159, 1e15,   99.96,  0.0999, 12345678.9,  1e20,     5e-310};
  for (const char *f : formats) {
    for (double v : values) {
      // Seventeen significant digits identify a double exactly, so the trace is enough to repeat a
      // failing case.
      SCOPED_TRACE(std::string(f) + " " + glibc("%.17g", v));
      EXPECT_EQ(fmt(f, v), glibc(f, v));
    }
  }
}

TEST(FloatDigits, RandomValuesAgreeWithGlibc) {
  // The fixed seed gives the same engine sequence in each run, which keeps a failure repeatable.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> exp10(-12, 12), prec(0, 9);
  const char convs[] = {'e', 'f', 'g', 'E', 'G'};
  for (int i = 0; i < 3000; ++i) {
    // Value and precision are drawn before the skip below, so a skipped case does not shift the
    // numbers of later ones. For example 5e12 has 13 integer digits: with 4 decimals the sum is 17
    // and "%f" is tested, with 5 it is 18 and skipped.
    double v = mant(rng) * std::pow(10.0, exp10(rng));
    int p = prec(rng);
    std::string f = "%." + std::to_string(p) + convs[i % 5];
    // Fixed notation needs more than the 19 digits when integer and fraction digits exceed them.
    if (convs[i % 5] == 'f' && std::floor(std::log10(std::fabs(v))) + 1 + p > 17) continue;
    SCOPED_TRACE(f + " " + glibc("%.17g", v));
    // A mismatch ends the test at once, since one wrong rule could otherwise report thousands of
    // cases.
    ASSERT_EQ(fmt(f, v), glibc(f, v));
  }
}

// The value is a long double because cases such as 1e-1000L, or 1.0L / 3 to 19 digits, need more
// than a double can hold.
struct OwnCase {
  const char *f;
  long double v;
  const char *want;
};

void expectAll(const OwnCase *begin, const OwnCase *end) {
  for (const OwnCase *c = begin; c != end; ++c) {
    SCOPED_TRACE(c->f);
    EXPECT_EQ(fmt(c->f, c->v), c->want);
  }
}

// Where the rules differ from C: ties round up, digits past the 19th are zeros, -0 has no sign.
TEST(FloatDigits, OwnRules) {
  // 0.125 is an exact tie, which C rounds to the even 0.12. 9.999 carries into a new integer
  // digit, while 0.0096 with one decimal has a 0 as its first dropped digit and stays 0.0. For
  // "%g" the notation is chosen after rounding: 999999.6 becomes 1000000 at six digits, so its
  // exponent is 6 and it prints as 1e+06.
  const OwnCase cases[] = {
      {"%.2f", 0.125L, "0.13"},
      {"%.0f", 0.5L, "1"},
      {"%.0f", 2.5L, "3"},
      {"%.1f", 0.25L, "0.3"},
      {"%.2f", 9.999L, "10.00"},
      {"%.2f", 0.0099L, "0.01"},
      {"%.1f", 0.09L, "0.1"},
      {"%.0f", 0.6L, "1"},
      {"%.0f", 0.4L, "0"},
      {"%.1f", 0.0096L, "0.0"},
      {"%.30f", 0.00001L, "0.000010000000000000000000000000"},
      {"%.25f", 1.0L / 3, "0.3333333333333333333000000"},
      {"%.3f", 1e25L, "10000000000000000000000000.000"},
      {"%.22e", 1.0L / 3, "3.3333333333333333330000e-01"},
      {"%.22g", 2.0L / 3, "0.6666666666666666667"},
      {"%#.22g", 2.0L / 3, "0.6666666666666666667000"},
      {"%f", -0.0L, "0.000000"},
      {"%.2f", -0.001L, "-0.00"},
      {"%e", 0.0L, "0.000000e+00"},
      {"%g", 0.0001L, "0.0001"},
      {"%g", 0.00001L, "1e-05"},
      {"%g", 100000.0L, "100000"},
      {"%g", 1000000.0L, "1e+06"},
      {"%e", 1e100L, "1.000000e+100"},
      {"%e", 1e-1000L, "1.000000e-1000"},
      {"%.0f", 999.5L, "1000"},
      {"%.1f", 99.95L, "100.0"},
      {"%.0f", 1e100, "10000000000000000160000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
      {"%g", 999999.6L, "1e+06"},
      {"%#g", 999999.6L, "1.00000e+06"},
  };
  expectAll(std::begin(cases), std::end(cases));
}

TEST(FloatDigits, InfinityAndNan) {
  // Sign flags and width apply here as for numbers, but the '0' flag pads with spaces: "%08e"
  // gives four blanks before "-inf". The case of the conversion letter decides the case of the
  // word.
  const OwnCase cases[] = {
      {"%f", INFINITY, "inf"},     {"%E", -INFINITY, "-INF"},   {"%+g", INFINITY, "+inf"},
      {"%8f", NAN, "     nan"},    {"%-6G", NAN, "NAN   "},     {"%08e", -INFINITY, "    -inf"},
      {"%F", NAN, "NAN"},          {"% e", INFINITY, " inf"},
  };
  expectAll(std::begin(cases), std::end(cases));
}

TEST(FloatDigits, LocaleTextsAndGrouping) {
  Numeric n;
  n.decimalPoint = ",";
  n.thousandsSep = ".";
  n.grouping = "\3";
  EXPECT_EQ(fmt("%'.2f", 1234567.891L, n), "1.234.567,89");
  EXPECT_EQ(fmt("%'g", 123456.0L, n), "123.456");
  EXPECT_EQ(fmt("%'e", 123456.0L, n), "1,234560e+05");  // never grouped
  // Zeros that fill the width are not grouped: "1.234,5" takes 7 places and the sign 1, so 6 plain
  // zeros make up the 14.
  EXPECT_EQ(fmt("%'014.1f", -1234.5L, n), "-0000001.234,5");
  // Without the ' flag the separator is ignored, but the decimal point still comes from n.
  EXPECT_EQ(fmt("%.2f", 1234.5L, n), "1234,50");
  // The integer zeros past the 19th digit are grouped like the others.
  EXPECT_EQ(fmt("%'.0f", 1e22L, n), "10.000.000.000.000.000.000.000");
  // A multi-byte decimal point counts as one character of the width.
  n.decimalPoint = "\xd9\xab";
  // Three blanks and three characters make 6, although the text has 7 bytes. The literal is split
  // so that the 5 is not read as part of the hex escape.
  EXPECT_EQ(fmt("%6.1f", 1.5L, n), "   1\xd9\xab" "5");
}

// Group sizes apply from the right: "\3\2" cuts 1234567 into 567, then 34, then 12. With
// "\2\1\x7f" the groups are 89 and 7, and the rest stays whole. An empty separator or an empty
// grouping leaves the digits as they are.
TEST(DigitGroup, Sizes) {
  struct Case {
    const char *digits, *sep, *grouping, *want;
  } cases[] = {
      {"1234567", ",", "\3", "1,234,567"},
      {"1234567", ",", "\3\2", "12,34,567"},     // later sizes, the last repeating
      {"123456789", ",", "\2\1\x7f", "123456,7,89"},  // CHAR_MAX ends grouping
      {"1234567", "", "\3", "1234567"},
      {"1234567", ",", "", "1234567"},
      {"1234567", ",", "\x7f", "1234567"},
      {"123", ",", "\3", "123"},
      {"1234", "\xc2\xa0", "\3", "1\xc2\xa0" "234"},  // a multi-byte separator keeps its byte order
      {"", ",", "\3", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(lqs::groupDigits(c.digits, c.sep, c.grouping), c.want);
  }
}

}  // namespace
