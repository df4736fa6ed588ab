// Character classes and case mappings of UCS-2 characters over the built-in Unicode 3.0 tables.
#include "lqs/lqs_locale.h"
#include "lqs/unicode_tables.h"

using namespace lqs::uni;

// Characters below 0x200 have a class number of their own in UniCharTypeBase; the others go
// through an index by high byte. Only the low 16 bits of c count.
std::uint16_t uniQueryCharType(unsigned int c) {
  c &= 0xFFFF;
  if (c < 0x200) return UniCharTypeTableB[UniCharTypeBase[c]].classWord;
  int v = UniCharTypeIndex[c >> 8];
  // An index value below 256 is the class number for the whole page of 256 characters. Otherwise
  // it is 512 plus the page's start in UniCharTypeData: 768 for c = 0x0341 reads entry 256 + 0x41
  // = 321.
  if (v >= 256) v = UniCharTypeData[v - 512 + (c & 0xFF)];
  return UniCharTypeTable[v].classWord;
}

// Every bit of the mask must be set in the class word, so a partial overlap gives 0.
int uniQueryChar(unsigned int c, std::uint16_t mask) {
  return (uniQueryCharType(c) & mask) == mask ? 1 : 0;
}

int lqs_iswalnum(unsigned int c) { return uniQueryChar(c, LQS_CT_ALNUM); }
int lqs_iswalpha(unsigned int c) { return uniQueryChar(c, LQS_CT_ALPHA); }
int lqs_iswblank(unsigned int c) { return uniQueryChar(c, LQS_CT_BLANK); }
int lqs_iswcntrl(unsigned int c) { return uniQueryChar(c, LQS_CT_CNTRL); }
int lqs_iswdigit(unsigned int c) { return uniQueryChar(c, LQS_CT_DIGIT); }
int lqs_iswgraph(unsigned int c) { return uniQueryChar(c, LQS_CT_GRAPH); }
int lqs_iswlower(unsigned int c) { return uniQueryChar(c, LQS_CT_LOWER); }
int lqs_iswprint(unsigned int c) { return uniQueryChar(c, LQS_CT_PRINT); }
int lqs_iswpunct(unsigned int c) { return uniQueryChar(c, LQS_CT_PUNCT); }
int lqs_iswspace(unsigned int c) { return uniQueryChar(c, LQS_CT_SPACE); }
int lqs_iswupper(unsigned int c) { return uniQueryChar(c, LQS_CT_UPPER); }
int lqs_iswxdigit(unsigned int c) { return uniQueryChar(c, LQS_CT_XDIGIT); }

namespace {

// A partner farther than a signed byte reaches is listed apart, behind the marker difference.
std::uint16_t applyDifference(unsigned int c, signed char difference, const UniCaseWide *wide) {
  if (difference == kWideMark) {
    for (; wide->ch != 0; ++wide)
      if (wide->ch == c) return wide->mapped;
  }
  // The cast wraps the sum to 16 bits, which makes negative differences work: 0x61 with -32 gives
  // 0x41.
  return static_cast<std::uint16_t>(c + difference);
}

std::uint16_t mapCase(unsigned int c, const signed char *direct, const UniCaseRange *range,
                      const UniCaseWide *wide) {
  c &= 0xFFFF;
  if (c < 0x200) return applyDifference(c, direct[c], wide);
  // The ranges must ascend and end with a first of 0, because the search stops at the first range
  // that starts beyond c. A character in no range maps to itself.
  for (; range->first != 0 && range->first <= c; ++range)
    if (c <= range->last) return applyDifference(c, range->differences[c - range->first], wide);
  return static_cast<std::uint16_t>(c);
}

// One unit maps to one unit, so the string keeps its length and is changed in place.
std::uint16_t *mapString(std::uint16_t *s, std::uint16_t (*map)(const char *, unsigned int)) {
  for (std::uint16_t *p = s; *p != 0; ++p) *p = map(nullptr, *p);
  return s;
}

}  // namespace

std::uint16_t lqs_towupper(const char *, unsigned int c) {
  return mapCase(c, UniUpperTable, UniUpperRange, UniUpperWide);
}

std::uint16_t lqs_towlower(const char *, unsigned int c) {
  return mapCase(c, UniLowerTable, UniLowerRange, UniLowerWide);
}

std::uint16_t *lqs_wcsupper(const char *, std::uint16_t *s) { return mapString(s, lqs_towupper); }
std::uint16_t *lqs_wcslower(const char *, std::uint16_t *s) { return mapString(s, lqs_towlower); }

int lqs_wcsnicmp(const char *, const std::uint16_t *s1, const std::uint16_t *s2, std::size_t count) {
  if (count == 0) return 0;
  for (; *s1 != 0 && *s2 != 0; ++s1, ++s2) {
    int a = lqs_towlower(nullptr, *s1), b = lqs_towlower(nullptr, *s2);
    if (a != b) return a - b;
    // Counting down before the pointers advance means that no unit beyond count is read.
    if (--count == 0) return 0;
  }
  // At least one string has ended here, so the raw units suffice: "ab" against "abc" gives 0 -
  // 0x63 = -99.
  return static_cast<int>(*s1) - static_cast<int>(*s2);
}
