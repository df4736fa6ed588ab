// Tests of Features::String: capacity, inclusive positions, search, numbers and byte-transparent
// conversion.
#include <gtest/gtest.h>
#include <limits.h>
#include <locale.h>
#include <string.h>

#include <string>

#include "scanner/features/feature_string.h"

namespace {

using Features::String;

// Copies the bytes out while the String still lives. A text with a character above 255 arrives
// here as the empty string.
std::string narrowOf(const String &s) { return static_cast<const char *>(s); }

TEST(FeaturesStringTest, CapacityStartsAtSixteenAndGrowsToTheMultipleAboveTheNeed) {
  struct Case {
    const char *start;
    int appended;  // characters appended one at a time
    int length;
    int capacity;
  };
  // The terminator needs a slot too, so the capacity is the next multiple of 16 above the length:
  // 15 characters fit in 16, while 16 characters need 17 slots and take 32.
  const Case cases[] = {
      {"", 0, 0, 16},     {"abc", 0, 3, 16},  {"123456789012345", 0, 15, 16},
      {"1234567890123456", 0, 16, 32},        {"", 15, 15, 16},
      {"", 16, 16, 32},   {"", 31, 31, 32},   {"", 32, 32, 48},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.appended));
    String s(c.start);
    for (int i = 0; i < c.appended; ++i) s.concat(L'x');
    EXPECT_EQ(s.length(), c.length);
    EXPECT_EQ(s.capacity(), c.capacity);
    EXPECT_EQ(s.data()[s.length()], 0);
  }
  // An insert of several characters grows in one step to the multiple of 16 above the need.
  String s("0123456789");
  // 10 and 7 characters make 17, and with the terminator 18 slots, which takes 32.
  s.concat(L"abcdefg");
  EXPECT_EQ(s.capacity(), 32);
  // A copy keeps the source's capacity; construction from text starts afresh.
  for (int i = 0; i < 20; ++i) s.concat(L'y');
  EXPECT_EQ(s.capacity(), 48);
  EXPECT_EQ(String(s).capacity(), 48);
  // The text now has 37 characters and needs 38 slots, so working the capacity out afresh also
  // arrives at 48.
  EXPECT_EQ(String(s.data()).capacity(), 48);
  EXPECT_EQ(String(L"ab").capacity(), 16);
  EXPECT_EQ(String(L"abcdef", 2).capacity(), 16);
}

