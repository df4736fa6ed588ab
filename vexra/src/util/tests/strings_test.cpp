// Tests of the memory and string wrappers, the string buffer, the tokenizer, the growable arrays
// and the message-id recogniser.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexra/src/util/cx_limits.h"
#include "vexra/src/util/cxchars.h"
#include "vexra/src/util/cxlistutil.h"
#include "vexra/src/util/cxrvqid.h"
#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/tests/buff_holder.h"
#include "vexra/src/util/cxstringtok.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"

namespace {

using vxu_test::Buff;

// Compares the memory, string, buffer, token, array and message-id helpers with literal results,
// often in tables whose trace names the failing row. Buffer tests go through Buff, whose member b
// is passed to the functions, and read data, length and capacity directly to see growth and
// ownership as well as text. Strings that the copy, take and token calls hand out belong to the
// test, which frees them with NysMemoryFree. The buffers kept per thread are state that outlasts a
// single holder, so the order in which holders begin and end matters there.
TEST(NysMemory, ZeroSizesGiveNullAndReallocToZeroKeepsTheBlock) {
  EXPECT_EQ(NysMemoryMalloc(0), nullptr);
  EXPECT_EQ(NysMemoryCalloc(0, 4), nullptr);
  EXPECT_EQ(NysMemoryCalloc(4, 0), nullptr);
  char *block = static_cast<char *>(NysMemoryMalloc(8));
  ASSERT_NE(block, nullptr);
  block[0] = 'x';
  // The null result does not mean the block is gone. A caller that overwrites its only pointer
  // with it would leak the block.
  EXPECT_EQ(NysMemoryRealloc(block, 0), nullptr);
  EXPECT_EQ(block[0], 'x');  // still allocated and valid
  NysMemoryFree(block);
  NysMemoryFree(nullptr);
}

TEST(NysString, NullCasesOfEveryWrapper) {
  // A null first argument gives 1 and a null second one -1. The first is decided before the
  // second, so two nulls also give 1 and never compare equal.
  EXPECT_EQ(NysStringCmp(nullptr, "a"), 1);
  EXPECT_EQ(NysStringCmp("a", nullptr), -1);
  EXPECT_EQ(NysStringCmp(nullptr, nullptr), 1);
  EXPECT_EQ(NysStringNCmp(nullptr, "a", 1), 1);
  EXPECT_EQ(NysStringICmp("A", nullptr), -1);
  EXPECT_EQ(NysStringICmp("abc", "ABC"), 0);
  // Only two characters are compared, so X against y does not matter.
  EXPECT_EQ(NysStringNICmp("abX", "ABy", 2), 0);
  // With no set to stop at, the span is the whole length, 3. A null text gives -1 instead, which
  // cannot be mistaken for a length.
  EXPECT_EQ(NysStringStrcspn("abc", nullptr), 3);
  EXPECT_EQ(NysStringStrcspn(nullptr, "a"), -1);
  EXPECT_EQ(NysStringStrspn(nullptr, "a"), -1);
  EXPECT_EQ(NysStringStrspn("aab", nullptr), 0);
  EXPECT_EQ(NysStringLen(nullptr), 0u);
  EXPECT_EQ(NysStringDup(nullptr), nullptr);
  EXPECT_EQ(NysStringChr(nullptr, 'a'), nullptr);
  EXPECT_EQ(NysStringStr("abc", nullptr), nullptr);
  EXPECT_EQ(NysStringStrpbrk(nullptr, "a"), nullptr);

  char buf[16] = "keep";
  EXPECT_EQ(NysStringCpy(nullptr, "a"), nullptr);
  // Appending null changes nothing, while copying null below empties the target.
  EXPECT_EQ(NysStringCat(buf, nullptr), buf);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(NysStringCpy(buf, nullptr), buf);
  EXPECT_STREQ(buf, "");
  NysStringCpy(buf, "ab");
  // The limit counts characters taken from the source, not the size of the target: two of "cdef"
  // make "abcd". A limit of 100 stops at the end of "x", so the caller must see to the room.
  EXPECT_STREQ(NysStringNCat(buf, "cdef", 2), "abcd");
  EXPECT_STREQ(NysStringNCat(buf, "x", 100), "abcdx");
}

TEST(NysString, SprintfIsBoundedByTheBufferSize) {
  char buf[8];
  // The result is the length of the full text, "abcdef-42", which is 9. The buffer keeps 7
  // characters and the terminator, so a result of at least the buffer size means the text was cut.
  EXPECT_EQ(NysStringSprintf(buf, sizeof buf, "%s-%d", "abcdef", 42), 9);
  EXPECT_STREQ(buf, "abcdef-");
  EXPECT_EQ(NysStringSprintf(buf, 0, "x"), -1);
  EXPECT_EQ(NysStringSprintf(nullptr, 4, "x"), -1);
}

TEST(CxChars, ClassesAreAsciiOnly) {
  EXPECT_TRUE(CxIsASCIIDigit('0') && CxIsASCIIDigit('9') && !CxIsASCIIDigit('a'));
  EXPECT_TRUE(CxIsLocalDigit('5'));
  EXPECT_TRUE(CxIsASCIIAlpha('a') && CxIsASCIIAlpha('Z') && !CxIsASCIIAlpha('1'));
  // 0xE9 is a letter in Latin-1 but lies outside ASCII.
  EXPECT_FALSE(CxIsASCIIAlpha(static_cast<char>(0xE9)));
  char text[] = "abc";
  CxETOA(text, 3);
  EXPECT_STREQ(text, "abc");
}

TEST(CxStringBuff, EmptyBufferHandsOutNothing) {
  Buff b;
  EXPECT_EQ(CxStringBuffPeekStr(&b.b), nullptr);
  EXPECT_EQ(CxStringBuffCopyStr(&b.b), nullptr);
  EXPECT_EQ(CxStringBuffTakeStr(&b.b), nullptr);
  // Appending an empty string allocates the first 1024 bytes. From then on the content is "" and
  // no longer null.
  EXPECT_EQ(CxStringBuffAppendStr(&b.b, ""), 1);
  EXPECT_STREQ(CxStringBuffPeekStr(&b.b), "");
  EXPECT_EQ(b.b.capacity, 1024);
  EXPECT_EQ(CxStringBuffAppendStr(nullptr, "a"), 0);
  EXPECT_EQ(CxStringBuffAppendStr(&b.b, nullptr), 0);
}

TEST(CxStringBuff, GrowthDoublesUntilAboveTheNeed) {
  // The need is the text plus a terminator. 1023 + 1 fits the first 1024 bytes, and 1024 + 1
  // doubles them to 2048. In the last row 1000 + 1047 + 1 = 2048 forces growth, and doubling goes
  // on until the capacity is above the need, so it passes 2048 and ends at 4096.
  struct Case {
    int first;
    int second;
    int capacity;
  } cases[] = {{1023, 0, 1024}, {1024, 0, 2048}, {1000, 1047, 4096}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first);
    Buff b;
    ASSERT_EQ(CxStringBuffAppendStr(&b.b, std::string(static_cast<size_t>(c.first), 'a').c_str()), 1);
    if (c.second > 0) {
      // The first text must still fit, so that the second append is the one that grows the buffer.
      ASSERT_EQ(b.b.capacity, 1024);
      ASSERT_EQ(CxStringBuffAppendStr(&b.b, std::string(static_cast<size_t>(c.second), 'b').c_str()), 1);
    }
    EXPECT_EQ(b.b.capacity, c.capacity);
    EXPECT_EQ(b.b.length, c.first + c.second);
    EXPECT_EQ(b.b.data[b.b.length], '\0');
  }
}

