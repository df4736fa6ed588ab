// Character conversions and multibyte string functions in UTF-8 and in table code sets.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "lqs/lqs_locale.h"
#include "lqs/lqs_util.h"
#include "lqs/lqs_wstring.h"
#include "lqs/tests/string_test_support.h"

namespace {

lqs_cs_t utf8() { return lqs_cs_new("utf-8"); }

// Taking a length lets a comparison include zero bytes and text that has no terminator.
std::string bytes(const char *s, size_t n) { return std::string(s, n); }

TEST(CharConversions, Utf8Characters) {
  char out[LQS_MB_MAX];
  EXPECT_EQ(lqs_wctomb(utf8(), out, 0x20AC), 3);
  EXPECT_EQ(bytes(out, 3), "\xE2\x82\xAC");
  // The two halves of the surrogate range differ: a high one is refused, while a lone low one is
  // written as '?' and counts one byte.
  EXPECT_EQ(lqs_wctomb(utf8(), out, 0xD800), -1);
  EXPECT_EQ(lqs_wctomb(utf8(), out, 0xDC00), 1);
  EXPECT_EQ(out[0], '?');
  // A null output asks whether the code set has shift states; UTF-8 has none, so the answer is 0.
  EXPECT_EQ(lqs_wctomb(utf8(), nullptr, 'a'), 0);

  lqs_ucs2_t wc = 0x7777;
  const char *smile = "\xF0\x9F\x98\x80";
  // U+1F600 does not fit one 16-bit unit, so this conversion fails. The length alone, and the
  // 32-bit conversion, still work for the same four bytes.
  EXPECT_EQ(lqs_mbtowc(utf8(), &wc, smile, 4), -1);
  EXPECT_EQ(lqs_mblen(utf8(), smile, 4), 4);
  uint32_t wide = 0;
  EXPECT_EQ(lqs_mbtowc32(utf8(), &wide, smile, 4), 4);
  EXPECT_EQ(wide, 0x1F600u);
  // The terminator converts to a zero unit but has length 0, so a loop that advances by the result
  // has to stop there.
  EXPECT_EQ(lqs_mbtowc(utf8(), &wc, "", 4), 0);
  EXPECT_EQ(wc, 0);
  EXPECT_EQ(lqs_mblen(utf8(), "", 4), 0);
  // Only the bytes of the first character count, not the z behind them. With a limit of 1 the same
  // character is incomplete and gives -1.
  EXPECT_EQ(lqs_mbtowc(utf8(), &wc, "\xC3\xA9z", 4), 2);
  EXPECT_EQ(wc, 0xE9);
  EXPECT_EQ(lqs_mbtowc(utf8(), &wc, "\xC3\xA9", 1), -1);
  EXPECT_EQ(lqs_mbtowc(utf8(), nullptr, nullptr, 0), 0);
  // A lead byte right before the terminator never takes the terminator with it.
  EXPECT_EQ(lqs_mblen(utf8(), "\xE2\x82", 4), -1);
  EXPECT_EQ(lqs_mblen(utf8(), "\xC3", 4), -1);
}

TEST(StringConversions, MeasureConvertAndCut) {
  const lqs_ucs2_t text[] = {'a', 0xE9, 0x20AC, 'b', 0};
  // Without an output buffer the size is ignored and the bytes needed are returned: 1 + 2 + 3 + 1
  // = 7, the terminator not included.
  EXPECT_EQ(lqs_wcstombs(utf8(), nullptr, text, 0), 7);
  char out[16];
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(lqs_wcstombs(utf8(), out, text, sizeof out), 7);
  EXPECT_STREQ(out, "a\xC3\xA9\xE2\x82\xAC" "b");
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(lqs_wcstombs(utf8(), out, text, 5), 3);  // the euro does not fit
  // Three bytes are used and the euro would need three more, so it is left out whole. The
  // terminator goes to index 3 and index 4 keeps its fill.
  EXPECT_EQ(bytes(out, 5), std::string("a\xC3\xA9\0\x55", 5));
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(lqs_wcstombs(utf8(), out, text, 3), 3);  // full: no terminator
  EXPECT_EQ(out[3], 0x55);
  // A surrogate pair is not joined to one character: measuring and converting both fail.
  const lqs_ucs2_t pair[] = {'a', 0xD83D, 0xDE00, 0};
  EXPECT_EQ(lqs_wcstombs(utf8(), nullptr, pair, 0), -1);
  EXPECT_EQ(lqs_wcstombs(utf8(), out, pair, sizeof out), -1);

  lqs_ucs2_t units[8];
  EXPECT_EQ(lqs_mbstowcs(utf8(), nullptr, "a\xC3\xA9\xE2\x82\xAC", 0), 3);
  EXPECT_EQ(lqs_mbstowcs(utf8(), units, "a\xC3\xA9\xE2\x82\xAC", 8), 3);
  // The fourth unit is the terminator, which the returned count of 3 leaves out.
  EXPECT_EQ(std::vector<lqs_ucs2_t>(units, units + 4), (std::vector<lqs_ucs2_t>{'a', 0xE9, 0x20AC, 0}));
  // Here the limit counts units, not bytes, and a full buffer is reported by a result equal to the
  // limit.
  EXPECT_EQ(lqs_mbstowcs(utf8(), units, "abc", 2), 2);
  EXPECT_EQ(lqs_mbstowcs(utf8(), units, "a\xF0\x9F\x98\x80", 8), -1);
}

TEST(MultibyteStrings, Utf8CopiesWholeCharacters) {
  const char *three = "\xC3\xA4\xC3\xB6\xC3\xBC";  // three 2-byte characters
  char out[16];
  memset(out, 0x55, sizeof out);
  // Two characters take 4 of the 5 bytes and half of the third is not copied, so the byte left
  // over becomes the terminator. With 4 there is no room left and no terminator is written.
  lqs_strncpy(utf8(), out, three, 5);
  EXPECT_EQ(bytes(out, 6), std::string("\xC3\xA4\xC3\xB6\0\x55", 6));
  memset(out, 0x55, sizeof out);
  lqs_strncpy(utf8(), out, three, 4);
  EXPECT_EQ(bytes(out, 5), "\xC3\xA4\xC3\xB6\x55");
  memset(out, 0x55, sizeof out);
  // Only one terminator is written; the rest is not filled with zeros as strncpy would do.
  lqs_strncpy(utf8(), out, "ab", 8);
  EXPECT_EQ(bytes(out, 4), std::string("ab\0\x55", 4));

  // Characters beyond the BMP are whole characters too, and room left takes a terminator.
  const char *mixed = "a\xF0\x9F\x98\x80" "b";
  const struct { size_t n; std::string want; } cases[] = {
      {0, ""}, {1, "a"}, {2, std::string("a\0", 2)}, {4, std::string("a\0", 2)},
      {5, "a\xF0\x9F\x98\x80"}, {6, "a\xF0\x9F\x98\x80" "b"},
      {7, std::string("a\xF0\x9F\x98\x80" "b\0", 7)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    memset(out, 0x55, sizeof out);
    lqs_strncpy(utf8(), out, mixed, c.n);
    // The extra byte in the comparison shows that nothing is written behind the expected text.
    EXPECT_EQ(bytes(out, c.want.size() + 1), c.want + "\x55");
  }
  strcpy(out, "x");
  // The limit counts source bytes: 3 allow one 2-byte character, and half of the next is dropped.
  lqs_strncat(utf8(), out, three, 3);
  EXPECT_STREQ(out, "x\xC3\xA4");
  // The result is in bytes and ends on a character boundary: the 4-byte character ends at 5, so a
  // limit of 4 counts only the a.
  EXPECT_EQ(lqs_strnlen(utf8(), mixed, 4), 1u);
  EXPECT_EQ(lqs_strnlen(utf8(), mixed, 5), 5u);
  EXPECT_EQ(lqs_strnlen(utf8(), mixed, 100), 6u);
}

TEST(MultibyteStrings, Utf8SearchAndTokens) {
  lqs_cs_t cs = utf8();
  // Character offsets are a at 0, the accented letter at 1, 4 and 6, b at 3 and c at 8. The
  // literal is split so that b and c do not become part of a hex escape.
  char text[] = "a\xC3\xA9" "b\xC3\xA9\xC3\xA9" "c";
  EXPECT_EQ(lqs_strchr(cs, text, 'b'), text + 3);
  EXPECT_EQ(lqs_strchr(cs, text, 0xA9), nullptr);  // only ever a later byte
  EXPECT_EQ(lqs_strchr(cs, text, 0), text + strlen(text));
  // A lead byte is found where a character starts with it, here at the last accented letter.
  EXPECT_EQ(lqs_strrchr(cs, text, 0xC3), text + 6);
  EXPECT_EQ(lqs_strrchr(cs, text, 0), text + strlen(text));
  // Sets are compared by whole characters but results count bytes: a and one accented letter make
  // 3.
  EXPECT_EQ(lqs_strspn(cs, text, "\xC3\xA9" "a"), 3u);
  EXPECT_EQ(lqs_strcspn(cs, text, "\xC3\xA9"), 1u);
  EXPECT_EQ(lqs_strcspn(cs, text, "\xC3\xA8"), strlen(text));  // same lead byte, other char
  EXPECT_EQ(lqs_strpbrk(cs, text, "cb"), text + 3);
  EXPECT_EQ(lqs_strpbrk(cs, text, "xy"), nullptr);
  EXPECT_EQ(lqs_strstr(cs, text, "\xC3\xA9\xC3\xA9"), text + 4);
  EXPECT_EQ(lqs_strstr(cs, text, ""), text);
  EXPECT_EQ(lqs_strstr(cs, text, "c\xC3"), nullptr);

  // A multibyte delimiter is skipped whole: no token starts with its later bytes.
  char *save = nullptr;
  // The token calls come after the searches because tokens are ended inside the text, which
  // changes it.
  std::vector<std::string> tokens;
  for (char *t = lqs_strtok(cs, text, "\xC3\xA9", &save); t != nullptr;
       t = lqs_strtok(cs, nullptr, "\xC3\xA9", &save))
    tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));