TEST(FeaturesStringTest, DeletesIncludeTheirEndPosition) {
  struct Case {
    int start, end;  // end -1 means deleteSubstring(start) alone
    const char *result;
  };
  // Positions 2 to 4 remove c, d and e. A range that is reversed or reaches outside the text is
  // refused whole, not clipped: an end of 7 in a text of 7 characters changes nothing.
  const Case cases[] = {
      {2, 4, "abfg"},  {0, 0, "bcdefg"}, {6, 6, "abcdef"},   {0, 6, ""},
      {3, -1, "abc"},  {4, 2, "abcdefg"}, {-1, 2, "abcdefg"}, {2, 7, "abcdefg"},
      {7, 7, "abcdefg"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
    String s("abcdefg");
    if (c.end == -1) {
      s.deleteSubstring(c.start);
    } else {
      s.deleteSubstring(c.start, c.end);
    }
    EXPECT_EQ(narrowOf(s), c.result);
    // The stored length is compared separately, because the narrow text alone would not show a
    // length left too large behind an early terminator.
    EXPECT_EQ(s.length(), static_cast<int>(strlen(c.result)));
  }
  String s("abc");
  // The first call leaves "ac", so position 5 is outside and the second call does nothing but keep
  // the chain going.
  s.deleteCharAt(1).deleteCharAt(5);
  EXPECT_EQ(narrowOf(s), "ac");
}

TEST(FeaturesStringTest, SubstringsAndInserts) {
  struct Sub {
    int start, end;
    const char *result;
  };
  // Unlike a delete, a substring clips an end beyond the text: 0 to 99 gives all six characters. A
  // start outside the text or an end before the start gives the empty text. The end -1 selects the
  // overload without an end.
  const Sub subs[] = {{1, 3, "bcd"}, {3, 1, ""},     {0, 99, "abcdef"}, {5, 5, "f"},
                      {6, 6, ""},    {-1, 2, ""},    {2, -1, "cdef"}};
  for (const Sub &c : subs) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
    String s("abcdef");
    EXPECT_EQ(narrowOf(c.end == -1 ? s.substring(c.start) : s.substring(c.start, c.end)),
              c.result);
  }

  struct Ins {
    int pos;
    const wchar_t *text;
    const char *result;
  };
  // A position equal to the length appends, so 3 is valid for "abc" and 4 is not.
  const Ins inserts[] = {{3, L"x", "abcx"}, {4, L"x", "abc"},  {0, L"xy", "xyabc"},
                         {1, L"", "abc"},   {-1, L"x", "abc"}, {2, L"--", "ab--c"}};
  for (const Ins &c : inserts) {
    SCOPED_TRACE(c.pos);
    String s("abc");
    s.insertSubstring(c.pos, c.text);
    EXPECT_EQ(narrowOf(s), c.result);
  }
  // A string inserted into itself is read before it moves.
  String self("abc");
  // Source and target are the same buffer. The result has to be a, then the whole old text abc,
  // then the old tail bc; reading the source after the tail has moved would pick up shifted
  // characters.
  self.insertSubstring(1, self);
  EXPECT_EQ(narrowOf(self), "aabcbc");
}

