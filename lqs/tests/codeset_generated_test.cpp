// The converters on the generated tables of real code sets: conversions in pieces against one
// call, GB18030 boundaries and the shift state of a stateful EBCDIC code set.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lqs/lqs_codeset.h"
#include "lqs/tests/codeset_test_support.h"

using namespace lqs_test;

namespace {

class RealTables : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lqs_set_dir(QOR_CODESET_DIR), 0); }
};

std::string utf8_of(uint32_t cp) {
  std::string s(8, '\0');
  const lqs_ucs2_t pair[2] = {static_cast<lqs_ucs2_t>(cp < 0x10000 ? cp : 0xD800 | ((cp - 0x10000) >> 10)),
                              static_cast<lqs_ucs2_t>(0xDC00 | (cp & 0x3FF))};
  const int n = lqs_from_ucs2(utf8_cs, pair, cp < 0x10000 ? 1 : 2, &s[0], 8);
  s.resize(n);
  return s;
}

// Random text of ASCII, Latin, Greek, kana, CJK, full-width, private-use and supplementary
// characters, most of which a given code set lacks.
std::string random_utf8(std::mt19937 &rng) {
  static const uint32_t ranges[][2] = {{0x20, 0x7E},     {0xA0, 0xFF},     {0x391, 0x3C9},
                                       {0x3040, 0x30FF}, {0x4E00, 0x9FA5}, {0xFF01, 0xFF9F},
                                       {0xE000, 0xE0FF}, {0x20AC, 0x20AC}, {0x1F600, 0x1F64F},
                                       {0xFFFE, 0xFFFF}, {0x0A, 0x0E}};
  std::string s;
  const int n = 1 + static_cast<int>(rng() % 60);
  for (int i = 0; i < n; ++i) {
    const auto &r = ranges[rng() % (sizeof ranges / sizeof ranges[0])];
    s += utf8_of(r[0] + rng() % (r[1] - r[0] + 1));
  }
  return s;
}

TEST_F(RealTables, PiecesMatchOneCallOnRealTables) {
  for (const char *name : {"CP1252", "IBM037", "SHIFTJIS", "EUCJP", "IBM930", "GB18030"}) {
    SCOPED_TRACE(name);
    lqs_cs_t h = lqs_cs_new(name);
    ASSERT_NE(h, nullptr);
    std::mt19937 rng(777);
    auto next = [&rng] { return static_cast<unsigned>(rng()); };
    for (int round = 0; round < 100 && !HasFailure(); ++round) {
      const std::string text = random_utf8(rng);
      expect_same_in_pieces<char, char>(h, lqs_from_utf8_r, text, true, next);
      // Back again, with a stray byte mixed in.
      h->from_state = 0;
      std::string bytes = from_utf8(h, text).out;
      expect_same_in_pieces<char, char>(h, lqs_to_utf8_r, bytes, false, next);
      bytes.insert(rng() % (bytes.size() + 1), 1, static_cast<char>(rng()));
      expect_same_in_pieces<char, lqs_ucs2_t>(h, lqs_to_ucs2_r, bytes, false, next);
    }
    lqs_cs_free(h);
  }
}

TEST_F(RealTables, Gb18030Boundaries) {
  lqs_cs_t h = lqs_cs_new("GB18030");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->kind, LQS_CS_GB18030);
  struct Case {
    u16 ucs;
    std::string gb;
  } round_trips[] = {
      {{0x0080}, "\x81\x30\x81\x30"},          // first four-byte key, 24067
      {{0x4E02}, "\x81\x40"},                  // first two-byte key, 1
      {{0xFFFE}, "\x84\x31\xA4\x38"},          // last but one BMP four-byte form
      {{0xD800, 0xDC00}, "\x90\x30\x81\x30"},  // U+10000
      {{0xDBFF, 0xDFFF}, "\xE3\x32\x9A\x35"},  // U+10FFFF
      {{0x20AC}, "\xA2\xE3"},
  };
  for (const Case &c : round_trips) {
    SCOPED_TRACE(c.gb);
    EXPECT_EQ(from_ucs2(h, c.ucs).out, c.gb);
    EXPECT_EQ(to_ucs2(h, c.gb).out, c.ucs);
  }
  // U+FFFF is written, but reads back as '?' (a table value of 0xFFFF means "none").
  EXPECT_EQ(from_ucs2(h, u16{0xFFFF}).out, "\x84\x31\xA4\x39");
  Units16 r = to_ucs2(h, "\x84\x31\xA4\x39");
  EXPECT_EQ(r.out, u16{'?'});
  EXPECT_EQ(r.subs, 1u);
  // Keys between the BMP forms and U+10000, and above U+10FFFF.
  for (const char *gb : {"\x84\x31\xA5\x30", "\x8F\x39\xFE\x39", "\xE3\x32\x9A\x36", "\xFE\x39\xFE\x39"}) {
    r = to_ucs2(h, gb);
    EXPECT_EQ(r.out, u16{'?'}) << gb;
    EXPECT_EQ(r.subs, 1u);
  }
  // Surrogates never reach the table: encoded ones from UTF-8 and lone ones from UCS-2 are '?'.
  Bytes8 b = from_utf8(h, "\xED\xA0\x80\xED\xBF\xBF");
  EXPECT_EQ(b.out, "??");
  b = from_ucs2(h, u16{0xDC00, 0xD800, 0x41});
  EXPECT_EQ(b.out, "??");
  lqs_cs_free(h);
}

// A lead byte before a byte that cannot trail it is one '?' of its own in every table-driven
// multibyte family; the byte after it is kept.
TEST_F(RealTables, BrokenLeadKeepsTheNextByte) {
  const struct {
    const char *table;
    std::string in;
    std::string out;
  } cases[] = {
      {"SHIFTJIS", "a\x82\x22" "b\n", "a?\"b\n"},
      {"EUCJP", "\xA4\x0A\xA4\xA2", "?\n\u3042"},
      {"IBM930", "\x0E\x44\x0F\xC1", "?A"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.table);
    lqs_cs_t h = lqs_cs_new(c.table);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(to_utf8(h, c.in).out, c.out);
    lqs_cs_free(h);
  }
}

TEST_F(RealTables, StatefulEbcdicAcrossCalls) {
  lqs_cs_t h = lqs_cs_new("IBM930");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->kind, LQS_CS_EBCDIC_DBCS);
  // Hiragana A, then an invariant letter: one run, closed before the letter.
  const std::string whole = from_utf8(h, "\u3042\u3044A").out;
  ASSERT_EQ(whole.size(), 7u);
  EXPECT_EQ(whole[0], '\x0E');
  EXPECT_EQ(whole[5], '\x0F');
  EXPECT_EQ(whole[6], '\xC1');
  // Character by character, the run stays open between calls; the flush closes it.
  std::string pieces;
  for (const char *c : {"\u3042", "\u3044"}) pieces += from_utf8(h, c, false).out;
  EXPECT_EQ(h->from_state, 1);
  pieces += from_utf8(h, "", true).out;
  EXPECT_EQ(pieces, whole.substr(0, 6));
  // Reading a character at a time keeps the to-state between calls.
  u16 read;
  for (size_t at : {0, 1, 3, 5, 6}) read += to_ucs2(h, whole.substr(at, at == 1 || at == 3 ? 2 : 1)).out;
  EXPECT_EQ(read, (u16{0x3042, 0x3044, 0x41}));
  EXPECT_EQ(h->to_state, 0);
  lqs_cs_free(h);
}

}  // namespace
