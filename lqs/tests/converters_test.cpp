// The converter families on small tables: mapping, substitution and its count, statuses at the
// edges of source and destination, shift states of the stateful EBCDIC kind, GB18030 keys.
#include <gtest/gtest.h>

#include "lqs/lqs_codeset.h"
#include "lqs/tests/codeset_test_support.h"

using namespace lqs_test;

namespace {

class Converters : public ::testing::Test {
 protected:
  void SetUp() override { install_test_tables(); }
};

// ---- Single-byte, ASCII-based ----

TEST_F(Converters, SingleByteMapsThroughTableAndSubstitutes) {
  lqs_cs_t h = must_open("TSBCS");
  ASSERT_EQ(h->kind, LQS_CS_SBCS);
  EXPECT_STREQ(lqs_get_cs_name(h), "TSBCS");

  Bytes8 r = to_utf8(h, "a\x80\xE9\x81");  // 0x81 is undefined
  EXPECT_EQ(r.out, "a\u20AC\u00E9?");
  EXPECT_EQ(r.subs, 1u);

  // U+00FF has no byte: its row holds the substitution byte, so it becomes '?'. U+FFFD is the
  // table's own substitution character and is written as that byte, uncounted.
  r = from_ucs2(h, u16{0x41, 0x20AC, 0x00FF, 0xFFFD, 0xFFFF});
  EXPECT_EQ(r.out, "A\x80?\xFF?");
  EXPECT_EQ(r.subs, 2u);

  r = from_utf8(h, "\u00E9\U0001F600x");  // a four-byte form is one character, unmappable
  EXPECT_EQ(r.out, "\xE9?x");
  EXPECT_EQ(r.subs, 1u);
  lqs_cs_free(h);
}

// ---- Double-byte, ASCII-based ----

TEST_F(Converters, DoubleByteLeadsTrailsAndRoom) {
  lqs_cs_t h = must_open("TDBCS");
  Bytes8 r = to_utf8(h, "A\x81\x40\xA1\x82\xA0\x90\x81\x50");
  // 0x90 has no class (one '?', one byte), 81 50 is a lead with an undefined trail (one '?').
  EXPECT_EQ(r.out, "A\u3000\uFF61\u3042??");
  EXPECT_EQ(r.subs, 2u);
  EXPECT_EQ(r.status, LQS_CONV_OK);

  // A lone lead byte at the end: status 2, the cursor stays on it.
  const std::string src = "A\x81";
  const char *s = src.data();
  int sl = 2;
  lqs_ucs2_t buf[8];
  lqs_ucs2_t *d = buf;
  int dl = 8;
  EXPECT_EQ(lqs_to_ucs2_r(h, &s, &sl, &d, &dl), LQS_CONV_INCOMPLETE);
  EXPECT_EQ(s, src.data() + 1);
  EXPECT_EQ(sl, 1);

  // One byte of room left: a two-byte character is not written.
  const lqs_ucs2_t in[] = {0x41, 0x3042};
  const lqs_ucs2_t *us = in;
  int ul = 2;
  char out[2];
  char *o = out;
  int ol = 2;
  EXPECT_EQ(lqs_from_ucs2_r(h, &us, &ul, &o, &ol), LQS_CONV_FULL);
  EXPECT_EQ(us, in + 1);
  EXPECT_EQ(ol, 1);

  r = from_ucs2(h, u16{0x3001, 0xFF61, 0x4E00});
  EXPECT_EQ(r.out, "\x81\x41\xA1?");
  EXPECT_EQ(r.subs, 1u);
  lqs_cs_free(h);
}

// ---- Multi-byte, ASCII-based ----

TEST_F(Converters, MultiByteChainsPrefixesAndUndefinedLeads) {
  lqs_cs_t h = must_open("TMBCS");
  ASSERT_EQ(h->kind, LQS_CS_MBCS);
  Bytes8 r = to_utf8(h, "\x8E\xA1\xA4\xA2\x8F\xB0\xA1\xA0z");
  EXPECT_EQ(r.out, "\uFF61\u3042\u4E02\u00A0z");
  EXPECT_EQ(r.subs, 0u);

  // Class 255 consumes one byte; a trail outside its node's range gives '?' for the whole
  // character; a trail inside the range but unset too.
  r = to_utf8(h, "\xFF" "A" "\xA4\xA1" "\xA4\xA3" "\x8F\xB1\xA1");
  EXPECT_EQ(r.out, "?A???");
  EXPECT_EQ(r.subs, 4u);

  // A three-byte character whose third byte is missing.
  const std::string src = "\x8F\xB0";
  const char *s = src.data();
  int sl = 2;
  char out[8];
  char *d = out;
  int dl = 8;
  EXPECT_EQ(lqs_to_utf8_r(h, &s, &sl, &d, &dl), LQS_CONV_INCOMPLETE);
  EXPECT_EQ(sl, 2);

  // From Unicode: prefix bytes, then the value's two bytes.
  r = from_ucs2(h, u16{0x4E02, 0x3044, 0x00A0, 0x4E01});
  EXPECT_EQ(r.out, "\x8F\xB0\xA1\xA4\xA4\xA0?");
  EXPECT_EQ(r.subs, 1u);

  // Three bytes of room do not hold the three-byte form plus anything.
  const lqs_ucs2_t in[] = {0x4E02};
  const lqs_ucs2_t *us = in;
  int ul = 1;
  d = out;
  dl = 2;
  EXPECT_EQ(lqs_from_ucs2_r(h, &us, &ul, &d, &dl), LQS_CONV_FULL);
  EXPECT_EQ(ul, 1);
  EXPECT_EQ(dl, 2);
  lqs_cs_free(h);
}

// A byte below 0x40 never trails a character: the lead before it reads as one '?' of its own and
// the byte is read anew, so a quote, a digit, a line end or a shift-in is never swallowed.
TEST_F(Converters, ALeadNeverSwallowsAByteThatCannotTrailIt) {
  struct Case {
    const char *table;
    std::string in;
    std::string out;
  } cases[] = {
      {"TDBCS", "a\x81\x22" "b\n", "a?\"b\n"},
      {"TDBCS", std::string("\x81\x00", 2), std::string("?\0", 2)},
      {"TDBCS", "\x81\x3F\x81\x40", "??\u3000"},
      {"TMBCS", "\xA4\x30", "?0"},
      {"TMBCS", "\x8F\x0A" "x", "?\nx"},
      {"TMBCS", "\x8F\xB0\x22", "??\""},  // the second byte leads its own broken character
      {"TEBDB", "\x0E\x44\x0F\xC1", "?A"},   // the shift-in still ends the run
      {"TEBDB", "\x0E\x44\x15\x44\x81\x0F", "?\n\u3042"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + ::testing::PrintToString(c.in));
    lqs_cs_t h = must_open(c.table);
    Bytes8 r = to_utf8(h, c.in);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, LQS_CONV_OK);
    lqs_cs_free(h);
  }
}

