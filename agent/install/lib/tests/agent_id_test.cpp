// Tests of the agent id: its bit layout from node, host and time, the host bytes, the fallbacks,
// and the expansion of a configured id.
#include "agent/install/lib/agent_id.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>

#include <string>

#include "agent/common/utility/unix/testing/forwarding.h"

namespace qi = qor::install;

namespace {

// The fake sources answer from these settings. SetUp restores all of them but g_now, so a test
// whose result depends on the stamp sets g_now itself.
std::string g_host;
bool g_hostFails = false;
int g_family = AF_INET;
const char *g_address = "10.1.2.3";
bool g_lookupFails = false;
struct timeval g_now = {0, 0};

// resolve hands out pointers to these two, so they must outlive the call. Each lookup overwrites
// the result of the one before, and freeResolved has nothing to release.
sockaddr_storage g_storage;
addrinfo g_info;

// The host name, its lookup and the time of day the id is made from.
struct FakeSources : qor::sys::Forwarding {
  int hostName(char *buffer, size_t size) override;
  int resolve(const char *, const char *, const addrinfo *, addrinfo **result) override;
  void freeResolved(addrinfo *) override {}
  int64_t wallNanos() override {
    // The cast comes before the multiplication so that the product is made in 64 bits: 1700000000
    // s and 123456 us give 1700000000123456000.
    return static_cast<int64_t>(g_now.tv_sec) * 1000000000 + g_now.tv_usec * 1000;
  }
};

int FakeSources::hostName(char *buffer, size_t size) {
  if (g_hostFails) return -1;
  snprintf(buffer, size, "%s", g_host.c_str());
  return 0;
}

int FakeSources::resolve(const char *, const char *, const addrinfo *, addrinfo **result) {
  if (g_lookupFails) return EAI_NONAME;
  memset(&g_storage, 0, sizeof g_storage);
  // Zeroing also leaves ai_next null, so the result is a list of exactly one address.
  memset(&g_info, 0, sizeof g_info);
  g_info.ai_family = g_family;
  g_info.ai_socktype = SOCK_STREAM;
  g_info.ai_addr = reinterpret_cast<sockaddr *>(&g_storage);
  if (g_family == AF_INET) {
    auto *in = reinterpret_cast<sockaddr_in *>(&g_storage);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, g_address, &in->sin_addr);
    g_info.ai_addrlen = sizeof(sockaddr_in);
  } else {
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&g_storage);
    in6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, g_address, &in6->sin6_addr);
    g_info.ai_addrlen = sizeof(sockaddr_in6);
  }
  *result = &g_info;
  return 0;
}

class AgentIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_host = "ab";
    g_hostFails = g_lookupFails = false;
    g_family = AF_INET;
    g_address = "10.1.2.3";
  }
  // Declared before useSources_, which is built from it and, as members are destroyed in reverse
  // order, goes first.
  FakeSources sources_;
  qor::sys::ScopedSystem useSources_{sources_};
};

// Both ends are included: bits(0x186A0, 8, 15) is 0x86. The whole range 0 to 63 must not be asked
// for, since it would shift by 64.
uint64_t bits(uint64_t value, int low, int high) {
  return (value >> low) & ((uint64_t{1} << (high - low + 1)) - 1);
}

// The host name "ab" has fewer than four characters, so its host bytes are zero and the node bytes
// and the stamp appear unmixed.
TEST_F(AgentIdTest, BitLayoutOfNodeAndTimeWithAShortHostName) {
  // The second time is under a millisecond and gives stamp 0. The third is 4294967296 ms, exactly
  // 2^32, which wraps to 0 as well.
  for (struct timeval now : {timeval{1700000000, 123456}, timeval{0, 999}, timeval{4294967, 296000}}) {
    g_now = now;
    uint64_t stamp = (static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000) & 0xFFFFFFFF;
    SCOPED_TRACE(stamp);
    uint64_t id = static_cast<uint64_t>(createID(1));
    EXPECT_EQ(bits(id, 0, 7), 10u);
    EXPECT_EQ(bits(id, 8, 15), 1u);
    EXPECT_EQ(bits(id, 16, 23), 2u);
    EXPECT_EQ(bits(id, 24, 31), 3u);
    // Only the low 30 bits of the 32-bit stamp have room between the node bytes and the two fixed
    // top bits.
    EXPECT_EQ(bits(id, 32, 61), stamp & 0x3FFFFFFF);
    EXPECT_EQ(bits(id, 62, 62), 1u);
    EXPECT_EQ(bits(id, 63, 63), 0u);
    EXPECT_GT(static_cast<int64_t>(id), 0);
  }
}

