// Tests of the printf engine: well-formed formats against glibc's snprintf, and the engine's own
// rules where it differs (failures, %p, %n, NULL strings, wide arguments, precision digits).
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lqs/lqs_codeset.h"
#include "testing/test_root.h"
#include "vexra/src/util/cxprintf.h"
#include "vexra/src/util/tests/buff_holder.h"
#include "vexra/src/util/nysmemory.h"

namespace {

using vxu_test::Buff;

// Formats the same arguments with both engines and compares the text and the returned length. The
// caller's line is passed in because a failure would otherwise point into this helper. The
// expected text is cut at 511 characters, so longer output cannot be compared here.
template <class... A>
void expectLikeGlibc(int line, const char *format, A... args) {
  char want[512];
  int n = std::snprintf(want, sizeof want, format, args...);
  Buff b;
  std::int32_t got = CxStringBuffPrintf(utf8_cs, &b.b, format, args...);
  EXPECT_EQ(b.str(), want) << "format \"" << format << "\" (line " << line << ")";
  EXPECT_EQ(got, n) << "format \"" << format << "\" (line " << line << ")";
}
#define EXPECT_LIKE_GLIBC(...) expectLikeGlibc(__LINE__, __VA_ARGS__)

// Drops the returned count, so a format that fails shows up only as a shorter or empty text.
template <class... A>
std::string fmt(const char *format, A... args) {
  Buff b;
  CxStringBuffPrintf(utf8_cs, &b.b, format, args...);
  return b.str();
}

class CxPrintf : public ::testing::Test {
 protected:
  // The locale belongs to the whole process and affects the decimal point and the grouping, so
  // each test starts from the C locale whatever ran before it.
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CxPrintf, IntegersLikeGlibc) {
  EXPECT_LIKE_GLIBC("%d|%i|%u", 42, -42, 42u);
  EXPECT_LIKE_GLIBC("[%5d] [%-5d] [%05d] [%+d] [% d] [%+d]", 42, 42, 42, 42, 42, -42);
  // A precision switches the zero flag off: the last conversion gives "007" padded with blanks to
  // eight, not with zeros.
  EXPECT_LIKE_GLIBC("[%.3d] [%8.3d] [%-8.3d] [%08.3d]", 7, -7, 7, 7);
  EXPECT_LIKE_GLIBC("%x %X %o %#x %#X %#o %#o", 255u, 255u, 8u, 255u, 255u, 8u, 0u);
  EXPECT_LIKE_GLIBC("%#x %#10x %-#10x| %#010x", 0u, 171u, 171u, 171u);
  EXPECT_LIKE_GLIBC("%d %d", INT32_MIN, INT32_MAX);
  EXPECT_LIKE_GLIBC("%ld %lu %lx", -1234567890123L, 18446744073709551615UL, 0xdeadbeefcafeUL);
  EXPECT_LIKE_GLIBC("%lld %llu %llX", LLONG_MIN, ULLONG_MAX, 0xABCDEFULL);
  EXPECT_LIKE_GLIBC("%jd %zu %zd %td", static_cast<intmax_t>(-5), static_cast<size_t>(123456789012),
                    static_cast<ssize_t>(-3), static_cast<ptrdiff_t>(-9));
  // The values fit their short types on purpose. glibc narrows the argument to the type, while
  // this engine prints an %hd argument as a full int.
  EXPECT_LIKE_GLIBC("%hhd %hhu %hd %hu", 12, 200u, 1234, 60000u);
  EXPECT_LIKE_GLIBC("%*d|%-*d|%.*d", 6, 1, 6, 1, 4, 1);
  // Gives ".007+02:00". The sign stands outside the two digits the precision asks for, and a value
  // of 0 still prints "00".
  EXPECT_LIKE_GLIBC(".%03.3d%+02.2d:%02.2d", 7, 2, 0);
  EXPECT_LIKE_GLIBC("%u", static_cast<unsigned>(-7));
}

TEST_F(CxPrintf, TextCharactersAndStringsLikeGlibc) {
  EXPECT_LIKE_GLIBC("plain text");
  EXPECT_LIKE_GLIBC("%s|%10s|%-10s|%.2s|%5.1s|", "abc", "abc", "abc", "abc", "abc");
  EXPECT_LIKE_GLIBC("%c%c|%3c|%-3c|", 'o', 'k', 'x', 'y');
  EXPECT_LIKE_GLIBC("100%% sure, %d%%", 5);
  EXPECT_LIKE_GLIBC("%s", "");
}

TEST_F(CxPrintf, FloatingPointLikeGlibc) {
  EXPECT_LIKE_GLIBC("%f %f %f %f", 0.0, 1.5, -2.25, 123456.789);
  EXPECT_LIKE_GLIBC("%.2f %.1f %.3f %.10f", 9.999, 0.06, 0.0005, 1.0 / 3);
  EXPECT_LIKE_GLIBC("%e %E %.2e %.1e %e", 12345.678, 0.000123, -1.5, 5.0, 0.0);
  // Covers both edges of the %g switch: 0.0001 stays fixed while 0.00001 becomes 1e-05, and with
  // the default precision of 6, 100000 stays fixed while 1000000 becomes 1e+06.
  EXPECT_LIKE_GLIBC("%g %g %g %g %g %G", 0.0001, 0.00001, 100000.0, 1000000.0, 123.456, 1e-10);
  EXPECT_LIKE_GLIBC("%#g %#.1f %#.1e %.3g %#.3g %#x", 1.0, 3.0, 3.0, 2.0, 2.0, 1u);
  EXPECT_LIKE_GLIBC("[%10.3f] [%-10.2e] [%+.3g] [% f] [%010.2f] [%-+8.1f]", 3.14159, 2.5, 1.0, 1.0, -3.5, 2.2);
  EXPECT_LIKE_GLIBC("%F %.1F", 2.5, 1e3);
  EXPECT_LIKE_GLIBC("%Lf %.3Le %Lg", 1.25L, 12345.5L, 0.5L);
  EXPECT_LIKE_GLIBC("%.*f|%.*e", 3, 2.0, 2, 0.5);
  EXPECT_LIKE_GLIBC("%e %g", 1e300, 1e-300);
}

TEST_F(CxPrintf, PositionalArgumentsReorder) {
  EXPECT_EQ(fmt("%2$s %1$s", "a", "b"), "b a");
  EXPECT_EQ(fmt("%1$s-%1$s", "x"), "x-x");
  // The width comes from argument 1 and the value from argument 2, so 42 is padded to five places.
  EXPECT_EQ(fmt("%2$*1$d|", 5, 42), "   42|");
  EXPECT_EQ(fmt("%3$.*1$f %2$s", 2, "pi", 3.14159), "3.14 pi");
  EXPECT_EQ(fmt("disk %1$s is %2$d%% full", "/var", 93), "disk /var is 93% full");
  EXPECT_EQ(fmt("%2$d%% of %1$s used", "/var", 93), "93% of /var used");
}

TEST_F(CxPrintf, LengthsOfOtherPlatformsAreAccepted) {
  EXPECT_EQ(fmt("%I64d %qd %I64u", 1234567890123LL, -5LL, 7ULL), "1234567890123 -5 7");
  EXPECT_EQ(fmt("%Zu %zx", static_cast<size_t>(10), static_cast<size_t>(255)), "10 ff");
  EXPECT_EQ(fmt("%hhx %jx", 255u, static_cast<uintmax_t>(0x1F)), "ff 1f");
}

TEST_F(CxPrintf, RulesOfItsOwn) {
  int x = 0;
  char want[32];
  std::snprintf(want, sizeof want, "%lx", reinterpret_cast<unsigned long>(&x));
  EXPECT_EQ(fmt("%p", static_cast<void *>(&x)), want);  // lower case, no prefix
  EXPECT_EQ(fmt("%#p", static_cast<void *>(&x)), std::string("0x") + want);
  EXPECT_EQ(fmt("%.f", 2.5), "2.500000");              // '.' before a non-digit: precision unset
  // A zero value with precision zero prints nothing at all, and the width of 5 is dropped too,
  // where glibc would print five blanks. The last case shows that a value of 1 is still printed.
  EXPECT_EQ(fmt("[%.*d] [%5.*d] [%#.*x] [%.*d]", 0, 0, 0, 0, 0, 0u, 0, 1), "[] [] [] [1]");
  EXPECT_EQ(fmt("%*d|", -5, 3), "3|");                 // a negative width: no padding
  EXPECT_EQ(fmt("[%5a] [%-5A] [%+a]", -1.0, 2.0, 3.0), "[    -] [     ] [+]");
  EXPECT_EQ(fmt("%hd", 70000), "70000");               // taken as an int, not narrowed
  // Fixed notation rounds half-up on at most 19 significant digits, zeros beyond them.
  EXPECT_EQ(fmt("%.*f|%.*f|%.1f", 0, 2.5, 0, 0.4, 2.25), "3|0|2.3");
  // The first four decimals are zeros, the 19 significant digits follow, from the 1 to the 82, and
  // seven zeros fill up the 30 places.
  EXPECT_EQ(fmt("%.30f", 0.00001), "0.000010000000000000000820000000");
  EXPECT_EQ(fmt("%.2f|%.2f", 9.999, 0.0099), "10.00|0.01");
}

// A precision written with a leading zero is that number, as in every printf: ".0" is 0.
TEST_F(CxPrintf, APrecisionOfZeroIsAPrecision) {
  EXPECT_LIKE_GLIBC("[%.0f] [%.0f] [%.0e] [%#.0f]", 2.4, 0.6, 12345.0, 3.0);
  EXPECT_LIKE_GLIBC("[%8.0d] [%.0d] [%.05d]", 42, 7, 3);
  EXPECT_EQ(fmt("[%8.0d] [%.00d]", 0, 0), "[] []");  // the engine's own rule: no padding either
  EXPECT_LIKE_GLIBC("[%.0s] [%5.0s] [%.01s] [%-4.0s|]", "abc", "abc", "abc", "abc");
  EXPECT_LIKE_GLIBC("took %.0f ms for %d files", 12.7, 3);
}

TEST_F(CxPrintf, ParseAndArgumentErrorsAppendNothing) {
  // Among these, "%1$s %3$s" leaves argument 2 without a type, so the place of argument 3 could
  // not be known, and "%2999999999$d" does not fit a signed 32-bit number.
  const char *bad[] = {"%y", "a %5% b", "ends with %", "%*5d", "%I32d", "%1$s %3$s", "%-",
                       "%4097$d", "%2999999999$d"};
  for (const char *format : bad) {
    SCOPED_TRACE(format);
    Buff b;
    // The text put in first proves that the buffer is left alone. In "a %5% b" even the plain "a "
    // before the error is missing from the output, because the whole format is parsed before
    // anything is written.
    CxStringBuffAppendStr(&b.b, "pre");
    EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &b.b, format, "1", "2", "3"), 0);
    EXPECT_EQ(b.str(), "pre");
  }
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, nullptr, "x"), 0);
  Buff empty;
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &empty.b, ""), 0);
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &empty.b, nullptr), 0);
  // An empty or null format does not even make the buffer allocate its storage.
  EXPECT_EQ(empty.b.data, nullptr);
}