// ---- EBCDIC single-byte ----

TEST_F(Converters, EbcdicSingleByteInvariantsAndTable) {
  lqs_cs_t h = must_open("TEBSB");
  ASSERT_EQ(h->kind, LQS_CS_EBCDIC_SBCS);  // from the encoding-scheme word
  Bytes8 r = to_utf8(h, "\xC1\x15\x25\x4A\x5A\x9F\x6F\xB0");
  EXPECT_EQ(r.out, "A\n\n\u00A2!\u20AC??");
  EXPECT_EQ(r.subs, 1u);  // 0xB0 is undefined; 0x6F is a real '?'

  r = from_utf8(h, "A\n\u00A2!\u20AC\u00FF\x80");
  EXPECT_EQ(r.out, "\xC1\x15\x4A\x5A\x9F\x6F\x6F");
  EXPECT_EQ(r.subs, 2u);  // U+00FF unmappable, 0x80 malformed
  lqs_cs_free(h);
}

// ---- Stateful EBCDIC double-byte ----

TEST_F(Converters, EbcdicDoubleByteRunsFromUnicode) {
  lqs_cs_t h = must_open("TEBDB");
  ASSERT_EQ(h->kind, LQS_CS_EBCDIC_DBCS);
  Bytes8 r = from_ucs2(h, u16{0x41, 0x3042, 0x41}, false);
  EXPECT_EQ(r.out, "\xC1\x0E\x44\x81\x0F\xC1");
  EXPECT_EQ(h->from_state, 0);

  // Two double-byte characters share a run; the flush closes it.
  r = from_ucs2(h, u16{0x3042, 0x3044});
  EXPECT_EQ(r.out, "\x0E\x44\x81\x44\x82\x0F");
  EXPECT_EQ(h->from_state, 0);

  // Inside a run a single byte from the table closes the run first; unmappable gives 0x6F.
  r = from_ucs2(h, u16{0x3042, 0x00A2, 0x3000, 0x4E00});
  EXPECT_EQ(r.out, "\x0E\x44\x81\x0F\x4A\x0E\x40\x40\x0F\x6F");
  EXPECT_EQ(r.subs, 1u);
  lqs_cs_free(h);
}

