// Restartable conversions in pieces: for every kind, random split points of the source and 1 to
// 3 units of room per call give the same output, status and substitution count as one call.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lqs/lqs_codeset.h"
#include "lqs/tests/codeset_test_support.h"

using namespace lqs_test;

namespace {

// Random text from pieces that matter to the family: valid characters, undefined and malformed
// sequences, leads and shift bytes.
template <class U>
std::basic_string<U> random_text(const std::vector<std::basic_string<U>> &alphabet,
                                 std::mt19937 &rng) {
  std::basic_string<U> s;
  // The length counts pieces, 1 to 40, so a text is never empty but may hold more units than
  // pieces.
  const size_t n = 1 + rng() % 40;
  // Pieces are joined blindly, so neighbours can form sequences that neither holds alone: "\xC3"
  // followed by "\x80" reads as the valid U+00C0, while "\xC3" followed by "a" stays malformed.
  for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
  return s;
}

// The pieces are in the code set's own bytes and feed only the two to-directions; the
// from-directions draw from the Unicode lists shared by every kind.
struct KindCase {
  const char *name;  // handle name
  std::vector<std::string> code_set_pieces;
};

std::vector<std::string> unicode_pieces() {
  return {"a", "Z", "\u00E9", "\u00A2", "\u20AC", "\u3042", "\u3044", "\u3000", "\u4E02",
          "\uFF61", "\u00A0", "\u00A5", "\u0080", "\uFFFF", "\uFFFE", "\U00010000",
          "\U0010FFFF", "\U0001F600", "\x80", "\xC3", "\xE3\x81", "\xF0\x9F\x98", "\xFF",
          "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x0E", "\x0F", "\n", "?"};
}

// Lone halves stand beside whole pairs, and D800 drawn just before DC00 becomes a valid pair. The
// last entry is a string of one zero unit, not an empty string.
std::vector<u16> ucs2_pieces() {
  return {{0x41},   {0xE9},   {0xA2},   {0x20AC}, {0x3042}, {0x3044}, {0x3000}, {0x4E02},
          {0xFF61}, {0xA0},   {0xA5},   {0x80},   {0xFFFF}, {0xFFFD}, {0xD800}, {0xDC00},
          {0xD83D, 0xDE00},   {0xDBFF, 0xDFFF},   {0x0E},   {0x0F},   {0x0A},   {0}};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KindCase.
void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

class Restartable : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override { install_test_tables(); }
};

TEST_P(Restartable, PiecesMatchOneCall) {
  const KindCase &c = GetParam();
  lqs_cs_t h = lqs_cs_new(c.name);
  ASSERT_NE(h, nullptr);
  std::mt19937 rng(12345);
  // Texts and split points draw from one generator, so a failing round can't be replayed alone:
  // the rounds before it must run too.
  auto next = [&rng] { return static_cast<unsigned>(rng()); };
  const auto uni = unicode_pieces();
  const auto u16s = ucs2_pieces();
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const std::string cs_text = random_text(c.code_set_pieces, rng);
    const std::string utf8_text = random_text(uni, rng);
    const u16 ucs2_text = random_text(u16s, rng);
    expect_same_in_pieces<char, char>(h, lqs_to_utf8_r, cs_text, false, next);
    expect_same_in_pieces<char, lqs_ucs2_t>(h, lqs_to_ucs2_r, cs_text, false, next);
    expect_same_in_pieces<char, char>(h, lqs_from_utf8_r, utf8_text, true, next);
    expect_same_in_pieces<lqs_ucs2_t, char>(h, lqs_from_ucs2_r, ucs2_text, true, next);
    // Leaves the loop rather than the test, so the handle is still freed.
    if (HasFailure()) break;
  }
  lqs_cs_free(h);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, Restartable,
    ::testing::Values(
        KindCase{"TSBCS", {"a", "\x80", "\xE9", "\x81", "\xFF", "\x7F"}},
        KindCase{"TDBCS", {"a", "\x81\x40", "\x82\xA0", "\x81", "\xA1", "\x90", "\x81\x50"}},
        KindCase{"TMBCS", {"a", "\x8E\xA1", "\xA4\xA2", "\x8F\xB0\xA1", "\x8F", "\xA0", "\xFF",
                           "\xA4\x30"}},
        KindCase{"TEBDB", {"\xC1", "\x0E", "\x0F", "\x44\x81", "\x44", "\x4A", "\x15", "\x25",
                           "\xFF", "\x40\x40"}},
        KindCase{"UTF-8", {"a", "\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80", "\x80", "\xC3",
                           "\xE3\x81", "\xFF", "\xC0\x80", "\xED\xA0\x80"}},
        KindCase{"TEBSB", {"\xC1", "\x4A", "\x9F", "\xB0", "\x15", "\x6F"}},
        KindCase{"TGB18030", {"a", "\x81\x40", "\x81\x30\x81\x30", "\x90\x30\x81\x30",
                              "\xE3\x32\x9A\x35", "\x80", "\x81", "\x81\x30", "\x81\x20",
                              "\x84\x31\xA4\x39", "\x30"}},
        KindCase{"INTERNAL37", {"a", "\x80", "\xFF", "\xC3\xA9"}}),
    [](const ::testing::TestParamInfo<KindCase> &info) {
      // GoogleTest allows no hyphen in a parameter name, so "UTF-8" becomes "UTF_8". Names must
      // remain distinct after this replacement.
      std::string n = info.param.name;
      for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