TEST(CxStringBuff, DecimalAppends) {
  Buff b;
  CxStringBuffAppendInt32(&b.b, 0);
  CxStringBuffAppendChar(&b.b, ' ');
  CxStringBuffAppendInt32(&b.b, -5);
  CxStringBuffAppendChar(&b.b, ' ');
  // The smallest value has no positive counterpart in its own type, so a plain negation before
  // taking digits would overflow.
  CxStringBuffAppendInt32(&b.b, INT32_MIN);
  CxStringBuffAppendChar(&b.b, ' ');
  CxStringBuffAppendInt64(&b.b, INT64_MIN);
  CxStringBuffAppendChar(&b.b, ' ');
  CxStringBuffAppendInt64(&b.b, INT64_MAX);
  CxStringBuffAppendChar(&b.b, ' ');
  CxStringBuffAppendUInt64(&b.b, UINT64_MAX);
  EXPECT_EQ(b.str(), "0 -5 -2147483648 -9223372036854775808 9223372036854775807 18446744073709551615");

  // Most of these values lie next to a power of ten, where the number of digits changes.
  for (std::int64_t v : {9LL, 10LL, 11LL, 99LL, 100LL, 101LL, 999LL, 1000LL, 1798335346066LL, -10LL, -100LL}) {
    Buff d;
    CxStringBuffAppendInt64(&d.b, v);
    EXPECT_EQ(d.str(), std::to_string(v));
  }

  Buff e;
  // In EBCDIC the minus sign is 0x60 and the digits are 0xF0 to 0xF9, so -12 becomes 60 F1 F2.
  CxStringBuffAppendEBCDICInt64(&e.b, -12);
  EXPECT_EQ(e.str(), "\x60\xF1\xF2");
}