TEST_F(Converters, EbcdicDoubleByteRunsToUnicode) {
  lqs_cs_t h = must_open("TEBDB");
  Units16 r = to_ucs2(h, "\x0E\x44\x81\x0F\xC1");
  EXPECT_EQ(r.out, (u16{0x3042, 0x41}));
  EXPECT_EQ(h->to_state, 0);

  // A shift-out at the very end is consumed and leaves the to-state at 1; the next call goes
  // on inside the run.
  r = to_ucs2(h, "\xC1\x0E");
  EXPECT_EQ(r.out, (u16{0x41}));
  EXPECT_EQ(r.status, LQS_CONV_OK);
  EXPECT_EQ(h->to_state, 1);
  r = to_ucs2(h, "\x44\x82\x15\x0F\x4A");  // 0x15 inside a run is a single byte
  EXPECT_EQ(r.out, (u16{0x3044, 0x0A, 0xA2}));
  EXPECT_EQ(h->to_state, 0);

  // A reset clears the to-state.
  to_ucs2(h, "\x0E");
  const char **none = nullptr;
  EXPECT_EQ(lqs_to_ucs2_r(h, none, nullptr, nullptr, nullptr), LQS_CONV_OK);
  EXPECT_EQ(h->to_state, 0);

  // A lead inside a run without its trail: status 2.
  to_ucs2(h, "\x0E");
  r = to_ucs2(h, "\x44");
  EXPECT_EQ(r.status, LQS_CONV_INCOMPLETE);
  EXPECT_TRUE(r.out.empty());
  lqs_cs_free(h);
}

TEST_F(Converters, EbcdicDoubleByteStateAcrossCallsAndFlush) {
  lqs_cs_t h = must_open("TEBDB");
  // One character per call: the run stays open between calls and closes at the flush.
  std::string out;
  for (lqs_ucs2_t c : {0x3042, 0x3044, 0x3000}) {
    const lqs_ucs2_t *s = &c;
    int sl = 1;
    char buf[4];
    char *d = buf;
    int dl = 4;
    EXPECT_EQ(lqs_from_ucs2_r(h, &s, &sl, &d, &dl), LQS_CONV_OK);
    out.append(buf, d);
    EXPECT_EQ(h->from_state, 1);
  }
  char buf[1];
  char *d = buf;
  int dl = 0;
  EXPECT_EQ(lqs_from_ucs2_r(h, nullptr, nullptr, &d, &dl), LQS_CONV_FULL);  // no room for SI
  EXPECT_EQ(h->from_state, 1);
  dl = 1;
  EXPECT_EQ(lqs_from_ucs2_r(h, nullptr, nullptr, &d, &dl), LQS_CONV_OK);
  out.append(buf, d);
  EXPECT_EQ(out, "\x0E\x44\x81\x44\x82\x40\x40\x0F");
  EXPECT_EQ(h->from_state, 0);

  // With three bytes of room the restartable call writes SO and the character.
  const lqs_ucs2_t in[] = {0x3042};
  const lqs_ucs2_t *s = in;
  int sl = 1;
  char three[3];
  d = three;
  dl = 3;
  EXPECT_EQ(lqs_from_ucs2_r(h, &s, &sl, &d, &dl), LQS_CONV_OK);
  EXPECT_EQ(std::string(three, 3), "\x0E\x44\x81");
  lqs_cs_free(h);
}

