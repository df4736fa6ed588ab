// Tests of the lqs printf family: glibc snprintf as the oracle where the rules agree, the own
// answers where they differ, failures, streams, bounded buffers, grouping in built locales.
#include "lqs/lqs_printf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lqs/tests/string_test_support.h"
#include "testing/test_root.h"

namespace {

// Runs the same format through lqs_snprintf and glibc snprintf.
#define EXPECT_LIKE_GLIBC(...)                                              \
  do {                                                                      \
    char mine[512], theirs[512];                                            \
    int a = lqs_snprintf(nullptr, nullptr, mine, sizeof mine, __VA_ARGS__); \
    int b = std::snprintf(theirs, sizeof theirs, __VA_ARGS__);              \
    SCOPED_TRACE(#__VA_ARGS__);                                             \
    EXPECT_STREQ(mine, theirs);                                             \
    EXPECT_EQ(a, b);                                                        \
  } while (0)

template <typename... A>
std::string fmt(const char *format, A... args) {
  char buf[1024];
  int n = lqs_snprintf(nullptr, nullptr, buf, sizeof buf, format, args...);
  return n < 0 ? "<-1>" : std::string(buf);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

TEST(LqsPrintf, AgreesWithGlibc) {
  EXPECT_LIKE_GLIBC("%2$s %1$s", "a", "b");
  EXPECT_LIKE_GLIBC("%3$d-%1$s-%2$c-%1$s", "x", 'y', 42);
  EXPECT_LIKE_GLIBC("%1$*2$d|%1$-*2$d|", 17, 6);
  EXPECT_LIKE_GLIBC("%1$.*2$f", 3.14159, 3);
  EXPECT_LIKE_GLIBC("%*d|%-*d|%.*s", 5, 42, 4, 7, 2, "abcdef");
  EXPECT_LIKE_GLIBC("[%d %i %5d %-5d %05d %+d % d %.3d %8.3d %-8.3d]", 1, -2, 3, 4, -5, 6, 7, 8, -9, 10);
  EXPECT_LIKE_GLIBC("[%u %o %x %X %#o %#x %#X %08x %-#8x %.4o]", 4000000000u, 8, 255, 255, 8, 255, 255, 255, 255, 8);
  EXPECT_LIKE_GLIBC("[%ld %lu %lx %li]", LONG_MAX, ULONG_MAX, LONG_MIN, LONG_MIN);
  EXPECT_LIKE_GLIBC("[%lld %llu %llx %Ld]", LLONG_MIN, ULLONG_MAX, 0x1234567890abcdefLL, LLONG_MAX);
  EXPECT_LIKE_GLIBC("[%d %d %u]", INT_MIN, INT_MAX, UINT_MAX);
  EXPECT_LIKE_GLIBC("[%c|%3c|%-3c]", 'a', 'b', 'c');
  EXPECT_LIKE_GLIBC("[%s|%10s|%-10s|%.2s|%10.2s|%s]", "abc", "abc", "abc", "abc", "abc", "");
  EXPECT_LIKE_GLIBC("[%e %E %.2e %f %.3f %10.2f %-10.2f %+f %g %G %#g %.3g]", 1234.5678, 0.000123, -9.99e10,
                    3.25, -1.0 / 3, 2.75, 2.75, 1.5, 1e-5, 1e20, 1.0, 1234567.0);
  EXPECT_LIKE_GLIBC("[%Le %Lf %Lg]", 1.25L, 100.75L, 1e-300L);
  EXPECT_LIKE_GLIBC("%5$s%4$s%3$s%2$s%1$s", "1", "2", "3", "4", "5");
  EXPECT_LIKE_GLIBC("no conversions at all");
  EXPECT_LIKE_GLIBC("%%|%s%%", "x");
  EXPECT_LIKE_GLIBC("%.0d|%.0u|%.0x", 0, 0, 0);
  EXPECT_LIKE_GLIBC("%1$s %1$s", "twice");
}

#pragma GCC diagnostic pop

// Where the rules differ from C, or are this library's own.
TEST(LqsPrintf, OwnAnswers) {
  EXPECT_EQ(fmt("%1$s %s", "first", "second"), "first first");  // one argument numbering
  EXPECT_EQ(fmt("[%5.0d]", 0), "[]");                              // not even padding
  EXPECT_EQ(fmt("%.0d", 1), "1");
  EXPECT_EQ(fmt("%hd", 70000), "70000");  // not narrowed
  EXPECT_EQ(fmt("%#x|%#o|%#.0o|", 0, 8, 0), "0|010||");
  EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0xabcdef)), "ABCDEF");
  EXPECT_EQ(fmt("%#p", reinterpret_cast<void *>(0xabc)), "0XABC");
  EXPECT_EQ(fmt("%5%"), "    %");
  EXPECT_EQ(fmt("%-3%|"), "%  |");
  EXPECT_EQ(fmt("%y %d", 5), "%y 5");        // invalid, uses no argument
  EXPECT_EQ(fmt("%*5d %d", 7), "%*5d 7");
  EXPECT_EQ(fmt("%hhd|%d", 3), "%hhd|3");
  EXPECT_EQ(fmt("%0$d|%d", 3), "%0$d|3");
  EXPECT_EQ(fmt("100%"), "100%");
  EXPECT_EQ(fmt("abc%5.2"), "abc%5.2");
  EXPECT_EQ(fmt("%*d|", -5, 1), "1|");        // negative width argument: no padding
  EXPECT_EQ(fmt("%.*d|", -3, 7), "7|");       // negative precision argument: absent
  EXPECT_EQ(fmt("%.-2d|%.-4s", 5, "abc"), "5|abc");
  EXPECT_EQ(fmt("%05c|%05s", 'x', "ab"), "    x|   ab");
  EXPECT_EQ(fmt("%s", static_cast<const char *>(nullptr)), "");
  EXPECT_EQ(fmt("%.2f", 0.125), "0.13");      // ties round up
  EXPECT_EQ(fmt("%.2f|%.2f|%.0f", 9.999, 0.0099, 0.6), "10.00|0.01|1");
  EXPECT_EQ(fmt("%.30f", 0.00001), "0.000010000000000000000820000000");  // 19 digits, then zeros
  EXPECT_EQ(fmt("%g %g %g %g", 0.0001, 0.00001, 100000.0, 1000000.0), "0.0001 1e-05 100000 1e+06");
  EXPECT_EQ(fmt("%e", 0.0), "0.000000e+00");
  EXPECT_EQ(fmt("%f|%-6E|%+G|%6f", HUGE_VAL, -HUGE_VAL, NAN, NAN), "inf|-INF  |+NAN|   nan");
  EXPECT_EQ(fmt("%1$d %1$u", -1), "4294967295 4294967295");  // the later conversion sets the kind
  EXPECT_EQ(fmt("%1$u %1$d", -1), "18446744073709551615 -1");
  EXPECT_EQ(fmt("%4096$d", 0).substr(0, 4), "<-1>");
}

