// strftime and strptime for text in any code set, in a UTF-8 and in a Latin-1 locale.
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <string>

#include "lqs/lqs_util.h"
#include "lqs/tests/string_test_support.h"

namespace {

struct tm day(int year, int month, int mday) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = mday;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  mktime(&t);
  return t;
}

// Starts the library in the locale `name` (built for the test) with the generated tables.
class TimeInLocale : public ::testing::Test {
 protected:
  void start(const char *name, const char *language, const char *charmap) {
    ASSERT_TRUE(lqs::test::buildLocale(name, language, charmap));
    lqs::test::useLocale(name);
    setenv("LQSDIR", lqs::test::codesetDir().c_str(), 1);
    lqs_init();
  }
  void TearDown() override { lqs_uninit(); }

  std::string format(lqs_cs_t cs, const char *fmt, const struct tm &t, size_t size, size_t *n) {
    std::string buffer(size + 1, '\x55');
    *n = lqs_strftime(cs, nullptr, &buffer[0], size, fmt, &t);
    return buffer.c_str();
  }
};

TEST_F(TimeInLocale, Utf8Locale) {
  start("fr_FR.UTF-8", "fr_FR", "UTF-8");
  LQS_TEST_TABLE(latin1, "ISO88591");
  lqs_cs_t utf8 = lqs_cs_new("utf-8");
  ASSERT_EQ(lqs_get_os_loc_cs(), utf8);
  const struct tm t = day(2026, 12, 21);
  size_t n = 0;
  EXPECT_EQ(format(utf8, "%A %d %B %Y", t, 64, &n), "lundi 21 d\xC3\xA9" "cembre 2026");
  EXPECT_EQ(n, 23u);

  // Through the locale's code set and back into Latin-1, also for literal text of the format.
  EXPECT_EQ(format(latin1, "%B", t, 9, &n), "d\xE9" "cembre");
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(format(latin1, "\xE9t\xE9 %Y", t, 16, &n), "\xE9t\xE9 2026");
  EXPECT_EQ(n, 8u);
  // No room for the terminator: 0 as strftime gives, never a cut text.
  format(latin1, "%B", t, 8, &n);
  EXPECT_EQ(n, 0u);

  const char *text = "d\xE9" "cembre 2026 reste";
  struct tm parsed = {};
  EXPECT_EQ(lqs_strptime(latin1, nullptr, text, "%B %Y", &parsed), text + 13);
  EXPECT_EQ(parsed.tm_mon, 11);
  EXPECT_EQ(parsed.tm_year, 126);
  const char *utf8Text = "d\xC3\xA9" "cembre 2026";
  EXPECT_EQ(lqs_strptime(utf8, nullptr, utf8Text, "%B %Y", &parsed), utf8Text + 14);
}

TEST_F(TimeInLocale, Latin1Locale) {
  start("de_DE", "de_DE", "ISO-8859-1");
  lqs_cs_t utf8 = lqs_cs_new("utf-8");
  lqs_cs_t os = lqs_get_os_loc_cs();
  ASSERT_NE(os, utf8);
  const struct tm t = day(2026, 3, 9);
  size_t n = 0;
  EXPECT_EQ(format(os, "%B", t, 16, &n), "M\xE4rz");
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(format(utf8, "%B", t, 6, &n), "M\xC3\xA4rz");
  EXPECT_EQ(n, 5u);
  // Fits in the locale's code set (4 bytes) but not once converted (5 bytes and a NUL).
  format(utf8, "%B", t, 5, &n);
  EXPECT_EQ(n, 0u);
  format(utf8, "", t, 16, &n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(lqs_get_os_loc_cs(), os);
  EXPECT_EQ(format(utf8, "%d. %B", t, 16, &n), "09. M\xC3\xA4rz");
  EXPECT_EQ(lqs_strftime(utf8, nullptr, nullptr, 0, "%B", &t), 0u);
  char small[4];
  EXPECT_EQ(lqs_strftime(utf8, nullptr, small, sizeof small, nullptr, &t), 0u);

  // The parsed end points into the caller's text, behind the part that was parsed.
  const char *text = "M\xC3\xA4rz 2026 Rest";
  struct tm parsed = {};
  EXPECT_EQ(lqs_strptime(utf8, nullptr, text, "%B %Y", &parsed), text + 10);
  EXPECT_EQ(parsed.tm_mon, 2);
  EXPECT_EQ(parsed.tm_year, 126);
  const char *whole = "M\xC3\xA4rz";
  EXPECT_EQ(lqs_strptime(utf8, nullptr, whole, "%B", &parsed), whole + strlen(whole));
  EXPECT_EQ(lqs_strptime(utf8, nullptr, "Foo", "%B", &parsed), nullptr);
  EXPECT_EQ(lqs_strptime(utf8, nullptr, nullptr, "%B", &parsed), nullptr);
  EXPECT_EQ(lqs_strptime(utf8, nullptr, text, nullptr, &parsed), nullptr);
}

}  // namespace
