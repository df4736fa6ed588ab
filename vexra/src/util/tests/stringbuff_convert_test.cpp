// Tests of the string buffer's code-set work against the C library's iconv, with the generated
// code-set tables.
#include <gtest/gtest.h>

#include <string>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_wstring.h"
#include "lqs/tests/string_test_support.h"
#include "vexra/src/util/cxprintf.h"
#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/tests/buff_holder.h"

namespace {

using vxu_test::Buff;

TEST(CxStringBuffWide, AppendsConvertedCharactersWithinTheByteLimit) {
  const lqs_ucs2_t text[] = {0xE9, 0xE8, 0xEA, 0};
  struct Case {
    std::int32_t limit;
    const char *bytes;
  } cases[] = {{-1, "\xC3\xA9\xC3\xA8\xC3\xAA"}, {3, "\xC3\xA9"}, {4, "\xC3\xA9\xC3\xA8"}, {1, ""}, {0, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    Buff b;
    CxStringBuffAppendStr(&b.b, "");
    EXPECT_EQ(CxStringBuffAppendWStrN(&b.b, utf8_cs, text, c.limit), 1);
    EXPECT_EQ(b.str(), c.bytes);
  }
  Buff b;
  const lqs_ucs2_t empty[] = {0};
  EXPECT_EQ(CxStringBuffAppendWStrN(&b.b, utf8_cs, empty, -1), 1);
  EXPECT_EQ(CxStringBuffAppendWStrN(&b.b, utf8_cs, nullptr, -1), 0);
  EXPECT_EQ(CxStringBuffAppendWStrN(nullptr, utf8_cs, text, -1), 0);
}

TEST(CxStringBuffWide, AnUnconvertibleCharacterStopsTheAppend) {
  const lqs_ucs2_t text[] = {'a', 0xD800, 'b', 0};  // a lone first half of a surrogate pair
  Buff b;
  EXPECT_EQ(CxStringBuffAppendWStrN(&b.b, utf8_cs, text, -1), 0);
  EXPECT_EQ(b.str(), "a");
}

TEST(CxStringBuffWide, UnmappableCharactersAreSubstituted) {
  LQS_TEST_TABLE(latin1, "ISO88591");
  const lqs_ucs2_t text[] = {'c', 0xE9, 0x20AC, 0};
  Buff b;
  EXPECT_EQ(CxStringBuffAppendWStrN(&b.b, latin1, text, -1), 1);
  EXPECT_EQ(b.str(), "c\xE9?");
}

// Wide text in the stateful code set is a text of its own: every append and every %lc ends
// outside its double-byte run, also when a limit cuts it, and the next one starts outside it.
TEST(CxStringBuffWide, StatefulTextEndsOutsideItsRun) {
  LQS_TEST_TABLE(ibm930, "IBM930");
  const lqs_ucs2_t text[] = {0x3042, 0x3044, 'A', 0};
  const std::string whole = lqs::test::iconvFromUtf8("IBM930", "\xE3\x81\x82\xE3\x81\x84" "A");
  ASSERT_EQ(whole.size(), 7u);  // 0E X Y X Y 0F C1
  const std::string first = whole.substr(0, 3) + "\x0F";
  struct Case {
    std::int32_t limit;
    std::string bytes;
  } cases[] = {{-1, whole}, {7, whole}, {6, whole.substr(0, 6)}, {5, first}, {4, first}, {3, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    for (int call = 0; call < 2; ++call) {
      Buff b;
      EXPECT_EQ(CxStringBuffAppendWStrN(&b.b, ibm930, text, c.limit), 1);
      EXPECT_EQ(b.str(), c.bytes);
      EXPECT_EQ(ibm930->from_state, 0);
    }
  }
  // A handle that a bare conversion left inside a run: the text still opens its own.
  char open[LQS_MB_MAX];
  ASSERT_EQ(lqs_wctomb(ibm930, open, 0x3042), 3);
  {
    Buff b;
    EXPECT_EQ(CxStringBuffAppendWStrN(&b.b, ibm930, text, -1), 1);
    EXPECT_EQ(b.str(), whole);
  }
  for (int call = 0; call < 2; ++call) {
    Buff b;
    EXPECT_EQ(CxStringBuffPrintf(ibm930, &b.b, "[%lc]", 0x3042u), 6);
    EXPECT_EQ(b.str(), "[" + first + "]");
    Buff s;
    CxStringBuffPrintf(ibm930, &s.b, "[%.5ls]", text);
    EXPECT_EQ(s.str(), "[" + first + "]");
  }
}

TEST(CxStringBuffChange, RoundTripsAgainstIconv) {
  struct Case {
    const char *table;
    const char *iconvName;
    std::string utf8;
  } cases[] = {
      {"ISO88591", "ISO-8859-1", "caf\xC3\xA9 cr\xC3\xA8me"},
      {"GB18030", "GB18030", "\xC2\x80\xC2\xA5 \xE4\xB8\xAD\xE6\x96\x87 x"},  // 2-byte UTF-8 to 4 bytes
      {"EUCJP", "EUC-JP", "\xE3\x81\x82\xE3\x81\x84 abc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.table);
    LQS_TEST_TABLE(cs, c.table);
    std::string expected;
    ASSERT_TRUE(lqs::test::iconvText(c.iconvName, "UTF-8", c.utf8, &expected));
    Buff b;
    CxStringBuffAppendStr(&b.b, c.utf8.c_str());
    ASSERT_EQ(CxStringBuffChangeFromUTF8(cs, &b.b), 1);
    EXPECT_EQ(b.str(), expected);
    EXPECT_EQ(b.b.data[b.b.length], '\0');
    ASSERT_EQ(CxStringBuffChangeToUTF8(cs, &b.b), 1);
    EXPECT_EQ(b.str(), c.utf8);
  }
}

TEST(CxStringBuffChange, EmptyAndNullBuffers) {
  Buff b;
  EXPECT_EQ(CxStringBuffChangeToUTF8(utf8_cs, &b.b), 1);
  EXPECT_EQ(b.str(), "");
  EXPECT_EQ(CxStringBuffChangeFromUTF8(utf8_cs, nullptr), 0);
}

}  // namespace