TEST(LqsPrintf, CountStores) {
  int n = -1;
  short h = -1;
  long l = -1;
  long long ll = -1;
  EXPECT_EQ(fmt("abc%n%s%hn%5d%ln%lln", &n, "de", &h, 1, &l, &ll), "abcde    1");
  EXPECT_EQ(n, 3);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(l, 10);
  EXPECT_EQ(ll, 10);
  long big = 0x7fffffffffffffffL;
  fmt("%2$ln%1$s", "xy", &big);  // a long is stored whole
  EXPECT_EQ(big, 0);
}

TEST(LqsPrintf, FailuresWriteNothing) {
  struct Case {
    const char *format;
  } cases[] = {
      {"%1$d %3$d"},             // position 2 is named by no conversion
      {"%4097$d"},               // position above the limit
      {"%1$*4097$d"},
      {"%99999999999999999999d"},  // width digits that would overflow
      {"%.99999999999999999999d"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    char buf[32];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(lqs_snprintf(nullptr, nullptr, buf, sizeof buf, c.format, 1, 2, 3), -1);
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_EQ(lqs_sprintf(nullptr, nullptr, buf, c.format, 1, 2, 3), -1);
    EXPECT_EQ(buf[0], 'Z');
  }
  char buf[8];
  EXPECT_EQ(lqs_sprintf(nullptr, nullptr, buf, nullptr), -1);
  EXPECT_EQ(lqs_sprintf(nullptr, nullptr, nullptr, "x"), -1);
  EXPECT_EQ(lqs_fprintf(nullptr, nullptr, nullptr, "x"), -1);
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, nullptr, 4, "x"), -1);
  // The highest position is allowed.
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, buf, sizeof buf, "%4096$s|"), -1);  // 1..4095 unnamed
}

