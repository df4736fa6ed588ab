// Canonical locale and language names and setting the process locale through known OS names.
#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lqs/lqs_locale.h"
#include "lqs/tests/string_test_support.h"

namespace {

// The fill with 'X' makes a result without its terminator visible. The size must not exceed the 32
// bytes of the buffer, nor be 0, because then nothing is written and there would be no terminator
// to stop at.
std::string canonicalLoc(const char *name, size_t size = 32) {
  char buf[32];
  memset(buf, 'X', sizeof buf);
  lqs_canonical_loc(name, buf, size);
  return buf;
}

std::string canonicalLang(const char *name) {
  char buf[32];
  lqs_canonical_lang(name, buf, sizeof buf);
  return buf;
}

TEST(LocaleNames, CanonicalLocale) {
  // The code set behind the point is dropped, and case and separator are brought to the form of
  // "de_DE". A name that does not fit the form, such as "de_DE1" or "12_34", comes back unchanged.
  const struct { const char *in, *want; } cases[] = {
      {"de_DE.ISO8859-1", "de_DE"}, {"C", "C"},       {"Jp_JP", "ja_JP"},   {"EN", "en"},
      {"fr.UTF-8", "fr"},           {"de-de", "de_DE"}, {"pt_br.ISO8859-1", "pt_BR"},
      {"japanese", "ja_JP"},        {"english", "english"}, {"american", "C"}, {"su", "fi"},
      {"enUS1", "en_US"},           {"de_DE1", "de_DE1"}, {"x", "x"},         {"", ""},
      {"12_34", "12_34"},           {"de_D", "de_D"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(canonicalLoc(c.in), c.want);
  }
  // The size counts the terminator, so 3 leaves room for two characters.
  EXPECT_EQ(canonicalLoc("de_DE", 3), "de");
  char untouched[4] = "abc";
  // With size 0 not even a terminator may be written.
  lqs_canonical_loc("de_DE", untouched, 0);
  EXPECT_STREQ(untouched, "abc");
}

TEST(LocaleNames, CanonicalLanguage) {
  // Results have at most five characters even with a 32-byte buffer, so "english" becomes "engli".
  // English in its short forms maps to "C".
  const struct { const char *in, *want; } cases[] = {
      {"zh", "zh_CN"}, {"en", "C"},      {"en_US", "C"},    {"pt_PT", "pt_BR"}, {"fr_CA", "fr_FR"},
      {"de_DE", "de"}, {"zh_TW", "zh_TW"}, {"pt_BR.UTF-8", "pt_BR"}, {"C", "C"},  {"english", "engli"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(canonicalLang(c.in), c.want);
  }
}

TEST(LocaleNames, OsLanguageAndLocaleBuffers) {
  char buf[8];
  setenv("LANG", "de_DE.ISO8859-1", 1);
  lqs_os_lang_name(buf, sizeof buf);
  // Eight bytes hold seven characters and the terminator. The name is copied as it stands in LANG,
  // without being made canonical.
  EXPECT_STREQ(buf, "de_DE.I");
  unsetenv("LANG");
  lqs_os_lang_name(buf, sizeof buf);
  EXPECT_STREQ(buf, "C");
  // An empty LANG counts as if it were not set.
  setenv("LANG", "", 1);
  lqs_os_lang_name(buf, sizeof buf);
  EXPECT_STREQ(buf, "C");

  // The new name is in canonical form, without the code set, and belongs to the caller until
  // lqs_loc_free.
  char *loc = lqs_loc_new("fr_CA.UTF-8");
  ASSERT_NE(loc, nullptr);
  EXPECT_STREQ(loc, "fr_CA");
  lqs_loc_free(loc);
}

// Locales made at test time under a LOCPATH of each test's own (the C library remembers a name
// that failed once); only their names matter to lqs_setlocale.
class SetLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the name of the running test, so no two tests of this fixture share one.
    // Each test starts with de_AT alone; if building it fails, the test body is not run.
    folder_ = std::string("locales-") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(lqs::test::buildLocale("de_AT", "de_DE", "ISO-8859-1", folder_));
  }
  // Another locale under LOCPATH, a copy of one built before.
  void copy(const std::string &from, const std::string &name) {
    const std::string dir = qor::test::root() + "/" + folder_ + "/";
    // The source must already be in this test's folder. A failed assertion leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(system(("cp -r '" + dir + from + "' '" + dir + name + "'").c_str()), 0);
  }
  std::string folder_;
};

TEST_F(SetLocale, AcceptedNameIsReturnedAsIs) {
  const char *name = "de_AT";
  // This compares pointers, not texts: an accepted name comes back as the caller's own string.
  EXPECT_EQ(lqs_setlocale(LC_ALL, name), name);
  EXPECT_STREQ(lqs_setlocale(LC_ALL, nullptr), "de_AT");
}

TEST_F(SetLocale, UnknownNameFallsBackToItsLanguageGroup) {
  EXPECT_STREQ(lqs_setlocale(LC_ALL, "de_DE.foo"), "de_AT");
  // The C library is asked directly, to show that the process locale changed and not only the
  // returned name.
  EXPECT_STREQ(setlocale(LC_ALL, nullptr), "de_AT");
}

TEST_F(SetLocale, GroupIsTriedInTableOrder) {
  copy("de_AT", "de_CH");
  copy("de_AT", "de");
  // The copies de_CH and de were made after de_AT, yet "de" wins, so neither the order of creation
  // nor an exact country decides.
  EXPECT_STREQ(lqs_setlocale(LC_ALL, "de_DE.foo"), "de");
}

TEST_F(SetLocale, SameCountryComesBeforeTheGroup) {
  // This name shares language and country with "en_US.foo" and is therefore taken before en_AU,
  // which shares only the group.
  ASSERT_TRUE(lqs::test::buildLocale("en_US.UTF-8", "en_US", "UTF-8", folder_));
  copy("de_AT", "en_AU");
  copy("de_AT", "su");
  EXPECT_STREQ(lqs_setlocale(LC_ALL, "en_US.foo"), "en_US.UTF-8");
  EXPECT_STREQ(lqs_setlocale(LC_ALL, "fi_FI.bar"), "su");
  // "en" is the first name of its group and stands for "C".
  EXPECT_STREQ(lqs_setlocale(LC_ALL, "en_GB.foo"), "C");
}

TEST_F(SetLocale, UnlistedLanguageEndsWithC) {
  // No locale of this language is known, so the fallback ends at "C", which the C library has
  // without any files.
  EXPECT_STREQ(lqs_setlocale(LC_ALL, "xx_YY"), "C");
  EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");
  EXPECT_STREQ(lqs_setlocale(LC_ALL, "zh_HK"), "C");  // the group runs to the table's end
}

}  // namespace