TEST_F(CxPrintf, OutputErrorsKeepTheTextBefore) {
  int count = 0;
  Buff b;
  // Once output has begun, an error stops it but keeps what was written, and the result counts
  // those bytes: "ab" gives 2. A parse error returns 0 and writes nothing.
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &b.b, "ab%ncd", &count), 2);
  EXPECT_EQ(b.str(), "ab");
  EXPECT_EQ(count, 0);  // %n never stores
  Buff n;
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &n.b, "x=%s;y=%d", static_cast<const char *>(nullptr), 1), 2);
  EXPECT_EQ(n.str(), "x=");
  Buff w;
  // The first half of a surrogate pair with no second half has no character to convert to, so the
  // conversion stops after the bracket.
  const lqs_ucs2_t highHalf[] = {'o', 'k', 0xD800, 0};
  EXPECT_EQ(CxStringBuffPrintf(utf8_cs, &w.b, "[%ls]", highHalf), 1);
  EXPECT_EQ(w.str(), "[");
}

TEST_F(CxPrintf, WideArgumentsAreConvertedAndPaddedByBytes) {
  const lqs_ucs2_t text[] = {0xE9, 0xE8, 0xEA, 0};  // two UTF-8 bytes each
  EXPECT_EQ(fmt("[%ls]", text), "[\xC3\xA9\xC3\xA8\xC3\xAA]");
  // The precision counts bytes and a character is never split: three bytes hold one two-byte
  // character, and the four in the next line hold two.
  EXPECT_EQ(fmt("[%.3ls]", text), "[\xC3\xA9]");
  EXPECT_EQ(fmt("[%.4S]", text), "[\xC3\xA9\xC3\xA8]");
  // The width counts bytes as well: the text has six, so two blanks are added although only three
  // characters are seen.
  EXPECT_EQ(fmt("[%8ls]", text), "[  \xC3\xA9\xC3\xA8\xC3\xAA]");
  EXPECT_EQ(fmt("[%4lc] [%-3C]", 0xE9u, 0x41u), "[  \xC3\xA9] [A  ]");
  EXPECT_EQ(fmt("%C", 0x20ACu), "\xE2\x82\xAC");
}

