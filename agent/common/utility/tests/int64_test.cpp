// Tests of the 64-bit decimal text conversions.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <limits>
#include <string>

#include "agent/common/utility/zyl_int64.h"

namespace {

// Checks the conversion between 64-bit integers and decimal text in both directions. A table fixes
// what the reader accepts, and the writer is compared with printf and its output read back, so
// each direction confirms the other. Since aToZylInt64 answers 0 for malformed text,
// stringToZylInt64 adds a result code that tells it from a real zero.
TEST(Int64Text, Reading) {
  struct Case {
    const char *text;
    zyl_int64 value;
  } cases[] = {
      {" 42 ", 42},  {"-42", -42},     {"+42", 42}, {"\t\n7\r\v\f", 7},  {"0", 0},
      {"4 2", 0},    {"42x", 0},       {"", 0},     {"-", 0},            {"+ 1", 0},
      {"0x10", 0},   {"   ", 0},       {"--1", 0},  {"-0", 0},           {"007", 7},
      {"9223372036854775807", std::numeric_limits<zyl_int64>::max()},
      {"-9223372036854775808", std::numeric_limits<zyl_int64>::min()},
      {"18446744073709551617", 1},  // wraps modulo 2^64
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // Malformed text gives 0 as a whole, not the digits before the fault: "42x" is 0, not 42.
    EXPECT_EQ(aToZylInt64(c.text), c.value);
  }
  EXPECT_EQ(aToZylInt64(nullptr), 0);
}

TEST(Int64Text, WritingMatchesPrintf) {
  // The minimum is included because its positive counterpart does not fit in the signed type.
  zyl_int64 values[] = {0, -1, 1, 10, -10, 1234567890123LL, std::numeric_limits<zyl_int64>::max(),
                        std::numeric_limits<zyl_int64>::min()};
  for (zyl_int64 value : values) {
    char buffer[kZylInt64TextSize];
    char expected[32];
    snprintf(expected, sizeof expected, "%lld", static_cast<long long>(value));
    char *end = zylInt64toA(buffer, value);
    EXPECT_STREQ(buffer, expected);
    // The returned pointer is at the terminator, so a caller can append there.
    EXPECT_EQ(end, buffer + strlen(expected));
    EXPECT_EQ(zylInt64ToString(buffer, value), 1);
    EXPECT_STREQ(buffer, expected);
    EXPECT_EQ(aToZylInt64(buffer), value);
  }
  char buffer[kZylInt64TextSize];
  char *end = zylUInt64toA(buffer, std::numeric_limits<uint64_t>::max());
  EXPECT_STREQ(buffer, "18446744073709551615");
  // Twenty characters is also the length of the signed minimum with its sign.
  EXPECT_EQ(end - buffer, 20);
  zylUInt64toA(buffer, 0);
  EXPECT_STREQ(buffer, "0");
}

TEST(Int64Text, NormalizeClearsOnlyBit63) {
  uint64_t all = ~uint64_t{0};
  normalizeUInt64(&all);
  EXPECT_EQ(all, 0x7fffffffffffffffULL);
  uint64_t clear = 0x1234;
  normalizeUInt64(&clear);
  EXPECT_EQ(clear, 0x1234u);
}

TEST(Int64Text, StringToInt64TellsZeroFromMalformed) {
  zyl_int64 value = 99;
  EXPECT_EQ(stringToZylInt64("0", &value), 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(stringToZylInt64("-12", &value), 1);
  EXPECT_EQ(value, -12);
  value = 99;
  EXPECT_EQ(stringToZylInt64("", &value), -1);
  // Failure overwrites the 99 with 0, so only the result code tells it from a parsed zero.
  EXPECT_EQ(value, 0);
  value = 99;
  EXPECT_EQ(stringToZylInt64("abc", &value), -1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(stringToZylInt64(" 0", &value), -1);  // a 0 only counts when the text begins with '0'
}

}  // namespace