// A whole-string call never leaves its output inside a double-byte run: a double-byte character
// is written only with room for the shift-in after it.
TEST_F(Converters, EbcdicDoubleByteWholeStringKeepsRoomForShiftIn) {
  lqs_cs_t h = must_open("TEBDB");
  struct Case {
    u16 in;
    int size;
    std::string out;
  } cases[] = {
      {{0x41, 0x3042}, 4, "\xC1"},                         // 0E 44 81 0F needs 4 after C1
      {{0x41, 0x3042}, 5, "\xC1\x0E\x44\x81\x0F"},
      {{0x3042, 0x3044}, 5, "\x0E\x44\x81\x0F"},           // the second needs 2 + SI
      {{0x3042, 0x3044}, 6, "\x0E\x44\x81\x44\x82\x0F"},
      {{0x41, 0x42, 0x43}, 3, "\xC1\xC2\xC3"},             // single bytes use every byte
      {{0x3042, 0x41}, 6, "\x0E\x44\x81\x0F\xC1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    char buf[16];
    const int n = lqs_from_ucs2(h, c.in.data(), static_cast<int>(c.in.size()), buf, c.size);
    EXPECT_EQ(std::string(buf, n), c.out);
    // NUL-terminated: the terminator takes one byte of the size.
    u16 z = c.in;
    z.push_back(0);
    const int nz = lqs_from_ucs2(h, z.data(), -1, buf, c.size + 1);
    EXPECT_EQ(std::string(buf, nz), c.out + '\0');
  }
  std::string utf8_out(8, '\0');
  const int n = lqs_from_utf8(h, "\u3042\u3044", -1, &utf8_out[0], 6);
  EXPECT_EQ(utf8_out.substr(0, n), std::string("\x0E\x44\x81\x0F\0", 5));
  lqs_cs_free(h);
}

// ---- UTF-8 ----

TEST_F(Converters, Utf8MalformedInput) {
  lqs_cs_t h = lqs_cs_new("utf-8");
  struct Case {
    const char *name;
    std::string in;
    std::string out;
    unsigned subs;
  } cases[] = {
      {"valid", "a\u00E9\u20AC\U0001F600", "a\u00E9\u20AC\U0001F600", 0},
      {"stray continuation", "a\x80\xBF" "b", "a??b", 2},
      {"lead without continuation swallows nothing", "\xE3\x81" "AB", "??AB", 2},
      {"two-byte lead then ASCII", "\xC3" "A", "?A", 1},
      {"four-byte lead then ASCII", "\xF0\x9F" "AB", "??AB", 2},
      {"overlong two-byte", "\xC1\xBF", "?", 1},
      {"C0 80 is U+0000", std::string("\xC0\x80", 2), std::string("\0", 1), 0},
      {"overlong three-byte", "\xE0\x80\xAF", "?", 1},
      {"overlong four-byte", "\xF0\x80\x80\xAF", "?", 1},
      {"F8 to FF", "\xF8\xFB\xFC\xFE\xFF", "?????", 5},
      {"encoded surrogates", "\xED\xA0\x80\xED\xBF\xBF", "??", 2},
      {"above U+10FFFF", "\xF4\x90\x80\x80\xF7\xBF\xBF\xBF", "??", 2},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes8 r = from_utf8(h, c.in);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.subs, c.subs);
    EXPECT_EQ(r.status, LQS_CONV_OK);
  }
  // Truncated at the end of the source: status 2, nothing consumed of it.
  for (const char *cut : {"\xC3", "\xE3\x81", "\xF0\x9F\x98"}) {
    std::string in = std::string("x") + cut;
    Bytes8 r = from_utf8(h, in);
    EXPECT_EQ(r.status, LQS_CONV_INCOMPLETE);
    EXPECT_EQ(r.out, "x");
    EXPECT_EQ(r.subs, 0u);
  }
}

TEST_F(Converters, Utf8AndUcs2SurrogatePairs) {
  lqs_cs_t h = lqs_cs_new("UTF8");
  Units16 u = to_ucs2(h, "\xF0\x9F\x98\x80");
  EXPECT_EQ(u.out, (u16{0xD83D, 0xDE00}));

  // One unit of room: the pair does not fit, the four bytes stay.
  const std::string src = "\xF0\x9F\x98\x80";
  const char *s = src.data();
  int sl = 4;
  lqs_ucs2_t one[1];
  lqs_ucs2_t *d = one;
  int dl = 1;
  EXPECT_EQ(lqs_to_ucs2_r(h, &s, &sl, &d, &dl), LQS_CONV_FULL);
  EXPECT_EQ(sl, 4);
  EXPECT_EQ(dl, 1);

  Bytes8 r = from_ucs2(h, u16{0xD83D, 0xDE00, 0xDC00, 0xD800, 0x41, 0x20AC});
  EXPECT_EQ(r.out, "\U0001F600??\u20AC");  // lone low; high + non-low consumes both
  EXPECT_EQ(r.subs, 2u);
  r = from_ucs2(h, u16{0x41, 0xD800});  // a high surrogate as the last unit
  EXPECT_EQ(r.status, LQS_CONV_INCOMPLETE);
  EXPECT_EQ(r.out, "A");

  // With 2 bytes of room a three-byte character is not written.
  const std::string e = "\xE2\x82\xAC";
  s = e.data();
  sl = 3;
  char two[2];
  char *o = two;
  int ol = 2;
  EXPECT_EQ(lqs_to_utf8_r(h, &s, &sl, &o, &ol), LQS_CONV_FULL);
  EXPECT_EQ(s, e.data());
}

