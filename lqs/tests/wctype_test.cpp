// Character classes and case mappings of every BMP character against the Unicode 3.0 reference.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "lqs/lqs_locale.h"
#include "lqs/unicode_tables.h"

#include "lqs/tests/unicode_reference.inc"

namespace {

// Checks the character classes and case mappings of every code up to 0xFFFF against tables derived
// from Unicode reference data. expected() builds those tables once, from category runs, simple
// case pairs and a few explicit additions, and the exhaustive tests compare each code with them,
// going no further once 20 failures are counted. The remaining tests hold literal cases, the
// ranges of the case records, and the string functions built on the mappings.
struct Expected {
  std::vector<std::uint16_t> classes = std::vector<std::uint16_t>(0x10000);
  std::vector<std::uint16_t> upper = std::vector<std::uint16_t>(0x10000);
  std::vector<std::uint16_t> lower = std::vector<std::uint16_t>(0x10000);
};

// Finds the class word by a linear search for the two-letter category. Titlecase letters (Lt)
// count as letters but neither upper nor lower, and decimal digits (Nd) get no digit class here,
// because only '0' to '9' have it.
std::uint16_t classesOfCategory(const char *cat) {
  const std::uint16_t letter = LQS_CT_ALPHA | LQS_CT_ALNUM | LQS_CT_GRAPH | LQS_CT_PRINT;
  const std::uint16_t symbol = LQS_CT_PUNCT | LQS_CT_GRAPH | LQS_CT_PRINT;
  static const struct { const char *category; std::uint16_t classes; } rules[] = {
      {"Lu", LQS_CT_UPPER | letter}, {"Ll", LQS_CT_LOWER | letter}, {"Lt", letter}, {"Lo", letter},
      {"Nd", LQS_CT_ALNUM | LQS_CT_GRAPH | LQS_CT_PRINT},
      {"Lm", symbol}, {"Nl", symbol}, {"No", symbol}, {"Sm", symbol}, {"Sc", symbol},
      {"Sk", symbol}, {"So", symbol}, {"Pc", symbol}, {"Pd", symbol}, {"Ps", symbol},
      {"Pe", symbol}, {"Pi", symbol}, {"Pf", symbol}, {"Po", symbol},
      {"Mn", LQS_CT_GRAPH | LQS_CT_PRINT}, {"Mc", LQS_CT_GRAPH | LQS_CT_PRINT},
      {"Me", LQS_CT_GRAPH | LQS_CT_PRINT}, {"Co", LQS_CT_GRAPH | LQS_CT_PRINT},
      {"Cc", LQS_CT_CNTRL}, {"Cf", LQS_CT_CNTRL}, {"Cs", LQS_CT_CNTRL},
      {"Zs", LQS_CT_SPACE | LQS_CT_PRINT}, {"Zl", LQS_CT_CNTRL | LQS_CT_SPACE},
      {"Zp", 0}, {"Cn", 0},
  };
  for (const auto &rule : rules)
    if (std::strcmp(rule.category, cat) == 0) return rule.classes;
  // A return of 0 alone would look like the valid result for Zp and Cn, so an unknown category is
  // also reported as a failure.
  ADD_FAILURE() << "unknown category " << cat;
  return 0;
}

// The characters between which case pairs are kept; a pair needs both partners in one group.
int caseGroup(unsigned c) {
  auto in = [c](unsigned a, unsigned b) { return c >= a && c <= b; };
  if (in(0x41, 0x5A) || in(0x61, 0x7A)) return 1;
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the letters.
  if ((in(0xC0, 0xDE) || in(0xE0, 0xFE)) && c != 0xD7 && c != 0xF7) return 2;
  // This pair lies in two different blocks, so it needs a group of its own.
  if (c == 0xFF || c == 0x178) return 3;
  // The gaps keep characters out of pairing: dotted capital I (0x130) and dotless i (0x131), for
  // example, map to themselves.
  if (in(0x100, 0x12F) || in(0x132, 0x137) || in(0x139, 0x148) || in(0x14A, 0x177) ||
      in(0x179, 0x17E))
    return 4;
  if (c == 0x182 || c == 0x183 || c == 0x18B || c == 0x18C || c == 0x1A0 || c == 0x1A1 ||
      c == 0x1AF || c == 0x1B0 || in(0x1CD, 0x1DC) || in(0x1DE, 0x1ED))
    return 5;
  // 0x3C2 is the final sigma, whose capital pairs with 0x3C3 instead.
  if (in(0x386, 0x3CE) && c != 0x3C2) return 6;
  // 0x400, 0x40D, 0x450 and 0x45D fall in the gaps, so they keep their own value; LiteralCases
  // checks this for 0x450.
  if (in(0x401, 0x40C) || in(0x40E, 0x44F) || in(0x451, 0x45C) || in(0x45E, 0x45F) ||
      in(0x490, 0x4CC))
    return 7;
  if (in(0x1E00, 0x1FFC)) return 8;
  if (in(0xFF21, 0xFF3A) || in(0xFF41, 0xFF5A)) return 9;
  return 0;
}

const Expected &expected() {
  // Built on the first call and shared by later ones, which matters because the loops ask for it
  // at every character.
  static const Expected e = [] {
    Expected x;
    for (const auto &run : kCategoryRuns)
      for (unsigned c = run.first; c <= run.last; ++c) x.classes[c] = classesOfCategory(run.category);
    // The categories cannot express these classes. The additions must follow the loop above, which
    // assigns whole class words and would erase them.
    for (unsigned c = '0'; c <= '9'; ++c) x.classes[c] |= LQS_CT_DIGIT | LQS_CT_XDIGIT;
    for (unsigned c : {'A', 'B', 'C', 'D', 'E', 'F', 'a', 'b', 'c', 'd', 'e', 'f'})
      x.classes[c] |= LQS_CT_XDIGIT;
    x.classes[0x09] |= LQS_CT_SPACE | LQS_CT_BLANK;
    for (unsigned c = 0x0A; c <= 0x0D; ++c) x.classes[c] |= LQS_CT_SPACE;
    x.classes[0x20] |= LQS_CT_BLANK;
    std::vector<unsigned> simpleUpper(0x10000), simpleLower(0x10000);
    // Characters absent from kSimpleCase stand for themselves, so the test u != c below passes
    // over them.
    for (unsigned c = 0; c < 0x10000; ++c) simpleUpper[c] = simpleLower[c] = c;
    for (const auto &m : kSimpleCase) {
      simpleUpper[m.ch] = m.upper;
      simpleLower[m.ch] = m.lower;
    }
    for (unsigned c = 0; c < 0x10000; ++c) x.upper[c] = x.lower[c] = static_cast<std::uint16_t>(c);
    for (unsigned c = 0; c < 0x10000; ++c) {
      unsigned u = simpleUpper[c];
      // A pair is kept only if it leads back and both partners are in one group. 0x61 gives 0x41
      // and returns to 0x61, both in group 1. The micro sign 0xB5 gives 0x39C, which returns to
      // 0x3BC, so 0xB5 keeps its own value.
      if (u != c && simpleLower[u] == c && caseGroup(c) != 0 && caseGroup(c) == caseGroup(u)) {
        x.upper[c] = static_cast<std::uint16_t>(u);
        x.lower[u] = static_cast<std::uint16_t>(c);
      }
    }
    return x;
  }();
  return e;
}

TEST(CharacterClasses, EveryBmpCharacterHasTheClassesOfItsCategory) {
  using Fn = int (*)(unsigned);
  const struct { Fn fn; std::uint16_t bit; const char *name; } functions[] = {
      {lqs_iswupper, LQS_CT_UPPER, "upper"},   {lqs_iswlower, LQS_CT_LOWER, "lower"},
      {lqs_iswdigit, LQS_CT_DIGIT, "digit"},   {lqs_iswspace, LQS_CT_SPACE, "space"},
      {lqs_iswpunct, LQS_CT_PUNCT, "punct"},   {lqs_iswcntrl, LQS_CT_CNTRL, "cntrl"},
      {lqs_iswblank, LQS_CT_BLANK, "blank"},   {lqs_iswxdigit, LQS_CT_XDIGIT, "xdigit"},
      {lqs_iswalpha, LQS_CT_ALPHA, "alpha"},   {lqs_iswalnum, LQS_CT_ALNUM, "alnum"},
      {lqs_iswgraph, LQS_CT_GRAPH, "graph"},   {lqs_iswprint, LQS_CT_PRINT, "print"},
  };
  int failures = 0;
  for (unsigned c = 0; c < 0x10000 && failures < 20; ++c) {
    std::uint16_t want = expected().classes[c];
    if (uniQueryCharType(c) != want) {
      ++failures;
      ADD_FAILURE() << std::hex << "U+" << c << " class word " << uniQueryCharType(c) << " want " << want;
    }
    for (const auto &f : functions) {
      // Adding 0x30000 leaves the low 16 bits as they are, so the answer must not change. The
      // result must also be exactly 1 or 0, not merely nonzero.
      int is = f.fn(c), isHigh = f.fn(c + 0x30000);
      if (is != ((want & f.bit) ? 1 : 0) || isHigh != is) {
        ++failures;
        ADD_FAILURE() << std::hex << "U+" << c << " " << f.name << " gives " << is;
      }
    }
  }
}

TEST(CharacterClasses, LiteralListsHold) {
  std::set<unsigned> spaces, blanks, digits, xdigits;
  for (unsigned c = 0; c < 0x10000; ++c) {
    if (lqs_iswspace(c)) spaces.insert(c);
    if (lqs_iswblank(c)) blanks.insert(c);
    if (lqs_iswdigit(c)) digits.insert(c);
    if (lqs_iswxdigit(c)) xdigits.insert(c);
  }
  EXPECT_EQ(spaces, (std::set<unsigned>{0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2000,
                                        0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                        0x2008, 0x2009, 0x200A, 0x200B, 0x2028, 0x202F, 0x3000}));
  EXPECT_EQ(blanks, (std::set<unsigned>{0x09, 0x20}));
  EXPECT_EQ(digits, (std::set<unsigned>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  // Ten digits and twelve letters, 'A' to 'F' in both cases.
  EXPECT_EQ(xdigits.size(), 22u);
  // 0x85 is a control character outside the tab to carriage return range, and 0x2029 is the one of
  // category Zp, which has no classes, unlike 0x2028 (Zl) in the list above.
  EXPECT_EQ(lqs_iswspace(0x0085), 0);
  EXPECT_EQ(lqs_iswspace(0x2029), 0);
  // 0x0660 is the Arabic-Indic digit zero: alphanumeric as an Nd character, but not a digit.
  EXPECT_EQ(lqs_iswdigit(0x0660), 0);
  EXPECT_EQ(lqs_iswalnum(0x0660), 1);
  EXPECT_EQ(lqs_iswcntrl(0xD800), 1);
  EXPECT_EQ(lqs_iswpunct(0x00A9), 1);
  // Assigned only after Unicode 3.0: no class at all.
  EXPECT_EQ(uniQueryCharType(0x0220), 0);
  EXPECT_EQ(uniQueryCharType(0x205F), 0);
}

TEST(CaseMapping, EveryBmpCharacterMapsToItsSimplePartner) {
  int failures = 0;
  for (unsigned c = 0; c < 0x10000 && failures < 20; ++c) {
    if (lqs_towupper(nullptr, c) != expected().upper[c]) {
      ++failures;
      ADD_FAILURE() << std::hex << "upper U+" << c << " gives " << lqs_towupper(nullptr, c)
                    << " want " << expected().upper[c];
    }
    // A locale name is passed here and null for upper case, yet both are held to the same
    // locale-independent tables.
    if (lqs_towlower("de_DE", c) != expected().lower[c]) {
      ++failures;
      ADD_FAILURE() << std::hex << "lower U+" << c << " gives " << lqs_towlower(nullptr, c)
                    << " want " << expected().lower[c];
    }
  }
}

TEST(CaseMapping, LiteralCases) {
  // 0x10061 is expected to behave as 0x61: only the low 16 bits count, and they are absent from
  // the result too.
  const struct { unsigned in, upper, lower; } cases[] = {
      {0x00FF, 0x0178, 0x00FF}, {0x0178, 0x0178, 0x00FF}, {0x00B5, 0x00B5, 0x00B5},
      {0x0131, 0x0131, 0x0131}, {0x1E01, 0x1E00, 0x1E01}, {0x1E00, 0x1E00, 0x1E01},
      {0x10061, 0x0041, 0x0061}, {0x03C2, 0x03C2, 0x03C2}, {0x1F80, 0x1F88, 0x1F80},
      {0x1FB3, 0x1FBC, 0x1FB3}, {0x0450, 0x0450, 0x0450}, {0xFF41, 0xFF21, 0xFF41},
      // Partners 128 apart do not fit a signed difference byte.
      {0x1F78, 0x1FF8, 0x1F78}, {0x1F79, 0x1FF9, 0x1F79}, {0x1FF8, 0x1FF8, 0x1F78},
      {0x1FF9, 0x1FF9, 0x1F79},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lqs_towupper(nullptr, c.in), c.upper);
    EXPECT_EQ(lqs_towlower(nullptr, c.in), c.lower);
  }
}

TEST(CaseMapping, RangeRecordsCoverTheListedBlocks) {
  using Range = std::pair<unsigned, unsigned>;
  // The record list ends at an entry whose first is 0.
  auto records = [](const lqs::uni::UniCaseRange *r) {
    std::vector<Range> v;
    for (; r->first != 0; ++r) v.emplace_back(r->first, r->last);
    return v;
  };
  EXPECT_EQ(records(lqs::uni::UniUpperRange),
            (std::vector<Range>{{0x03AC, 0x03CE}, {0x0430, 0x045F}, {0x0491, 0x04CC},
                                {0x1E01, 0x1FF7}, {0xFF41, 0xFF5A}}));
  EXPECT_EQ(records(lqs::uni::UniLowerRange),
            (std::vector<Range>{{0x0386, 0x03AB}, {0x0401, 0x042F}, {0x0490, 0x04CB},
                                {0x1E00, 0x1FFC}, {0xFF21, 0xFF3A}}));
}

TEST(CaseMapping, WideStringsChangeInPlaceAndCompareWithoutCase) {
  std::uint16_t s[] = {'a', 0xE9, 0x1F78, 0x0431, 'Z', 0};
  const std::uint16_t up[] = {'A', 0xC9, 0x1FF8, 0x0411, 'Z', 0};
  const std::uint16_t low[] = {'a', 0xE9, 0x1F78, 0x0431, 'z', 0};
  EXPECT_EQ(lqs_wcsupper(nullptr, s), s);
  EXPECT_EQ(std::vector<std::uint16_t>(s, s + 6), std::vector<std::uint16_t>(up, up + 6));
  // Starts from the string just made upper case, so every unit must find its way back, and the 'Z'
  // that was already a capital becomes 'z'.
  lqs_wcslower(nullptr, s);
  EXPECT_EQ(std::vector<std::uint16_t>(s, s + 6), std::vector<std::uint16_t>(low, low + 6));

  const std::uint16_t empty[] = {0}, u100[] = {0x100, 0}, abc[] = {'a', 'B', 'c', 0},
                      abd[] = {'A', 'b', 'D', 0};
  // The limit of 100 is far beyond both strings, so the comparison has to stop at the terminators.
  EXPECT_EQ(lqs_wcsnicmp(nullptr, up, low, 100), 0);
  // The low byte of 0x100 is 0, so comparing low bytes alone would call these equal.
  EXPECT_LT(lqs_wcsnicmp(nullptr, empty, u100, 5), 0);
  EXPECT_EQ(lqs_wcsnicmp(nullptr, abc, abd, 2), 0);
  EXPECT_EQ(lqs_wcsnicmp(nullptr, abc, abd, 3), 'c' - 'd');
  EXPECT_EQ(lqs_wcsnicmp(nullptr, abc, abd, 0), 0);
  // 'a' against the terminator gives 97; folding to upper case would give 65, so the difference is
  // that of the lower-case units.
  EXPECT_EQ(lqs_wcsnicmp(nullptr, abc, empty, 3), 'a');
}

}  // namespace