TEST_F(CxPrintf, GroupingFollowsTheLocale) {
  EXPECT_EQ(fmt("%'d", 1234567), "1234567");  // the C locale has no separator
  // A locale of our own with ',' and groups of 3, built into the test's root.
  const std::string dir = qor::test::root() + "/locales";
  qor::test::makeDirs(dir);
  qor::test::writeFile(dir + "/grp.def",
                       "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                       "LC_NUMERIC\ndecimal_point \"<U002E>\"\nthousands_sep \"<U002C>\"\ngrouping 3;3\nEND LC_NUMERIC\n");
  // The character map is unpacked first because localedef is given it by path. With -c the locale
  // is written even when localedef has warnings.
  const std::string cmd = "zcat /usr/share/i18n/charmaps/ANSI_X3.4-1968.gz > '" + dir + "/ascii.cm' 2>/dev/null && localedef -c -i '" +
                          dir + "/grp.def' -f '" + dir + "/ascii.cm' '" + dir + "/qgrp' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  (void)rc;
  // Makes setlocale look in the test's directory, and so it has to be set before the call below.
  setenv("LOCPATH", dir.c_str(), 1);
  // The result of the command is not checked, because this call decides: where the tools or the
  // character map are absent, the rest is skipped and does not fail.
  if (std::setlocale(LC_NUMERIC, "qgrp") == nullptr) GTEST_SKIP() << "localedef could not build the test locale";
  EXPECT_EQ(fmt("%'d", 1234567), "1,234,567");
  EXPECT_EQ(fmt("%'u|%'d|%'d", 1000u, -999, -1000), "1,000|-999|-1,000");
  // The separators count towards the width: "1,234,567" has nine characters, so three blanks fill
  // it up to twelve.
  EXPECT_EQ(fmt("%'12d|", 1234567), "   1,234,567|");
  EXPECT_EQ(fmt("%'x", 0x123456u), "123456");  // only d and u are grouped
  EXPECT_LIKE_GLIBC("%'d %'.2f %'g", 9876543, 1234567.891, 1234567.0);
  std::setlocale(LC_NUMERIC, "C");
}