TEST(CxStringBuff, Utf32AppendsInTheSixByteScheme) {
  // The rows sit around the places where the length changes: 0x7FF is the last value in two bytes
  // and 0x800 the first in three. The surrogate 0xD800 and values beyond Unicode are encoded like
  // others, up to six bytes for 0x7FFFFFFF. The negative row is 0xFFFFFFC1 in 32 bits, whose low
  // seven bits are 0x41.
  struct Case {
    std::int32_t cp;
    const char *bytes;
  } cases[] = {
      {0x41, "\x41"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {-0x3F, "\x41"},  // low 7 bits of a negative value
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cp);
    Buff b;
    ASSERT_EQ(CxStringBuffAppendUTF32Char(&b.b, c.cp), 1);
    EXPECT_EQ(b.str(), std::string(c.bytes));
  }
  Buff u;
  CxStringBuffAppendUCS2Char(&u.b, 0x20AC);
  EXPECT_EQ(u.str(), "\xE2\x82\xAC");
}

TEST(CxStringBuff, AppendStrNStopsAtTheLimitOrTheNul) {
  Buff b;
  CxStringBuffAppendStrN(&b.b, "abcdef", 3);
  CxStringBuffAppendStrN(&b.b, "xy", 10);
  // A limit of -1 takes the whole string.
  CxStringBuffAppendStrN(&b.b, "zz", -1);
  EXPECT_EQ(b.str(), "abcxyzz");
}

TEST(CxStringBuff, InsertWithinTheContentOnly) {
  Buff b;
  CxStringBuffAppendStr(&b.b, "acd");
  EXPECT_EQ(CxStringBuffInsertStr(&b.b, "b", 1), 1);
  EXPECT_EQ(CxStringBuffInsertStr(&b.b, "<", 0), 1);
  // The position may equal the length, which appends: "acd" becomes "abcd", then "<abcd", then
  // "<abcd>". One further, or a negative position, is refused with 0 and the content stays.
  EXPECT_EQ(CxStringBuffInsertStr(&b.b, ">", b.b.length), 1);
  EXPECT_EQ(b.str(), "<abcd>");
  EXPECT_EQ(CxStringBuffInsertStr(&b.b, "x", b.b.length + 1), 0);
  EXPECT_EQ(CxStringBuffInsertStr(&b.b, "x", -1), 0);
  EXPECT_EQ(b.str(), "<abcd>");
  // An insertion that needs growth keeps the moved tail intact.
  std::string big(2000, 'q');
  // 2006 characters do not fit into 1024 bytes, so the buffer grows, and "cd>" must end up behind
  // the inserted text.
  EXPECT_EQ(CxStringBuffInsertStr(&b.b, big.c_str(), 3), 1);
  EXPECT_EQ(b.str(), "<ab" + big + "cd>");
}

TEST(CxStringBuff, PackTakeRestartDiscard) {
  Buff b;
  CxStringBuffAppendStr(&b.b, "abc");
  EXPECT_EQ(CxStringBuffPack(&b.b), 1);
  // Three characters and the terminator are the exact size.
  EXPECT_EQ(b.b.capacity, 4);
  EXPECT_EQ(CxStringBuffPack(&b.b), 0);  // already exact
  EXPECT_EQ(b.str(), "abc");
  char *copy = CxStringBuffCopyStr(&b.b);
  EXPECT_STREQ(copy, "abc");
  NysMemoryFree(copy);
  // Restart drops the content but keeps the storage for reuse; it is the following pack of the
  // empty buffer that releases it.
  CxStringBuffRestart(&b.b);
  EXPECT_EQ(b.b.length, 0);
  EXPECT_EQ(b.b.capacity, 4);
  EXPECT_EQ(CxStringBuffPack(&b.b), 1);  // empty: discarded
  EXPECT_EQ(b.b.data, nullptr);
  EXPECT_EQ(b.b.capacity, 0);
  CxStringBuffAppendStr(&b.b, "taken");
  // Taking passes the block itself to the caller and leaves the buffer empty, so the buffer will
  // not free it.
  char *taken = CxStringBuffTakeStr(&b.b);
  EXPECT_STREQ(taken, "taken");
  EXPECT_EQ(b.b.data, nullptr);
  EXPECT_EQ(b.b.length, 0);
  NysMemoryFree(taken);
}