  // Leading delimiters give no empty token. The position between calls lives in save, and a null
  // text continues from there.
  char commas[] = ",,a,b";
  save = nullptr;
  EXPECT_STREQ(lqs_strtok(cs, commas, ",", &save), "a");
  EXPECT_STREQ(lqs_strtok(cs, nullptr, ",", &save), "b");
  EXPECT_EQ(lqs_strtok(cs, nullptr, ",", &save), nullptr);
}

TEST(MultibyteStrings, ByteKinds) {
  const char *text = "a\xC3\xA9\xF0\x9F\x98\x80";
  // 0 is a one-byte character, 1 a first byte and 2 a later byte. The text has 7 bytes, so index 7
  // is the terminator; index 8 lies beyond the array and must still give -1, which calls for a
  // walk from the start that ends at the terminator.
  const int want[] = {0, 1, 2, 1, 2, 2, 2, -1, -1};
  for (size_t n = 0; n < 9; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(lqs_mbsbtype(utf8(), text, n), want[n]);
  }
  EXPECT_EQ(lqs_ismbs1st(utf8(), text, text + 1), 1);
  EXPECT_EQ(lqs_ismbs1st(utf8(), text, text + 2), 0);
  // A one-byte character does not count as the first byte of a multibyte one.
  EXPECT_EQ(lqs_ismbs1st(utf8(), text, text), 0);
}