TEST_F(AgentIdTest, HostBytesAreSumsOfEveryFourthByte) {
  unsigned char host[4];
  qi::hostBytesOfName("abcdefgh", host);
  const unsigned char expected[4] = {static_cast<unsigned char>('a' + 'e'),
                                     static_cast<unsigned char>('b' + 'f'),
                                     static_cast<unsigned char>('c' + 'g'),
                                     static_cast<unsigned char>('d' + 'h')};
  EXPECT_EQ(memcmp(host, expected, 4), 0);
  // The ninth character starts an incomplete group of four and adds nothing, so the sums stay
  // those of "abcdefgh".
  qi::hostBytesOfName("abcdefghi", host);
  EXPECT_EQ(memcmp(host, expected, 4), 0);
  qi::hostBytesOfName(std::string(8, '\xff').c_str(), host);
  EXPECT_EQ(host[0], 0xFE);  // modulo 256
  qi::hostBytesOfName("abc", host);
  EXPECT_EQ(host[0] | host[1] | host[2] | host[3], 0);

  // In the id: host bytes 0 and 1 over node bytes 2 and 3, bytes 2 and 3 over the stamp's low bits.
  g_host = "abcdefgh";
  g_now = {100, 0};  // stamp 100000 = 0x186A0
  uint64_t id = static_cast<uint64_t>(createID(0));
  EXPECT_EQ(bits(id, 16, 23), 2u ^ expected[0]);
  EXPECT_EQ(bits(id, 24, 31), 3u ^ expected[1]);
  EXPECT_EQ(bits(id, 32, 39), 0xA0u ^ expected[2]);
  EXPECT_EQ(bits(id, 40, 47), 0x86u ^ expected[3]);
  // What is left of the stamp above its two low bytes, 0x186A0 >> 16 = 1, is not mixed with any
  // host byte.
  EXPECT_EQ(bits(id, 48, 61), 0x1u);
}

TEST_F(AgentIdTest, IPv6NodeBytesAndRandomFallbacks) {
  g_family = AF_INET6;
  g_address = "102:304:506:708:90a:b0c:d0e:f10";
  unsigned char node[4];
  getNodeID(node);
  // The sixteen address bytes, here 1 to 16, are folded into four sums, each taking every fourth
  // byte.
  EXPECT_EQ(node[0], 1 + 5 + 9 + 13);
  EXPECT_EQ(node[3], 4 + 8 + 12 + 16);
  g_lookupFails = true;
  // The first round fails only the address lookup, the other two the host name as well. The
  // fallback bytes are random, so just the fixed top bits can be checked.
  for (int i = 0; i < 3; ++i) {
    g_hostFails = i > 0;
    uint64_t id = static_cast<uint64_t>(createID(1));
    EXPECT_EQ(bits(id, 62, 63), 1u);
  }
  EXPECT_EQ(createID(2), 0);
}

TEST_F(AgentIdTest, ConfiguredIdExpansion) {
  struct Case {
    const char *text;
    size_t size;
    int result;
    const char *expected;  // nullptr: a new id of 19 digits
  } cases[] = {
      {"12%%34", 64, 1, "12%34"},   {"%AGENT", 64, 0, ""},     {"%agent_id", 64, 0, ""},
      {"<AGENT_ID>", 64, 0, ""},    {"a<b", 64, 1, "a<b"},     {"", 64, 1, ""},
      {"%AGENT_ID", 10, 0, ""},     {"abc", 3, 0, ""},         {"abc", 0, 0, nullptr},
      {"%AGENT_ID", 64, 1, nullptr}, {"x%", 64, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.size));
    char destination[64];
    memset(destination, 'z', sizeof destination);
    EXPECT_EQ(decodeAgentID(c.text, destination, c.size, 1), c.result);
    // With size 0 nothing may be written, so there is no text to look at.
    if (c.size == 0) continue;
    if (c.expected != nullptr) {
      if (c.result == 1) {
        EXPECT_STREQ(destination, c.expected);
      }
    } else {
      // Bit 62 is set and bit 63 clear, so an id lies between 4611686018427387904 and
      // 9223372036854775807, which always takes 19 digits.
      EXPECT_EQ(strlen(destination), 19u);
      EXPECT_GT(atoll(destination), 0);
    }
  }
  char destination[8];
  // At security level 2 the id is 0, so "0" fits into 8 bytes, while level 1 was refused with 10
  // bytes above.
  EXPECT_EQ(decodeAgentID("%AGENT_ID", destination, sizeof destination, 2), 1);
  EXPECT_STREQ(destination, "0");
}

}  // namespace