TEST(LqsPrintf, BoundedBuffer) {
  char buf[8];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, buf, 5, "%s-%d", "abcdef", 12), 9);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], 'Z');
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, buf, 1, "%20d", 1), 20);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, nullptr, 0, "%s", "measure"), 7);
  buf[0] = 'Q';
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, buf, 0, "x"), 1);
  EXPECT_EQ(buf[0], 'Q');
  // Huge padding past the end is counted without being written.
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, buf, sizeof buf, "%100000000d", 1), 100000000);
  EXPECT_STREQ(buf, "       ");
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, buf, sizeof buf, "%.100000000f", 1.5), 100000002);
  EXPECT_STREQ(buf, "1.50000");
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, buf, sizeof buf, "%-+#.100000000e|", -2.0), 100000008);
  EXPECT_STREQ(buf, "-2.0000");
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, buf, sizeof buf, "%#.100000000g|%.100000000g", 1.5, 0.25), 100000001 + 1 + 4);
  EXPECT_STREQ(buf, "1.50000");
  // A format with more items than fit inline.
  std::string many, want;
  for (int i = 0; i < 60; ++i) many += "%1$d.", want += "7.";
  char big[256];
  EXPECT_EQ(lqs_snprintf(nullptr, nullptr, big, sizeof big, many.c_str(), 7), 120);
  EXPECT_EQ(std::string(big), want);
}

// Wide arguments are converted into the code set given; narrow text is not.
TEST(LqsPrintf, WideArgumentsInUtf8) {
  const lqs_ucs2_t text[] = {0xe9, 0x20ac, 'x', 0};  // "é€x"
  const lqs_ucs2_t lone[] = {'a', 0xd800, 0};
  const lqs_ucs2_t empty[] = {0};
  char buf[64];
  auto wide = [&](const char *format, auto... args) {
    int n = lqs_snprintf(utf8_cs, nullptr, buf, sizeof buf, format, args...);
    return n < 0 ? std::string("<-1>") : std::string(buf);
  };
  EXPECT_EQ(wide("[%S]", text), "[\xc3\xa9\xe2\x82\xac" "x]");
  EXPECT_EQ(wide("[%ls|%-8S|%8S]", text, text, text), "[\xc3\xa9\xe2\x82\xacx|\xc3\xa9\xe2\x82\xacx  |  \xc3\xa9\xe2\x82\xacx]");
  EXPECT_EQ(wide("[%.3S]", text), "[\xc3\xa9]");  // whole characters within 3 bytes
  EXPECT_EQ(wide("[%.5S]", text), "[\xc3\xa9\xe2\x82\xac]");
  EXPECT_EQ(wide("[%4S|%.0S|%3S]", static_cast<const lqs_ucs2_t *>(nullptr), text, empty), "[    ||   ]");
  EXPECT_EQ(wide("[%C|%lc|%3C]", 0x20ac, 'A', 0xe9), "[\xe2\x82\xac|A| \xc3\xa9]");
  EXPECT_EQ(wide("[%C]", 0xd800), "[]");   // a lone surrogate half prints nothing
  EXPECT_EQ(wide("[%S]", lone), "<-1>");   // ... and fails a string
  EXPECT_EQ(wide("%s", "\xff\xfe"), "\xff\xfe");  // narrow text is copied byte for byte
}

TEST(LqsPrintf, WideArgumentsInTableCodeSets) {
  LQS_TEST_TABLE(latin1, "ISO88591");
  LQS_TEST_TABLE(ebcdic, "CP037");
  const lqs_ucs2_t text[] = {'A', 0xe9, 0x20ac, 0};  // the euro sign is not in either
  char buf[32];
  EXPECT_EQ(lqs_snprintf(latin1, nullptr, buf, sizeof buf, "[%S|%C|%.2S]", text, 0xe9, text), 10);
  EXPECT_STREQ(buf, "[A\xe9?|\xe9|A\xe9]");
  EXPECT_EQ(lqs_snprintf(ebcdic, nullptr, buf, sizeof buf, "[%S]", text), 5);
  EXPECT_STREQ(buf, "[\xc1\x51\x6f]");  // narrow text stays as it is, only %S is converted
}

// A wide character in the stateful code set is a text of its own: it closes its double-byte run,
// so the next call starts outside it again.
TEST(LqsPrintf, WideCharacterInStatefulCodeSetEndsOutsideItsRun) {
  LQS_TEST_TABLE(ibm930, "IBM930");
  const std::string hiragana = lqs::test::iconvFromUtf8("IBM930", "\xE3\x81\x82");  // 0E X Y 0F
  ASSERT_EQ(hiragana.size(), 4u);
  char buf[32];
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(lqs_snprintf(ibm930, nullptr, buf, sizeof buf, "[%C]", 0x3042), 6);
    EXPECT_EQ(std::string(buf), "[" + hiragana + "]");
    EXPECT_EQ(ibm930->from_state, 0);
  }
  EXPECT_EQ(lqs_snprintf(ibm930, nullptr, buf, sizeof buf, "[%6lc]", 0x3042), 8);
  EXPECT_EQ(std::string(buf), "[  " + hiragana + "]");
}

