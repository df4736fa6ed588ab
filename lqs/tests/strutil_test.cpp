// Whole-string conversions into slots, between code sets, and the substitution count.
#include <gtest/gtest.h>

#include <string.h>

#include "lqs/lqs_util.h"
#include "lqs/tests/string_test_support.h"

namespace {

// Checks conversions between UTF-8 and code sets, and between two code sets, against literal bytes
// and the encodings of iconv. A conversion writes into the buffer its slot points to; with a null
// slot, or a slot holding null, it returns a new buffer that the test must release with lqs_free.
// Characters replaced on the way are counted until lqs_check_subs reads the count.
TEST(StringConversions, SlotsAndFreshBuffers) {
  LQS_TEST_TABLE(latin1, "ISO88591");
  LQS_TEST_TABLE(ebcdic, "IBM037");
  char slotBuffer[16];
  char *slot = slotBuffer;
  EXPECT_EQ(lqs_u2s(latin1, "\xC3\xA9t\xC3\xA9", &slot), slotBuffer);
  EXPECT_STREQ(slotBuffer, "\xE9t\xE9");
  EXPECT_EQ(lqs_u2s(ebcdic, "\xC3\xA9t\xC3\xA9", &slot), slotBuffer);
  EXPECT_STREQ(slotBuffer, "\x51\xA3\x51");

  // A slot holding null receives the address of the new buffer, so fresh and stored are one
  // buffer, freed once.
  char *stored = nullptr;
  char *fresh = lqs_s2u(latin1, "\xE9", &stored);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh, stored);
  EXPECT_STREQ(fresh, "\xC3\xA9");
  lqs_free(fresh);

  char *empty = lqs_s2u(latin1, nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  lqs_free(empty);
  empty = lqs_u2s(nullptr, nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  lqs_free(empty);

  char *converted = lqs_strconv(latin1, ebcdic, "caf\xE9", nullptr);
  ASSERT_NE(converted, nullptr);
  EXPECT_STREQ(converted, "\x83\x81\x86\x51");
  lqs_free(converted);
  converted = lqs_strconv(ebcdic, latin1, nullptr, nullptr);
  ASSERT_NE(converted, nullptr);
  EXPECT_STREQ(converted, "");
  lqs_free(converted);
}

TEST(StringConversions, WorstCaseSlotSizesHold) {
  LQS_TEST_TABLE(ibm930, "IBM930");
  // Single- and double-byte characters in turn: every character opens or closes a run.
  const std::string utf8 = "A\xE3\x81\x82" "B\xE3\x81\x84" "C";
  char *out = lqs_u2s(ibm930, utf8.c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), lqs::test::iconvFromUtf8("IBM930", utf8));
  char *back = lqs_s2u(ibm930, out, nullptr);
  EXPECT_EQ(std::string(back), utf8);
  lqs_free(back);
  lqs_free(out);
}

TEST(SubstitutionCount, IsReadOnceAndCleared) {
  LQS_TEST_TABLE(latin1, "ISO88591");
  char *out = lqs_u2s(latin1, "\xE2\x82\xACx\xE2\x82\xAC", nullptr);
  EXPECT_STREQ(out, "?x?");
  lqs_free(out);
  EXPECT_EQ(lqs_check_subs(latin1), 2);
  // The first reading returned both replaced euro signs and cleared the count, so this one finds
  // 0.
  EXPECT_EQ(lqs_check_subs(latin1), 0);
  lqs_set_def_cs(latin1);
  out = lqs_u2s(nullptr, "\xE2\x82\xAC", nullptr);
  lqs_free(out);
  EXPECT_EQ(lqs_check_subs(nullptr), 1);
  // Resets the default before latin1Owner frees the handle on leaving the test.
  lqs_set_def_cs(nullptr);
}

}  // namespace
