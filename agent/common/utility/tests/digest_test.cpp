// Tests of the digest helpers and the built-in MD5 and base64.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "agent/common/utility/zyl_digest.h"

namespace {

// Checks the digest helpers against known MD5 results, written as hex, as a 64-bit key and as
// base64. hexOf chains digest and hex conversion, so the vector test covers both steps. The last
// test swaps the shared service table for a failing one, and the table stays in force until it is
// reset.
std::string hexOf(const std::string &text) {
  unsigned char digest[kMd5Size];
  EXPECT_EQ(zylPlainMd5(text.data(), static_cast<int32_t>(text.size()), digest), 0);
  char hex[kMd5HexSize];
  hash16to32(digest, hex);
  return hex;
}

TEST(DigestTest, PlainMd5KnownVectors) {
  EXPECT_EQ(hexOf(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hexOf("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hexOf("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(hexOf("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // MD5 pads with at least 9 bytes in 64-byte blocks: 56 bytes leave only 8 free, and 64 leave
  // none, so both spill into a second block.
  EXPECT_EQ(hexOf(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(hexOf(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(DigestTest, HexConversions) {
  unsigned char bytes[kMd5Size] = {};
  char hex[kMd5HexSize];
  hash16to32(bytes, hex);
  EXPECT_STREQ(hex, std::string(32, '0').c_str());
  bytes[0] = 0xAB;
  hash16to32(bytes, hex);
  EXPECT_STREQ(hex, ("ab" + std::string(30, '0')).c_str());

  unsigned char back[kMd5Size];
  // Upper and lower case digits may be mixed.
  EXPECT_EQ(hash32to16("900150983CD24FB0d6963f7d28e17f72", back), 0);
  EXPECT_EQ(back[0], 0x90);
  EXPECT_EQ(back[15], 0x72);
  EXPECT_EQ(hash32to16("900150983cd24fb0d6963f7d28e17f7", back), 1);    // 31 digits
  EXPECT_EQ(hash32to16("900150983cd24fb0d6963f7d28e17f72 ", back), 1);  // something follows
  EXPECT_EQ(hash32to16("9g0150983cd24fb0d6963f7d28e17f72", back), 1);
}

TEST(DigestTest, KeyAndBase64OfATextDigest) {
  uint64_t key = 0;
  ASSERT_EQ(zyl_hashMD5("abc", &key), 0);
  // 90 01 50 98 3c d2 4f b0 read little-endian, bit 63 cleared.
  EXPECT_EQ(key, 0xb04fd23c98500190ULL & 0x7fffffffffffffffULL);

  char out[kMd5Base64Size + 4];
  memset(out, '#', sizeof out);
  int32_t length = 0;
  ASSERT_EQ(calculateHash("abc", &length, out), 0);
  // 16 bytes make six groups of four characters, the last padded with "==".
  EXPECT_EQ(length, 24);
  EXPECT_EQ(std::string(out, 24), "kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_EQ(out[24], '#');  // no terminator
}

TEST(DigestTest, Base64CapacityAndTerminator) {
  char out[8];
  int32_t length = 0;
  memset(out, '#', sizeof out);
  // Two bytes need four characters, so capacity 3 is refused, yet length still reports the 4
  // needed.
  EXPECT_EQ(zylPlainBase64("ab", 2, 3, out, &length), 2);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(zylPlainBase64("ab", 2, 4, out, &length), 0);
  EXPECT_EQ(std::string(out, 5), "YWI=#");
  // Capacity 5 leaves room for a terminator after the four characters; the length pointer may be
  // null.
  EXPECT_EQ(zylPlainBase64("abc", 3, 5, out, nullptr), 0);
  EXPECT_STREQ(out, "YWJj");
}

int failingMd5(const void *, int32_t, unsigned char *) { return -1; }

TEST(DigestTest, InstalledServicesAreUsedAndFailuresReported) {
  DigestServices failing = {failingMd5, zylPlainBase64};
  setDigestServices(&failing);
  uint64_t key = 5;
  EXPECT_EQ(zyl_hashMD5("abc", &key), 1);
  // A failed hash leaves the caller's key as it was.
  EXPECT_EQ(key, 5u);
  char out[24];
  int32_t length = 0;
  EXPECT_EQ(calculateHash("abc", &length, out), 1);
  // Without this reset, tests that run later would still get the failing MD5.
  setDigestServices(nullptr);
  EXPECT_EQ(zyl_hashMD5("abc", &key), 0);
}

}  // namespace