TEST(FeaturesStringTest, TrimRemovesCodesUpToBlank) {
  struct Case {
    const char *in, *both, *leading, *trailing;
  };
  // Blanks inside the text stay. The ! after \x01 also ends the escape, since a hex escape takes
  // in every hex digit that follows and would swallow the a.
  const Case cases[] = {
      {" \t \t", "", "", ""},
      {"\x01!a b!\x1f", "!a b!", "!a b!\x1f", "\x01!a b!"},
      {"\n x \r\n", "x", "x \r\n", "\n x"},
      {"", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    // The trims change the string in place, so each check starts from a fresh one.
    EXPECT_EQ(narrowOf(String(c.in).trim()), c.both);
    EXPECT_EQ(narrowOf(String(c.in).trimLeading()), c.leading);
    EXPECT_EQ(narrowOf(String(c.in).trimTrailing()), c.trailing);
  }
}

TEST(FeaturesStringTest, ValueOfCoversTheRadixRangeAndItsEdges) {
  struct Case {
    unsigned long value;
    int radix;
    const char *text;
  };
  // Zero gives the digit 0 and not an empty text, while a radix outside 2 to 36 gives the empty
  // text. The largest value in radix 2 has 64 digits and fills the number work area up to its
  // terminator slot.
  const Case cases[] = {
      {255, 16, "ff"},
      {0, 2, "0"},
      {5, 37, ""},
      {5, 1, ""},
      {5, 0, ""},
      {5, -3, ""},
      {35, 36, "z"},
      {36, 36, "10"},
      {ULONG_MAX, 16, "ffffffffffffffff"},
      {ULONG_MAX, 2, "1111111111111111111111111111111111111111111111111111111111111111"},
      {ULONG_MAX, 36, "3w5e11264sgsf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
    EXPECT_EQ(narrowOf(String::valueOf(c.value, c.radix)), c.text);
  }
  EXPECT_EQ(narrowOf(String::valueOf(-12L)), "-12");
  EXPECT_EQ(narrowOf(String::valueOf(0L)), "0");
  EXPECT_EQ(narrowOf(String::valueOf(static_cast<long>(INT_MIN))), "-2147483648");
  // The smallest long has no positive counterpart, so negating it as a long would overflow; its
  // digits have to come from the unsigned magnitude.
  EXPECT_EQ(narrowOf(String::valueOf(LONG_MIN)), "-9223372036854775808");
  EXPECT_EQ(narrowOf(String::valueOf('q')), "q");
  // Character 0 ends a text, so it yields a string of length 0 and not one of length 1.
  EXPECT_EQ(String::valueOf('\0').length(), 0);
  String s("n=");
  // An int is appended as its decimal digits, whereas a wchar_t is appended as one character; the
  // type of the operand decides.
  s += -7;
  EXPECT_EQ(narrowOf(s), "n=-7");
}

TEST(FeaturesStringTest, SearchesHonourTheirStartAndEdges) {
  String path("/a/b");
  EXPECT_EQ(path.lastIndexOf(L'/', -1), 2);
  EXPECT_EQ(path.lastIndexOf(L'/', 1), 0);
  // For a single character, a start equal to the length is outside and finds nothing, while -1
  // means the last character.
  EXPECT_EQ(path.lastIndexOf(L'/', 4), -1);
  EXPECT_EQ(String("").lastIndexOf(L'/', -1), -1);
  // The terminator lies in the buffer but is not part of the text, so searching for 0 fails in
  // both directions.
  EXPECT_EQ(path.lastIndexOf(L'\0', -1), -1);
  EXPECT_EQ(path.indexOf(L'/', 1), 2);
  EXPECT_EQ(path.indexOf(L'/', -5), 0);
  EXPECT_EQ(path.indexOf(L'/', 4), -1);
  EXPECT_EQ(path.indexOf(L'\0', 0), -1);
  EXPECT_EQ(path.indexOf(String(""), 0), 0);
  // The empty text is found at any start up to and including the length, here 4. lastIndexOf
  // treats it differently and answers -1.
  EXPECT_EQ(path.indexOf(String(""), 4), 4);
  EXPECT_EQ(path.indexOf(String(""), 5), -1);
  EXPECT_EQ(path.indexOf(String("/b"), 0), 2);
  EXPECT_EQ(path.indexOf(String("/b"), 3), -1);
  EXPECT_EQ(String("abab").lastIndexOf(String("ab"), -1), 2);
  // The start limits where a match may begin, not where it ends: from 1 the match at 0 counts. A
  // start beyond the text, such as 9 below, falls back to the last possible match.
  EXPECT_EQ(String("abab").lastIndexOf(String("ab"), 1), 0);
  EXPECT_EQ(String("abab").lastIndexOf(String("ab"), 9), 2);
  EXPECT_EQ(String("abab").lastIndexOf(String(""), -1), -1);
  EXPECT_EQ(String("a").lastIndexOf(String("ab"), -1), -1);

  String usr("/usr");
  EXPECT_TRUE(usr.startsWith(L"/", 0));
  EXPECT_FALSE(usr.startsWith(L"/", 1));
  EXPECT_TRUE(usr.startsWith(L"usr", 1));
  EXPECT_FALSE(usr.startsWith(L"usrx", 1));
  // An empty prefix does not match at 0 of a non-empty text, only at the offset equal to the
  // length, as the next check shows.
  EXPECT_FALSE(usr.startsWith(L"", 0));
  EXPECT_TRUE(usr.startsWith(L"", 4));
  EXPECT_FALSE(usr.startsWith(L"/", -1));
  EXPECT_TRUE(usr.endsWith(L"sr"));
  EXPECT_TRUE(usr.endsWith(L""));
  EXPECT_FALSE(usr.endsWith(L"x/usr"));

  EXPECT_LT(String("abc").compareTo(L"abd"), 0);
  EXPECT_GT(String("b").compareTo(String("abc")), 0);
  String same("abc");
  EXPECT_TRUE(String("abc").equals(&same));
  EXPECT_FALSE(String("abc").equals(nullptr));
}

TEST(FeaturesStringTest, CharacterEditsIgnoreZeroAndOutsidePositions) {
  String s("a.b.c");
  // Writing 0 into the middle would cut the text short while its length stayed, so replace and
  // setCharAt ignore it. Only the change of dots to slashes and the A at position 0 take effect.
  s.replace(L'.', L'/').replace(L'/', L'\0').setCharAt(0, L'A').setCharAt(0, L'\0').setCharAt(9, L'x');
  EXPECT_EQ(narrowOf(s), "A/b/c");
  // The cast picks the narrow overload, as a bare nullptr would fit several. A null text appends
  // nothing.
  s.concat(L'\0').concat("").concat(L"").concat(static_cast<const char *>(nullptr));
  EXPECT_EQ(s.length(), 5);
  EXPECT_EQ(s.charAt(5), 0);
  EXPECT_EQ(s.charAt(-1), 0);
  EXPECT_EQ(narrowOf(String("MiXeD").toLowerCase()), "mixed");
  EXPECT_EQ(narrowOf(String("MiXeD").toUpperCase()), "MIXED");
  wchar_t out[8] = {L'-', L'-', L'-', L'-', 0};
  // The end is exclusive here, unlike in substring: 1 to 3 copies b and c to positions 1 and 2. No
  // terminator is written, so the dash at 3 survives and the 0 set in out ends the text.
  String("abcdef").getChars(1, 3, out, 1);
  EXPECT_EQ(std::wstring(out), L"-bc-");
  // The count is an upper limit: copying stops at the terminator after 6 characters and does not
  // read on to 99.
  EXPECT_EQ(String(L"abcdef", 99).length(), 6);
  EXPECT_EQ(String(L"abcdef", 0).length(), 0);
  EXPECT_EQ(String(static_cast<const wchar_t *>(nullptr), 3).length(), 0);
  String assigned("first");
  // Assigning a string to itself has to keep the text, so the old contents must not be cleared
  // before they are read.
  assigned = assigned;
  EXPECT_EQ(narrowOf(assigned), "first");
  assigned = L"second";
  EXPECT_EQ(narrowOf(assigned), "second");
}

// Paths are bytes: every byte value comes back as it went in, in the "C" locale, where the
// multibyte conversion of the system would refuse or cut anything above 127.
TEST(FeaturesStringTest, NarrowTextIsCarriedByteForByte) {
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  std::string all;
  // The loop starts at 1, because a 0 byte would end the text passed by c_str().
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  String s(all.c_str());
  ASSERT_EQ(s.length(), 255);
  // Where char is signed, byte e9 is negative, and widening it directly would give a large value
  // or a negative one instead of 233. Each byte has to pass through unsigned char.
  for (int b = 1; b < 256; ++b) EXPECT_EQ(s.charAt(b - 1), static_cast<wchar_t>(b));
  EXPECT_EQ(narrowOf(s), all);
  EXPECT_EQ(String::lengthOf(all.c_str()), 255);

  String path("/opt/caf\xc3\xa9/\xff");
  path.concat("/x");
  EXPECT_EQ(narrowOf(path), "/opt/caf\xc3\xa9/\xff/x");
  // Only ASCII letters change case. Folding c9 to e9 would alter a byte of a path and name another
  // file.
  EXPECT_EQ(narrowOf(String("/\xe9T\xc9").toLowerCase()), "/\xe9t\xc9");
  EXPECT_EQ(narrowOf(String::valueOf('\xe9')), "\xe9");

  // A character no byte can carry gives the empty text, never a shortened path.
  String wide(L"/tmp/a\x263a/b");
  EXPECT_EQ(narrowOf(wide), "");
  // The narrow copy is made afresh each time.
  String grows("ab");
  const char *first = grows;
  // The pointer is read before the string is converted again, since that conversion may replace
  // the memory it points to.
  EXPECT_STREQ(first, "ab");
  grows.concat("cdef");
  EXPECT_EQ(narrowOf(grows), "abcdef");
}

}  // namespace