// The substitution count is 16 bits: 65537 substitutions read as 1.
TEST_F(Converters, SubstitutionCountWrapsAt65536) {
  lqs_cs_t h = lqs_cs_new("UTF8");
  const std::string bad(65537, '\x80');
  std::string out(bad.size() + 1, '\0');
  EXPECT_EQ(lqs_from_utf8(h, bad.data(), static_cast<int>(bad.size()), &out[0],
                          static_cast<int>(out.size())),
            65537);
  EXPECT_EQ(lqs_cs_take_subs(h), 1);
  EXPECT_EQ(lqs_cs_take_subs(h), 0);
}

// Table families take a four-byte form as one unmappable character and a malformed byte as a
// '?' that is then converted like a real one.
TEST_F(Converters, TableFamiliesDecodeUtf8AsOneCharacter) {
  for (const char *name : {"TSBCS", "TDBCS", "TMBCS", "TEBSB", "TEBDB"}) {
    SCOPED_TRACE(name);
    lqs_cs_t h = must_open(name);
    const bool ebcdic = h->kind == LQS_CS_EBCDIC_SBCS || h->kind == LQS_CS_EBCDIC_DBCS;
    const std::string q = ebcdic ? "\x6F" : "?";
    const std::string a = ebcdic ? "\xC1" : "A";
    Bytes8 r = from_utf8(h, "\U0001F600A\xE3\x81" "A\xC0\x80");
    EXPECT_EQ(r.out, q + a + q + q + a + std::string(1, '\0'));
    EXPECT_EQ(r.subs, 3u);
    lqs_cs_free(h);
  }
}

// ---- GB18030 ----

TEST_F(Converters, Gb18030ToUnicodeKeys) {
  lqs_cs_t h = must_open("TGB18030");
  ASSERT_EQ(h->kind, LQS_CS_GB18030);
  EXPECT_STREQ(lqs_get_cs_name(h), "TGB18030");
  struct Case {
    const char *name;
    std::string in;
    u16 out;
    unsigned subs;
  } cases[] = {
      {"two-byte key 1 (table)", "\x81\x40", {0x4E02}, 0},
      {"two-byte key 2", "\x81\x41", {0x00A5}, 0},
      {"first four-byte key 24067", "\x81\x30\x81\x30", {0x0080}, 0},
      {"linear range", "\x81\x30\x81\x39\x81\x30\x82\x30", {0x0089, 0x008A}, 0},
      {"key 63485 is U+FFFE", "\x84\x31\xA4\x38", {0xFFFE}, 0},
      {"U+FFFF from the table becomes '?'", "\x84\x31\xA4\x39", {'?'}, 1},
      {"U+10000", "\x90\x30\x81\x30", {0xD800, 0xDC00}, 0},
      {"U+10FFFF", "\xE3\x32\x9A\x35", {0xDBFF, 0xDFFF}, 0},
      {"above U+10FFFF", "\xE3\x32\x9A\x36", {'?'}, 1},
      {"four-byte key after the last BMP form", "\x84\x31\xA5\x30", {'?'}, 1},
      {"four-byte key between U+FFFF and U+10000", "\x85\x30\x81\x30", {'?'}, 1},
      {"no record", "\x82\x40", {'?'}, 1},
      {"0x80 and 0xFF", "\x80\xFF", {'?', '?'}, 2},
      {"second byte out of range: lead only", "\x81\x20" "A", {'?', 0x20, 'A'}, 1},
      {"second byte 0x7F", "\x81\x7F", {'?', 0x7F}, 1},
      {"second byte 0x3A", "\x81\x3A", {'?', 0x3A}, 1},
      {"third byte out of range", "\x81\x30" "A1", {'?', '0', 'A', '1'}, 1},
      {"fourth byte out of range", "\x81\x30\x81" "A", {'?', '0', 0x00A5}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Units16 r = to_ucs2(h, c.in);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.subs, c.subs);
  }
  EXPECT_EQ(to_utf8(h, "\x90\x30\x81\x30").out, "\U00010000");
  for (const char *cut : {"\x81", "\x81\x30", "\x81\x30\x81"}) {
    Units16 r = to_ucs2(h, cut);
    EXPECT_EQ(r.status, LQS_CONV_INCOMPLETE);
    EXPECT_TRUE(r.out.empty());
  }
  lqs_cs_free(h);
}