TEST(CaseInsensitive, Utf8Compares) {
  lqs_cs_t cs = utf8();
  EXPECT_EQ(lqs_stricmp(cs, nullptr, "\xC3\x84" "BC", "\xC3\xA4" "bc"), 0);
  EXPECT_LT(lqs_stricmp(cs, nullptr, "abc", "abd"), 0);
  // The result is the difference of the first unlike characters; here the shorter text contributes
  // its terminator, so it is 0 - 'c'.
  EXPECT_EQ(lqs_stricmp(cs, nullptr, "ab", "abc"), -'c');
  EXPECT_GT(lqs_stricmp(cs, nullptr, "\xC3\xA9", "\xC3\xA8"), 0);
  EXPECT_EQ(lqs_strnicmp(cs, nullptr, "YESx", "yesy", 3), 0);
  EXPECT_NE(lqs_strnicmp(cs, nullptr, "YESx", "yesy", 4), 0);
  EXPECT_EQ(lqs_strnicmp(cs, nullptr, "a", "b", 0), 0);
  // The count is in bytes: 2 cover the accented letters alone, so the unlike x and y are not
  // reached.
  EXPECT_EQ(lqs_strnicmp(cs, nullptr, "\xC3\x84x", "\xC3\xA4y", 2), 0);
  // 0x100 has a zero low byte, so a comparison cut down to bytes would take it for the end of the
  // text and call the two equal.
  const lqs_ucs2_t empty[] = {0}, u100[] = {0x100, 0};
  EXPECT_LT(lqs_wcsicmp(cs, nullptr, empty, u100), 0);
  EXPECT_EQ(lqs_wcsicmp(nullptr, nullptr, u100, u100), 0);

  // U+00FF has its upper case at U+0178, in a different block but also two bytes long in UTF-8, so
  // the change fits in place.
  char s[] = "\xC3\xBFx\xC3\xA9";
  EXPECT_EQ(lqs_strupper(cs, nullptr, s), s);
  EXPECT_STREQ(s, "\xC5\xB8X\xC3\x89");
  lqs_strlower(cs, nullptr, s);
  EXPECT_STREQ(s, "\xC3\xBFx\xC3\xA9");
  char ess[] = "\xC3\x9F" "a";  // sharp s has no single upper-case partner
  lqs_strupper(cs, nullptr, ess);
  EXPECT_STREQ(ess, "\xC3\x9F" "A");
}

