// UCS-2 string functions.
#include <gtest/gtest.h>

#include <vector>

#include "lqs/lqs_wstring.h"

namespace {

// Checks the UCS-2 string functions for length, copying, comparison, search and splitting against
// literal results. U widens an ASCII string into a zero-terminated vector, whose data the tests
// pass on; returned pointers are compared with positions in the searched text. That text is
// therefore kept in a named vector, while vectors made within a call last only until the end of
// that statement.
std::vector<lqs_ucs2_t> U(const char *ascii) {
  std::vector<lqs_ucs2_t> v;
  for (; *ascii; ++ascii) v.push_back(static_cast<unsigned char>(*ascii));
  v.push_back(0);
  return v;
}

TEST(Ucs2Strings, LengthsAndCopies) {
  auto abc = U("abc");
  EXPECT_EQ(lqs_wcslen(abc.data()), 3u);
  EXPECT_EQ(lqs_wcsnlen(abc.data(), 0), 0u);
  EXPECT_EQ(lqs_wcsnlen(abc.data(), 2), 2u);
  EXPECT_EQ(lqs_wcsnlen(abc.data(), 9), 3u);

  lqs_ucs2_t d[6];
  // The filler shows which units a copy leaves alone: limit 3 writes 'a', 'b' and 0, while limit 2
  // cuts "abc" without adding a terminator.
  std::fill(d, d + 6, 0x7777);
  auto ab = U("ab");
  EXPECT_EQ(lqs_wcsncpy(d, ab.data(), 3), d);
  EXPECT_EQ(std::vector<lqs_ucs2_t>(d, d + 4), (std::vector<lqs_ucs2_t>{'a', 'b', 0, 0x7777}));
  std::fill(d, d + 6, 0x7777);
  lqs_wcsncpy(d, abc.data(), 2);
  EXPECT_EQ(std::vector<lqs_ucs2_t>(d, d + 3), (std::vector<lqs_ucs2_t>{'a', 'b', 0x7777}));

  lqs_ucs2_t buf[16];
  lqs_wcscpy(buf, ab.data());
  lqs_wcscat(buf, abc.data());
  EXPECT_EQ(std::vector<lqs_ucs2_t>(buf, buf + 6), U("ababc"));
  // The limit counts units taken from the source; the terminator is written in addition.
  lqs_wcsncat(buf, abc.data(), 2);
  EXPECT_EQ(std::vector<lqs_ucs2_t>(buf, buf + 8), U("ababcab"));
  lqs_wcsncat(buf, abc.data(), 0);
  EXPECT_EQ(lqs_wcslen(buf), 7u);
}

TEST(Ucs2Strings, ComparisonsAreOfUnsignedUnits) {
  const lqs_ucs2_t hi[] = {0xFFFF, 0}, lo[] = {0x0041, 0};
  // As signed 16-bit values 0xFFFF would be -1 and sort before 'A'.
  EXPECT_GT(lqs_wcsncmp(hi, lo, 1), 0);
  EXPECT_EQ(lqs_wcsncmp(U("abX").data(), U("abY").data(), 2), 0);
  EXPECT_LT(lqs_wcsncmp(U("ab").data(), U("abc").data(), 5), 0);
  EXPECT_EQ(lqs_wcsncmp(U("ab").data(), U("ab").data(), 5), 0);
}

TEST(Ucs2Strings, SearchFunctions) {
  auto s = U("a,b;c,");
  EXPECT_EQ(lqs_wcschr(s.data(), ','), s.data() + 1);
  EXPECT_EQ(lqs_wcschr(s.data(), 0), s.data() + 6);
  EXPECT_EQ(lqs_wcschr(s.data(), 'z'), nullptr);
  EXPECT_EQ(lqs_wcschr(s.data(), 0x10000 + ','), s.data() + 1);  // taken modulo 65536
  EXPECT_EQ(lqs_wcsrchr(s.data(), ','), s.data() + 5);
  EXPECT_EQ(lqs_wcsrchr(s.data(), 0), s.data() + 6);
  EXPECT_EQ(lqs_wcsrchr(s.data(), 'z'), nullptr);
  EXPECT_EQ(lqs_wcsspn(s.data(), U("a,").data()), 2u);
  EXPECT_EQ(lqs_wcscspn(s.data(), U(";").data()), 3u);
  EXPECT_EQ(lqs_wcscspn(s.data(), U("").data()), 6u);
  EXPECT_EQ(lqs_wcspbrk(s.data(), U(";c").data()), s.data() + 3);
  EXPECT_EQ(lqs_wcspbrk(s.data(), U("xy").data()), nullptr);
  EXPECT_EQ(lqs_wcswcs(s.data(), U("b;c").data()), s.data() + 2);
  EXPECT_EQ(lqs_wcswcs(s.data(), U("").data()), s.data());
  EXPECT_EQ(lqs_wcswcs(s.data(), U("c,,").data()), nullptr);
  // The match at index 0 fails on its second unit, so the search has to resume at index 1.
  auto aab = U("aab");
  EXPECT_EQ(lqs_wcswcs(aab.data(), U("ab").data()), aab.data() + 1);
}

TEST(Ucs2Strings, TokenizerSkipsDelimitersAndKeepsItsPlace) {
  auto s = U(",,a,b");
  auto delim = U(",");
  lqs_ucs2_t *save = nullptr;
  // The two leading delimiters are skipped. The length of 1 shows that the delimiter at index 3
  // was overwritten with 0, so the text must be writable.
  lqs_ucs2_t *t = lqs_wcstok(s.data(), delim.data(), &save);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t, s.data() + 2);
  EXPECT_EQ(lqs_wcslen(t), 1u);
  t = lqs_wcstok(nullptr, delim.data(), &save);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t, s.data() + 4);
  EXPECT_EQ(lqs_wcstok(nullptr, delim.data(), &save), nullptr);
  // The saved place rests on the terminator, so further calls keep returning null.
  EXPECT_EQ(save, s.data() + 5);
  EXPECT_EQ(lqs_wcstok(nullptr, delim.data(), &save), nullptr);
}

}  // namespace