std::vector<std::string> tokens(const char *text, const char *delims, std::uint8_t quotes) {
  std::vector<std::string> out;
  for (CxStringTok t = CxStringTokIterator(text, delims, quotes); CxStringTokIterHasNext(&t);
       CxStringTokIterNext(&t)) {
    char *s = CxStringTokIterGet(&t);
    // A std::string must not be built from null, so a missing token is shown as "<null>" and fails
    // the comparison visibly.
    out.emplace_back(s == nullptr ? "<null>" : s);
    NysMemoryFree(s);
  }
  return out;
}

// The buffers a thread keeps: each holder starts empty, holders inside holders get buffers of
// their own (beyond the kept ones, a buffer of their own making), and a kept buffer is the same
// memory again for the next holder unless it grew too large to keep.
TEST(CxThreadBuff, NestedHoldersGetBuffersOfTheirOwn) {
  const char *first = nullptr;
  {
    CxThreadBuff outer;
    ASSERT_EQ(CxStringBuffAppendStr(outer.get(), "outer"), 1);
    first = outer.get()->data;
    std::vector<std::unique_ptr<CxThreadBuff>> inner;
    // Two more than the thread keeps, with outer holding one as well, so some holders must go
    // beyond the kept buffers.
    for (int i = 0; i < CX_THREAD_BUFFS + 2; ++i) {
      inner.push_back(std::make_unique<CxThreadBuff>());
      EXPECT_EQ(inner.back()->get()->length, 0);
      ASSERT_EQ(CxStringBuffAppendStr(inner.back()->get(), std::to_string(i).c_str()), 1);
    }
    // Reading back only after all have been filled would reveal two holders sharing a buffer.
    for (int i = 0; i < CX_THREAD_BUFFS + 2; ++i) EXPECT_STREQ(inner[i]->get()->data, std::to_string(i).c_str());
    EXPECT_STREQ(outer.get()->data, "outer");
  }
  {
    // The holders of the block above have ended, so the outermost one's memory is free to be
    // handed out again.
    CxThreadBuff again;
    EXPECT_EQ(again.get()->length, 0);
    EXPECT_EQ(again.get()->data, first);
    // With its terminator this text needs more than the capacity limit, so the buffer is too large
    // to keep when again ends.
    const std::string huge(CX_THREAD_BUFF_KEPT_CAPACITY, 'h');
    ASSERT_EQ(CxStringBuffAppendStr(again.get(), huge.c_str()), 1);
  }
  CxThreadBuff fresh;
  EXPECT_EQ(fresh.get()->data, nullptr);  // the huge one was given back
}