// A character beyond U+FFFF has no case of its own here: it is kept and the walk goes on.
TEST(CaseInsensitive, CaseChangeGoesOnBehindSupplementaryCharacters) {
  char s[] = "ab\xF0\x9F\x98\x80" "cd\xC3\xA9";
  lqs_strupper(utf8(), nullptr, s);
  EXPECT_STREQ(s, "AB\xF0\x9F\x98\x80" "CD\xC3\x89");
  lqs_strlower(utf8(), nullptr, s);
  EXPECT_STREQ(s, "ab\xF0\x9F\x98\x80" "cd\xC3\xA9");
}

// One character of a sample text: its UTF-8 form and its bytes in the code set under test.
struct Sample {
  std::string utf8;
  std::string bytes;
};

// Both names mean the same code set, one for the table under test and one for iconv. Each entry of
// characters must be a single character in UTF-8, since the walk takes it as one unit.
struct WalkCase {
  const char *table;
  const char *iconvName;
  std::vector<std::string> characters;
};

class TableWalk : public ::testing::TestWithParam<WalkCase> {};

// Every function that walks text must land on character starts only and keep the terminator.
TEST_P(TableWalk, NoFunctionSplitsACharacterOrLosesTheTerminator) {
  const WalkCase &c = GetParam();
  LQS_TEST_TABLE(cs, c.table);
  std::string text;
  std::vector<size_t> starts;
  std::vector<size_t> lengths;
  for (const auto &ch : c.characters) {
    std::string b = lqs::test::iconvFromUtf8(c.iconvName, ch);
    // An empty result would put a character of length 0 into the offsets and spoil the expected
    // boundaries.
    ASSERT_FALSE(b.empty()) << "iconv cannot encode a sample in " << c.iconvName;
    starts.push_back(text.size());
    lengths.push_back(b.size());
    text += b;
  }
  const size_t len = text.size();
  // Gives the end of the last character that fits into n bytes, or 0 if none does. With lengths 1,
  // 1, 2 a limit of 3 gives 2 and a limit of 4 gives 4. The starts ascend, so the last match is
  // the largest.
  auto boundaryBelow = [&](size_t n) {
    size_t best = 0;
    for (size_t i = 0; i < starts.size(); ++i)
      if (starts[i] + lengths[i] <= n) best = starts[i] + lengths[i];
    return best;
  };
  auto isStart = [&](size_t off) {
    for (size_t s : starts)
      if (s == off) return true;
    // The terminator's position is accepted as well, since a search may end there.
    return off == len;
  };

  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE("character " + std::to_string(i));
    // The limit may exceed what is left of the text near its end, so the length must come from the
    // character itself.
    EXPECT_EQ(lqs_mblen(cs, text.c_str() + starts[i], LQS_MB_MAX), static_cast<int>(lengths[i]));
    EXPECT_EQ(lqs_mbsbtype(cs, text.c_str(), starts[i]), lengths[i] == 1 ? 0 : 1);
    for (size_t k = 1; k < lengths[i]; ++k) EXPECT_EQ(lqs_mbsbtype(cs, text.c_str(), starts[i] + k), 2);
  }
  std::vector<char> out(len + 8);
  for (size_t n = 0; n <= len + 1; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const size_t whole = n > len ? len : boundaryBelow(n);
    EXPECT_EQ(lqs_strnlen(cs, text.c_str(), n), whole);
    std::fill(out.begin(), out.end(), '\x55');
    lqs_strncpy(cs, out.data(), text.c_str(), n);
    EXPECT_EQ(std::string(out.data(), whole), text.substr(0, whole));
    // With room left there is exactly one terminator and the next byte keeps its fill; with none
    // left the byte behind the copy is untouched.
    if (whole < n) {
      EXPECT_EQ(out[whole], '\0');
      EXPECT_EQ(out[whole + 1], '\x55');
    } else {
      EXPECT_EQ(out[whole], '\x55');
    }
  }
  for (size_t off = 0; off < len; ++off) {
    if (isStart(off)) continue;
    SCOPED_TRACE("later byte at " + std::to_string(off));
    const unsigned char byte = static_cast<unsigned char>(text[off]);
    // No hit is fine, because the byte need not begin any character. A hit is also fine if another
    // character starts with that byte.
    auto onStart = [&](const char *hit) {
      return hit == nullptr || isStart(static_cast<size_t>(hit - text.c_str()));
    };
    EXPECT_TRUE(onStart(lqs_strchr(cs, text.c_str(), byte)));
    EXPECT_TRUE(onStart(lqs_strrchr(cs, text.c_str(), byte)));
    // The needle is the tail of the text from inside a character, so a plain byte search would
    // find it at this very offset.
    EXPECT_TRUE(onStart(lqs_strstr(cs, text.c_str(), text.c_str() + off)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableWalk,
    ::testing::Values(
        WalkCase{"SJIS", "SHIFT_JIS",
                 {"A", "\xEF\xBD\xB1", "\xE3\x82\xA2", "\xE3\x82\xBD", "\xE3\x83\xA3", "A",
                  "\xE6\xBC\xA2", "\xEF\xBC\x9D", "\xEF\xBC\x9D", "b"}},
        WalkCase{"EUCJP", "EUC-JP",
                 {"A", "\xEF\xBD\xB1", "\xE3\x82\xA2", "\xE4\xB8\x82", "z", "\xE4\xB8\x82",
                  "\xE6\xBC\xA2"}},
        WalkCase{"GB18030", "GB18030",
                 {"A", "\xC3\xA0", "\xC3\x80", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "z",
                  "\xC3\x80"}}),
    [](const ::testing::TestParamInfo<WalkCase> &info) {
      std::string name = info.param.table;
      // Parameter names in GoogleTest may not contain a hyphen, so one in a table name is removed.
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

TEST(TableStrings, ShiftJisSearchesStayOnCharacterStarts) {
  LQS_TEST_TABLE(cs, "SJIS");
  // 0x81 0x81 and then 'A': restarting one byte after the hit would read 0x81 'A' as a
  // character that starts inside the first one.
  const char *equalsA = "\x81\x81" "A";
  EXPECT_EQ(lqs_strrchr(cs, equalsA, 0x81), equalsA);
  const char *so = "\x83\x5C";  // its second byte is '\'
  EXPECT_EQ(lqs_strchr(cs, so, '\\'), nullptr);
  const char *smallYaA = "\x83\x83" "A";
  // Byte by byte the needle matches at offset 1, but that is the second byte of the first
  // character.
  EXPECT_EQ(lqs_strstr(cs, smallYaA, "\x83" "A"), nullptr);
  char delimited[] = "a\x81\x81" "A\x81\x81";
  char *save = nullptr;
  EXPECT_STREQ(lqs_strtok(cs, delimited, "\x81\x81", &save), "a");
  EXPECT_STREQ(lqs_strtok(cs, nullptr, "\x81\x81", &save), "A");
  EXPECT_EQ(lqs_strtok(cs, nullptr, "\x81\x81", &save), nullptr);
}

TEST(TableStrings, Gb18030ComparesLettersOfDifferentLengths) {
  LQS_TEST_TABLE(cs, "GB18030");
  // The upper-case letter takes four bytes and the lower-case one two, so the texts have 9 and 5
  // bytes and each side must advance by its own lengths.
  const std::string upper = lqs::test::iconvFromUtf8("GB18030", "\xC3\x80x\xC3\x80");
  const std::string lower = lqs::test::iconvFromUtf8("GB18030", "\xC3\xA0X\xC3\xA0");
  ASSERT_NE(upper.size(), lower.size());
  EXPECT_EQ(lqs_stricmp(cs, nullptr, upper.c_str(), lower.c_str()), 0);
  // The count of 9 goes past the end of the shorter text, so the comparison has to stop at the
  // terminators.
  EXPECT_EQ(lqs_strnicmp(cs, nullptr, upper.c_str(), lower.c_str(), upper.size()), 0);
  const std::string other = lqs::test::iconvFromUtf8("GB18030", "\xC3\xA0y");
  EXPECT_LT(lqs_stricmp(cs, nullptr, upper.c_str(), other.c_str()), 0);
}

TEST(TableStrings, EbcdicCaseGoesThroughTheConversion) {
  LQS_TEST_TABLE(cs, "IBM037");
  // Letters here lie outside the ASCII positions, so ASCII case rules would leave them alone. The
  // blank and the digit have no case and stay.
  char s[] = "\x81\x82\x83\x40\xF1";  // "abc 1"
  lqs_strupper(cs, nullptr, s);
  EXPECT_STREQ(s, "\xC1\xC2\xC3\x40\xF1");
  EXPECT_EQ(lqs_stricmp(cs, nullptr, "\x81\x82", "\xC1\xC2"), 0);
  char out[8];
  memset(out, 0x55, sizeof out);
  lqs_strncpy(cs, out, "\x81\x82", 4);  // a single-byte code set pads like strncpy
  EXPECT_EQ(bytes(out, 5), std::string("\x81\x82\0\0\x55", 5));
}

TEST(TableStrings, StatefulEbcdicCarriesShiftStatesAcrossCalls) {
  LQS_TEST_TABLE(cs, "IBM930");
  const std::string utf8Text = "A\xE3\x81\x82\xE3\x81\x84" "B";
  const std::string ref = lqs::test::iconvFromUtf8("IBM930", utf8Text);
  // The offsets cut out of ref below depend on this layout: A, shift-out, two 2-byte characters,
  // shift-in, B.
  ASSERT_EQ(ref.size(), 8u);  // C1 0E xx xx yy yy 0F C2
  ASSERT_EQ(ref[1], '\x0E');
  ASSERT_EQ(ref[6], '\x0F');

  char out[LQS_MB_MAX];
  // The first double-byte character brings its shift-out and takes 3 bytes. The state stays in cs,
  // so the next one needs only its own 2.
  EXPECT_EQ(lqs_wctomb(cs, out, 0x3042), 3);
  EXPECT_EQ(bytes(out, 3), ref.substr(1, 3));
  EXPECT_EQ(lqs_wctomb(cs, out, 0x3044), 2);
  EXPECT_EQ(bytes(out, 2), ref.substr(4, 2));
  // A null output reports that the code set has shift states and puts the output state back to its
  // start.
  EXPECT_EQ(lqs_wctomb(cs, nullptr, 0), 1);
  EXPECT_EQ(cs->from_state, 0);

  // Comparing a text with itself meets every shift byte on both sides alike, also when empty
  // shift runs make a character reach beyond LQS_MB_MAX bytes and the count beyond that.
  const std::string shifts = "\x0E\x0F\x0E\x0F" + ref.substr(1);
  for (size_t count : {size_t{3}, size_t{4}, size_t{5}, shifts.size(), size_t{100}}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(lqs_strnicmp(cs, nullptr, shifts.c_str(), shifts.c_str(), count), 0);
  }

  lqs_ucs2_t wc;
  const char *p = ref.c_str();
  // A length includes the shift byte read before the character: 3 for shift-out and two bytes, 2
  // for shift-in and B. The sum is 8, which leaves p on the terminator.
  const struct { int len; lqs_ucs2_t wc; } reads[] = {{1, 'A'}, {3, 0x3042}, {2, 0x3044}, {2, 'B'}};
  for (const auto &r : reads) {
    EXPECT_EQ(lqs_mbtowc(cs, &wc, p, LQS_MB_MAX), r.len);
    EXPECT_EQ(wc, r.wc);
    p += r.len;
  }
  EXPECT_EQ(lqs_mbtowc(cs, &wc, p, LQS_MB_MAX), 0);
  // A null text does the same for the reading side: it answers 1 and resets that state.
  EXPECT_EQ(lqs_mbtowc(cs, nullptr, nullptr, 0), 1);

  const lqs_ucs2_t units[] = {'A', 0x3042, 0x3044, 'B', 0};
  // The 8 bytes include both shift bytes, while the way back counts 4 characters.
  EXPECT_EQ(lqs_wcstombs(cs, nullptr, units, 0), 8);
  EXPECT_EQ(lqs_mbstowcs(cs, nullptr, ref.c_str(), 0), 4);
  EXPECT_EQ(lqs_strnlen(cs, ref.c_str(), 100), 8u);

  // A cut copy closes its double-byte run and still decodes to whole characters.
  for (size_t n = 0; n <= ref.size() + 1; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    std::vector<char> dst(ref.size() + 4, '\x55');
    lqs_strncpy(cs, dst.data(), ref.c_str(), n);
    // Without room left there is no terminator, so the copy's length is also bounded by n.
    size_t used = 0;
    while (used < n && used < dst.size() && dst[used] != '\0') ++used;
    std::string copy(dst.data(), used);
    EXPECT_EQ(std::count(copy.begin(), copy.end(), '\x0E'), std::count(copy.begin(), copy.end(), '\x0F'));
    std::string decoded;
    // iconv decodes the copy independently, and a prefix of the original text proves that no
    // character was split or altered.
    EXPECT_TRUE(lqs::test::iconvText("UTF-8", "IBM930", copy, &decoded));
    EXPECT_EQ(decoded, utf8Text.substr(0, decoded.size()));
    EXPECT_LE(used, n);
  }
  std::vector<char> six(8, '\x55');
  lqs_strncpy(cs, six.data(), ref.c_str(), 6);
  // The second character would need bytes 4 and 5 and then a shift-in, 7 in all. So the copy stops
  // after 4 bytes, closes the run at index 4 and ends with a terminator at 5.
  EXPECT_EQ(std::string(six.data(), 6), ref.substr(0, 4) + std::string("\x0F\0", 2));

  // A run that ends the text with its shift-in, or with half a character, keeps the terminator.
  const std::string closed = ref.substr(1, 3) + "\x0F";
  // The shift-in before the terminator is no character of its own, so the count is 1.
  EXPECT_EQ(lqs_mbstowcs(cs, nullptr, closed.c_str(), 0), 1);
  const std::string half = ref.substr(1, 4);
  // The single byte of the broken character still counts, so the length reaches up to the
  // terminator and not beyond it.
  EXPECT_EQ(lqs_strnlen(cs, half.c_str(), 100), half.size());
  EXPECT_EQ(lqs_strchr(cs, half.c_str(), 0), half.c_str() + half.size());

  // A read that finds no whole character leaves the shift state as it was, so a retry with more
  // bytes reads the shift-out again.
  const std::string first = ref.substr(1, 3);  // 0E and the first character's two bytes
  for (size_t n : {size_t{1}, size_t{2}}) {
    SCOPED_TRACE(n);
    // The previous round ended inside a double-byte run, so the state is reset before the
    // shift-out is read again.
    ASSERT_EQ(lqs_mbtowc(cs, nullptr, nullptr, 0), 1);
    EXPECT_EQ(lqs_mbtowc(cs, &wc, first.c_str(), n), -1);
    EXPECT_EQ(cs->to_state, 0);
    EXPECT_EQ(lqs_mbtowc(cs, &wc, first.c_str(), LQS_MB_MAX), 3);
    EXPECT_EQ(wc, 0x3042);
  }

  char fullwidth[] = "\x0E\x42\xC1\x0F";  // fullwidth A in a double-byte run
  // iconv supplies the wanted bytes with their shift bytes. Both cases take two bytes, so the run
  // around the letter stays as it is.
  const std::string wantLower = lqs::test::iconvFromUtf8("IBM930", "\xEF\xBD\x81");
  lqs_strlower(cs, nullptr, fullwidth);
  EXPECT_EQ(std::string(fullwidth), wantLower);
}

}  // namespace