TEST_F(CxPrintf, ValueArraysFillTheSlotsByNumber) {
  // Slot numbers start at 1 and the array at 0, so %1$d reads values[0]. The caller must fill the
  // member that the conversion reads; a floating-point value goes into ld even without an L in the
  // format.
  CxPrintfValue values[3];
  values[0].i = -12;
  values[1].p = "text";
  values[2].ld = 2.5L;
  Buff b;
  EXPECT_EQ(CxStringBuffPrintfA(utf8_cs, &b.b, "%2$s %1$d %3$.1f", values), 12);
  EXPECT_EQ(b.str(), "text -12 2.5");
  Buff missing;
  // Argument 2 is never mentioned, so its type is unknown and the format is refused, although the
  // array has a value there.
  EXPECT_EQ(CxStringBuffPrintfA(utf8_cs, &missing.b, "%1$d %3$d", values), 0);
  EXPECT_EQ(CxStringBuffPrintfA(utf8_cs, &missing.b, "%d", nullptr), 0);
}

TEST_F(CxPrintf, SlotsOfAnotherKindAreNeverDereferenced) {
  // Catalogue messages fill the slots from their parameters' types, which a translated text
  // may not match: a string conversion over a number stops; numbers convert between kinds.
  CxPrintfFmtList formats{};
  CxPrintfArgList args{};
  // Parsing gives each slot the kind its conversion asks for. The lines below overwrite kind and
  // value together, as a caller with arguments of its own would.
  ASSERT_EQ(CxPrintfProcessFmts("%1$d/%2$f/%3$s", &formats, &args), 0);
  ASSERT_EQ(args.count, 3);
  args.slots[0].kind = CX_ARG_DOUBLE;
  args.slots[0].value.ld = 7.9L;
  args.slots[1].kind = CX_ARG_INT;
  args.slots[1].value.i = 3;
  args.slots[2].kind = CX_ARG_INT;
  args.slots[2].value.i = 0x1234;
  Buff b;
  std::uint8_t error = 0;
  // The 7.9 is cut to 7 for %d and the 3 is widened to 3.000000 for %f. The %s over a number sets
  // the error and stops, after the 11 characters "7/3.000000/".
  EXPECT_EQ(cxPrintfEmitAll(utf8_cs, &b.b, &formats, &args, &error), 11);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(b.str(), "7/3.000000/");
  // Releases both lists and clears their pointers, so the same two variables can be filled again
  // below.
  CxPrintfDiscardLists(&formats, &args);
  EXPECT_EQ(formats.items, nullptr);
  EXPECT_EQ(args.slots, nullptr);

  // A width whose argument holds a text is refused instead of padding by the pointer's bits.
  ASSERT_EQ(CxPrintfProcessFmts("<%1$*2$d>", &formats, &args), 0);
  args.slots[0].value.i = 5;
  args.slots[1].kind = CX_ARG_STRING;
  args.slots[1].value.p = "text";
  Buff w;
  error = 0;
  EXPECT_EQ(cxPrintfEmitAll(utf8_cs, &w.b, &formats, &args, &error), 1);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(w.str(), "<");
  CxPrintfDiscardLists(&formats, &args);
}