// A stream that accepts at most `room` bytes in all.
struct Sink {
  size_t room;
  std::string got;
};

ssize_t sinkWrite(void *cookie, const char *data, size_t n) {
  auto *s = static_cast<Sink *>(cookie);
  size_t k = n < s->room ? n : s->room;
  s->got.append(data, k);
  s->room -= k;
  return k == 0 ? -1 : static_cast<ssize_t>(k);
}

FILE *openSink(Sink &s) {
  cookie_io_functions_t io{nullptr, sinkWrite, nullptr, nullptr};
  FILE *f = fopencookie(&s, "w", io);
  setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

TEST(LqsPrintf, Streams) {
  Sink ok{100000, {}};
  FILE *f = openSink(ok);
  std::string longText(2000, 'q');
  EXPECT_EQ(lqs_fprintf(nullptr, nullptr, f, "%1$s|%3$*2$d", longText.c_str(), 700, 5), 2000 + 1 + 700);
  fclose(f);
  EXPECT_EQ(ok.got.size(), 2701u);
  EXPECT_EQ(ok.got, longText + "|" + std::string(699, ' ') + "5");

  // A stream that takes part of the output fails the call; what it took stays written.
  Sink shortSink{600, {}};
  f = openSink(shortSink);
  EXPECT_EQ(lqs_fprintf(nullptr, nullptr, f, "%s", longText.c_str()), -1);
  fclose(f);
  EXPECT_EQ(shortSink.got, longText.substr(0, 600));

  FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(lqs_fprintf(nullptr, nullptr, full, "x%d", 1), -1);
  fclose(full);
}

TEST(LqsPrintf, StandardOutput) {
  std::string path = qor::test::rootFile("/out.txt");
  fflush(stdout);
  FILE *saved = stdout;
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  stdout = f;
  int rc = lqs_printf(nullptr, "ignored", "%2$s=%1$d\n", 5, "five");
  stdout = saved;
  fclose(f);
  EXPECT_EQ(rc, 7);
  EXPECT_EQ(qor::test::readFile(path), "five=5\n");
}

// Locales built for the test with localedef, found through LOCPATH.
class LqsPrintfLocale : public ::testing::Test {
 protected:
  void build(const std::string &name, const std::string &numeric) {
    std::string dir = qor::test::root() + "/locales";
    qor::test::makeDirs(dir);
    std::string src = dir + "/" + name + ".src";
    qor::test::writeFile(src, "LC_NUMERIC\n" + numeric + "END LC_NUMERIC\n");
    std::string cmd = "localedef -c -i '" + src + "' -f ANSI_X3.4-1968 '" + dir + "/" + name + "' >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    (void)rc;  // localedef warns about missing categories and exits non-zero
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, name.c_str()), nullptr) << name;
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"

TEST_F(LqsPrintfLocale, GroupsLikeGlibc) {
  build("xx_GR", "decimal_point \"<U002E>\"\nthousands_sep \"<U002C>\"\ngrouping 3;3\n");
  EXPECT_EQ(fmt("%'d", 1234567), "1,234,567");
  EXPECT_LIKE_GLIBC("%'d|%'u|%'12d|%-'12d|%'d|%'ld", 1234567, 4000000000u, -1234567, 1234, 999, LONG_MIN);
  EXPECT_LIKE_GLIBC("%'.2f|%'g|%'15.1f|%'e", 1234567.891, 123456.0, -9876543.21, 123456.0);
  EXPECT_EQ(fmt("%'x|%'o", 0x123456, 01234567), "123456|1234567");  // only d and u are grouped
}

TEST_F(LqsPrintfLocale, OtherGroupSizesAndDecimalComma) {
  build("xx_IN", "decimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;2\n");
  EXPECT_LIKE_GLIBC("%'d|%'.3f|%f", 123456789, 1234567.125, 0.5);
}

TEST_F(LqsPrintfLocale, CLocaleDoesNotGroup) {
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(fmt("%'d|%'.1f", 1234567, 1234.5), "1234567|1234.5");
}

#pragma GCC diagnostic pop

}  // namespace
