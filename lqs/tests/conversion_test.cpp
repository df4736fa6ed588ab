// The whole-string and allocating conversion calls: their counting and terminator rules, shift
// state resets, and the allocating sizes.
#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "lqs/lqs_codeset.h"
#include "lqs/tests/codeset_test_support.h"

using namespace lqs_test;

namespace {

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override { install_test_tables(); }
};

TEST_F(Conversion, SizeZeroWritesNothing) {
  char out[4] = {'x', 'x', 'x', 'x'};
  lqs_ucs2_t u[2] = {9, 9};
  const lqs_ucs2_t src16[] = {0x41, 0};
  EXPECT_EQ(lqs_to_utf8(utf8_cs, "abc", -1, out, 0), 0);
  EXPECT_EQ(lqs_from_utf8(utf8_cs, "abc", 3, out, 0), 0);
  EXPECT_EQ(lqs_to_ucs2(utf8_cs, "abc", -1, u, 0), 0);
  EXPECT_EQ(lqs_from_ucs2(utf8_cs, src16, -1, out, 0), 0);
  EXPECT_EQ(std::string(out, 4), "xxxx");
  EXPECT_EQ(u[0], 9);
}

TEST_F(Conversion, CountingAndTerminatorRules) {
  for (lqs_cs_t h : {utf8_cs, os_cs, lqs_cs_new("TSBCS"), lqs_cs_new("TGB18030")}) {
    SCOPED_TRACE(h->name);
    char out[16];
    memset(out, 'x', sizeof out);
    // -1 with size 1: only the terminator.
    EXPECT_EQ(lqs_to_utf8(h, "abc", -1, out, 1), 1);
    EXPECT_EQ(out[0], '\0');
    // 10 bytes with length 10 into 4: four bytes, no terminator.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(lqs_from_utf8(h, "0123456789", 10, out, 4), 4);
    EXPECT_EQ(std::string(out, 5), "0123x");
    // The same with -1: three bytes and the terminator.
    EXPECT_EQ(lqs_from_utf8(h, "0123456789", -1, out, 4), 4);
    EXPECT_EQ(std::string(out, 4), std::string("012\0", 4));
    lqs_ucs2_t u[4];
    EXPECT_EQ(lqs_to_ucs2(h, "ab", -1, u, 4), 3);
    EXPECT_EQ(u[2], 0);
    const lqs_ucs2_t s16[] = {'h', 'i', 0};
    EXPECT_EQ(lqs_from_ucs2(h, s16, -1, out, 8), 3);
    EXPECT_STREQ(out, "hi");
    if (h != utf8_cs && h != os_cs) lqs_cs_free(h);
  }
}

TEST_F(Conversion, CharacterCutAtTheEndIsLeftOut) {
  char out[8];
  memset(out, 'x', sizeof out);
  // The source ends after two bytes of a three-byte character.
  EXPECT_EQ(lqs_from_utf8(utf8_cs, "ab\xE3\x81", -1, out, sizeof out), 3);
  EXPECT_STREQ(out, "ab");
  lqs_cs_t dbcs = must_open("TDBCS");
  EXPECT_EQ(lqs_to_utf8(dbcs, "a\x81", 2, out, sizeof out), 1);
  // A full destination ends on a whole character.
  EXPECT_EQ(lqs_to_utf8(dbcs, "\x81\x40\x81\x41", 4, out, 5), 3);
  EXPECT_EQ(std::string(out, 3), "\u3000");
  lqs_cs_free(dbcs);
}

TEST_F(Conversion, PassThroughRules) {
  lqs_ucs2_t u[4];
  EXPECT_EQ(lqs_to_ucs2(os_cs, "\xE9", -1, u, 4), 2);
  EXPECT_EQ(u[0], 0x00E9);
  lqs_cs_take_subs(os_cs);
  const lqs_ucs2_t euro[] = {0x20AC, 0};
  char out[4];
  EXPECT_EQ(lqs_from_ucs2(os_cs, euro, -1, out, 4), 2);
  EXPECT_STREQ(out, "?");
  EXPECT_EQ(lqs_cs_take_subs(os_cs), 1);
  EXPECT_EQ(lqs_to_utf8(os_cs, "\xFF\xFE", 2, out, 4), 2);
  EXPECT_EQ(std::string(out, 2), "\xFF\xFE");
}

// Whole-string calls start from a reset state and the to-calls leave it reset.
TEST_F(Conversion, ShiftStatesAreResetAroundWholeStringCalls) {
  lqs_cs_t h = must_open("TEBDB");
  h->to_state = 1;
  lqs_ucs2_t u[4];
  EXPECT_EQ(lqs_to_ucs2(h, "\xC1\x0E", 2, u, 4), 1);  // C1 read outside a run
  EXPECT_EQ(u[0], 0x41);
  EXPECT_EQ(h->to_state, 0);
  h->from_state = 1;
  const lqs_ucs2_t a[] = {0x41, 0};
  char out[4];
  EXPECT_EQ(lqs_from_ucs2(h, a, -1, out, 4), 2);  // no shift-in before the C1
  EXPECT_STREQ(out, "\xC1");
  lqs_cs_free(h);
}

TEST_F(Conversion, AllocatingCalls) {
  int n = -1;
  char *p = lqs_tou_alloc(utf8_cs, "", 0, &n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(p[0], '\0');
  lqs_free(p);

  lqs_cs_t gb = must_open("TGB18030");
  p = lqs_tou_alloc(gb, "\x90\x30\x81\x30" "a", 5, &n);  // 3 x 5 + 1 bytes hold it
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, n), "\U00010000a");
  lqs_free(p);
  lqs_cs_t eb = must_open("TEBDB");
  p = lqs_fromu_alloc(eb, "a\u3042a\u3044", 8, &n);  // runs open and close within 2 x 8 + 1
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, n), "\x81\x0E\x44\x81\x0F\x81\x0E\x44\x82\x0F");
  lqs_free(p);

  // Lengths that are negative or whose buffer size would overflow give NULL and 0.
  n = 5;
  EXPECT_EQ(lqs_tou_alloc(utf8_cs, "abc", -1, &n), nullptr);
  EXPECT_EQ(n, 0);
  n = 5;
  EXPECT_EQ(lqs_tou_alloc(utf8_cs, "abc", INT_MAX / 2, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(lqs_fromu_alloc(utf8_cs, "abc", INT_MAX / 2 + 1, &n), nullptr);
  lqs_cs_free(gb);
  lqs_cs_free(eb);
}

}  // namespace