TEST_F(CxPrintf, ParsedListsDescribeTheFormat) {
  CxPrintfFmtList formats{};
  CxPrintfArgList args{};
  // Splits into four items: the text "a", the %lld, the text "%" and the %hhu. The first
  // conversion takes its width, precision and value from slots 0, 1 and 2 in that order, and the
  // %2$ then names slot 1 a second time.
  ASSERT_EQ(CxPrintfProcessFmts("a%-+*.*lld%%%2$hhu", &formats, &args), 0);
  ASSERT_EQ(formats.count, 4);
  EXPECT_EQ(formats.items[0].itemKind, CX_ITEM_TEXT);
  const CxPrintfItem &conv = formats.items[1];
  EXPECT_EQ(conv.flags, CX_PF_LEFT | CX_PF_PLUS);
  EXPECT_EQ(conv.widthArg, 0);
  EXPECT_EQ(conv.precisionArg, 1);
  EXPECT_EQ(conv.argIndex, 2);
  EXPECT_EQ(conv.length, CX_LEN_LL);
  EXPECT_EQ(formats.items[2].itemKind, CX_ITEM_TEXT);
  // A doubled percent sign becomes a text item that points at a single '%' and uses no argument.
  EXPECT_EQ(*formats.items[2].textFirst, '%');
  EXPECT_EQ(formats.positional, 1);
  ASSERT_EQ(args.count, 3);
  EXPECT_EQ(args.slots[0].kind, CX_ARG_INT);
  EXPECT_EQ(args.slots[1].kind, CX_ARG_UCHAR);  // the later conversion decides
  EXPECT_EQ(args.slots[2].kind, CX_ARG_LONGLONG);
  CxPrintfDiscardLists(&formats, &args);
  // A null format is no error: it returns 0 and leaves an empty list.
  EXPECT_EQ(CxPrintfProcessFmts(nullptr, &formats, &args), 0);
  EXPECT_EQ(formats.count, 0);
}

}  // namespace