TEST_F(Converters, Gb18030FromUnicode) {
  lqs_cs_t h = must_open("TGB18030");
  struct Case {
    const char *name;
    u16 in;
    std::string out;
    unsigned subs;
  } cases[] = {
      {"ASCII", {0x41}, "A", 0},
      {"linear four-byte", {0x0080, 0x00A3}, "\x81\x30\x81\x30\x81\x30\x84\x35", 0},
      {"direct two-byte", {0x4E02, 0x00A5}, "\x81\x40\x81\x41", 0},
      {"direct value 0 is unmappable", {0x00A4}, "?", 1},
      {"single-byte record", {0xE000}, "\x80", 0},
      {"U+FFFF", {0xFFFF}, "\x84\x31\xA4\x39", 0},
      {"no record", {0x4E00}, "?", 1},
      {"U+10000", {0xD800, 0xDC00}, "\x90\x30\x81\x30", 0},
      {"U+10FFFF", {0xDBFF, 0xDFFF}, "\xE3\x32\x9A\x35", 0},
      {"high surrogate then A", {0xD800, 0x41}, "?", 1},
      {"lone low surrogate", {0xDC00}, "?", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes8 r = from_ucs2(h, c.in);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.subs, c.subs);
  }
  Bytes8 r = from_utf8(h, "\U00010000\U0010FFFF\xED\xA0\x80\xF4\x90\x80\x80");
  EXPECT_EQ(r.out, "\x90\x30\x81\x30\xE3\x32\x9A\x35??");
  EXPECT_EQ(r.subs, 2u);

  // A four-byte form needs four bytes of room.
  const lqs_ucs2_t in[] = {0x0080};
  const lqs_ucs2_t *s = in;
  int sl = 1;
  char buf[3];
  char *d = buf;
  int dl = 3;
  EXPECT_EQ(lqs_from_ucs2_r(h, &s, &sl, &d, &dl), LQS_CONV_FULL);
  EXPECT_EQ(sl, 1);
  lqs_cs_free(h);
}

// ---- Pass-through ----

TEST_F(Converters, PassThroughHandles) {
  lqs_cs_t os = os_cs;
  EXPECT_EQ(to_ucs2(os, "\xE9").out, (u16{0x00E9}));
  Bytes8 r = from_ucs2(os, u16{0x20AC, 0xFF});
  EXPECT_EQ(r.out, "?\xFF");
  EXPECT_EQ(r.subs, 1u);
  EXPECT_EQ(to_utf8(os, "\xFF\xC0\x80").out, "\xFF\xC0\x80");  // copied unchecked
  EXPECT_EQ(from_utf8(os, "\xFF\x80").out, "\xFF\x80");

  lqs_cs_t internal = lqs_cs_new("INTERNAL37");
  ASSERT_NE(internal, nullptr);
  EXPECT_EQ(internal->kind, LQS_CS_PASS);
  EXPECT_STREQ(lqs_get_cs_name(internal), "");
  int size = -1;
  EXPECT_EQ(lqs_cs_table(internal, &size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(to_utf8(internal, "\x81").out, "\x81");
  lqs_cs_free(internal);

  // Status 1 when the destination fills before the source ends.
  const char *s = "abc";
  int sl = 3;
  char out[2];
  char *d = out;
  int dl = 2;
  EXPECT_EQ(lqs_to_utf8_r(os, &s, &sl, &d, &dl), LQS_CONV_FULL);
  EXPECT_EQ(sl, 1);
}

}  // namespace