TEST(CxStringTok, TokensWithAndWithoutQuotes) {
  using V = std::vector<std::string>;
  // With quotes on, quote marks are dropped, protect the spaces between them and join with the
  // text around them: x"y z"w is the one token xy zw. An empty pair is an empty token, and an
  // unclosed quote runs to the end of the text. With quotes off, the marks are ordinary
  // characters.
  struct Case {
    const char *text;
    std::uint8_t quotes;
    V expected;
  } cases[] = {
      {"  a  b ", 1, V{"a", "b"}},
      {"x\"y z\"w v", 1, V{"xy zw", "v"}},
      {"\"\"", 1, V{""}},
      {"\"abc", 1, V{"abc"}},
      {"", 1, V{}},
      {"   ", 1, V{}},
      {"\"a b\"", 0, V{"\"a", "b\""}},
      {"one", 1, V{"one"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tokens(c.text, " ", c.quotes), c.expected);
  }
  // Each character of the second string separates on its own, and neighbouring separators count as
  // one, so ";;" yields no empty token.
  EXPECT_EQ(tokens("a,b;;c", ",;", 0), (V{"a", "b", "c"}));
}

TEST(CxStringTok, NoMoreTokensIsFinal) {
  CxStringTok t = CxStringTokIterator("a", " ", 1);
  CxStringTokIterNext(&t);
  EXPECT_EQ(CxStringTokIterHasNext(&t), 0);
  EXPECT_EQ(CxStringTokIterGet(&t), nullptr);
  // Moving on after the end is allowed and keeps the iterator at its end mark.
  CxStringTokIterNext(&t);
  EXPECT_EQ(t.tokenStart, CX_TOK_NONE);
  EXPECT_EQ(CxStringTokIterHasNext(nullptr), 0);
  CxStringTok n = CxStringTokIterator(nullptr, " ", 1);
  EXPECT_EQ(CxStringTokIterHasNext(&n), 0);
}

TEST(CxListUtil, GrowthSteps) {
  int *array = nullptr;
  std::int32_t capacity = 0;
  std::int32_t count = 0;
  // The steps build on each other. Needing 1 gives 1 and needing 2 jumps to 16; then 17 doubles to
  // 32 and 33 to 64. Needing 10 afterwards leaves 64, as the array does not shrink.
  struct Step {
    std::int32_t needed;
    std::int32_t capacity;
  } steps[] = {{1, 1}, {2, 16}, {16, 16}, {17, 32}, {33, 64}, {10, 64}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.needed);
    ASSERT_EQ(CxListEnsureCapacity(&array, &capacity, &count, s.needed), 1);
    EXPECT_EQ(capacity, s.capacity);
    array[s.needed - 1] = s.needed;  // the room is really there
  }
  // The cast selects the untyped form, which takes the element size as its last argument.
  EXPECT_EQ(CxListEnsureCapacity(static_cast<void **>(nullptr), &capacity, &count, 1, 4), 0);
  CxListDiscard(&array, &capacity, &count);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(capacity, 0);
  EXPECT_EQ(count, 0);
}

TEST(CxRVQID, RecognisedFormatsAndRejects) {
  // An id is three to six letters, digits, and a capital severity letter; text after it is
  // ignored. The format counts these parts: XEBOL001I has 5 letters, 3 digits and 1 severity
  // letter, which gives 5.3.1, the number 531 and the length 5 + 3 + 1 = 9. The rejected rows have
  // a small severity letter, seven letters, two letters, or no severity letter, and leave each
  // field empty or zero.
  struct Case {
    const char *text;
    const char *format;
    int number;
    int length;
    const char *id;
    char severity;
  } cases[] = {
      {"XEBOL001I text", "Kelvad5.3.1", 531, 9, "XEBOL001I", 'I'},
      {"ABC1234E", "Kelvad3.4.1", 341, 8, "ABC1234E", 'E'},
      {"abc123W", "Kelvad3.3.1", 331, 7, "abc123W", 'W'},
      {"ABCD12345W", "Kelvad4.5.1", 451, 10, "ABCD12345W", 'W'},
      {"ABCDEF123Exyz", "Kelvad6.3.1", 631, 10, "ABCDEF123E", 'E'},
      {"ABCDE1234I", "Kelvad5.4.1", 541, 10, "ABCDE1234I", 'I'},
      {"ABCDE12W", "Kelvad5.2.1", 521, 8, "ABCDE12W", 'W'},
      {"ABCD1234I", "Kelvad4.4.1", 441, 9, "ABCD1234I", 'I'},
      {"ABCD123E", "Kelvad4.3.1", 431, 8, "ABCD123E", 'E'},
      {"ABC12345I", "Kelvad3.5.1", 351, 9, "ABC12345I", 'I'},
      {"ABC123456W", "Kelvad3.6.1", 361, 10, "ABC123456W", 'W'},
      {"ABC123i", "", 0, 0, "", '\0'},
      {"ABCDEFG123I", "", 0, 0, "", '\0'},
      {"AB123I", "", 0, 0, "", '\0'},
      {"ABC12", "", 0, 0, "", '\0'},
      {"VXR0034E", "Kelvad3.4.1", 341, 8, "VXR0034E", 'E'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    CxRVQID r = CxParseRVQID(c.text);
    EXPECT_STREQ(r.formatName, c.format);
    EXPECT_EQ(r.formatNumber, c.number);
    EXPECT_EQ(r.idLength, c.length);
    EXPECT_STREQ(r.id, c.id);
    EXPECT_EQ(r.severity, c.severity);
  }
  // A null text gives the same empty result as one that is not recognised.
  CxRVQID none = CxParseRVQID(nullptr);
  EXPECT_STREQ(none.formatName, "");
  EXPECT_EQ(none.idLength, 0);
}

}  // namespace
