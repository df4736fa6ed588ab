// Test helpers of the string and locale tests: generated code-set tables, locales built with
// localedef, and reference encodings from the C library's iconv.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lqs/lqs_codeset.h"
#include "testing/test_root.h"

namespace lqs::test {

#ifdef QOR_CODESET_DIR
// The folder of the generated code-set tables, given by the build to tests that link the
// tables target.
inline std::string codesetDir() { return QOR_CODESET_DIR; }
#endif

// Frees a code-set handle at the end of a test.
struct HandleOwner {
  lqs_cs_t handle = nullptr;
  ~HandleOwner() { lqs_cs_free(handle); }
};

// A handle of a generated table; a table that was not built fails the test.
#define LQS_TEST_TABLE(var, name)                                            \
  lqs_cs_t var = nullptr;                                                  \
  lqs::test::HandleOwner var##Owner;                                       \
  do {                                                                     \
    struct stat st_;                                                       \
    const std::string dir_ = lqs::test::codesetDir();                      \
    ASSERT_EQ(stat((dir_ + "/" + (name)).c_str(), &st_), 0)                \
        << "code-set table " << (name) << " missing in " << dir_;          \
    ASSERT_EQ(lqs_set_dir(dir_.c_str()), 0) << dir_;                       \
    var = var##Owner.handle = lqs_cs_new(name);                            \
    ASSERT_NE(var, nullptr) << (name);                                     \
  } while (0)

// Text converted by iconv between two code sets; false when iconv refuses any of it.
inline bool iconvText(const std::string &to, const std::string &from, const std::string &text,
                      std::string *out) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->assign(text.size() * 4 + 16, '\0');
  char *in = const_cast<char *>(text.data());
  size_t inLeft = text.size(), outLeft = out->size();
  char *o = &(*out)[0];
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &o, &outLeft);
  iconv_close(cd);
  out->resize(out->size() - outLeft);
  return r != static_cast<size_t>(-1);
}

// The bytes of UTF-8 text in an iconv code set ("" when iconv cannot convert it).
inline std::string iconvFromUtf8(const std::string &code, const std::string &utf8) {
  std::string out;
  return iconvText(code, "UTF-8", utf8, &out) ? out : "";
}

// Builds the locale `name` with localedef into <root>/<folder> and points LOCPATH there: the
// conventions of the C library's locale `language` with the character map `charmap` (character
// classes and collation stay those of POSIX, which keeps localedef fast). False, with a
// failure, when localedef fails.
inline bool buildLocale(const std::string &name, const std::string &language,
                        const std::string &charmap, const std::string &folder = "locales") {
  const std::string dir = qor::test::root() + "/" + folder;
  const std::string source = dir + "/" + name + ".src";
  std::string text = "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                     "LC_COLLATE\ncopy \"POSIX\"\nEND LC_COLLATE\n";
  for (const char *category : {"LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LC_MESSAGES", "LC_PAPER",
                               "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT",
                               "LC_IDENTIFICATION"})
    text += std::string(category) + "\ncopy \"" + language + "\"\nEND " + category + "\n";
  qor::test::writeFile(source, text);
  const std::string command = "localedef -c -i '" + source + "' -f '" + charmap + "' '" + dir +
                              "/" + name + "' >/dev/null 2>&1";
  int rc = system(command.c_str());
  struct stat st;
  if (stat((dir + "/" + name + "/LC_TIME").c_str(), &st) != 0) {
    ADD_FAILURE() << "localedef failed (" << rc << "): " << command;
    return false;
  }
  setenv("LOCPATH", dir.c_str(), 1);
  return true;
}

// Selects a locale for the whole process environment, as a user's login would.
inline void useLocale(const char *name) {
  for (const char *var : {"LANGUAGE", "LC_CTYPE", "LC_TIME", "LC_MESSAGES", "LC_NUMERIC"})
    unsetenv(var);
  setenv("LC_ALL", name, 1);
  setenv("LANG", name, 1);
}

}  // namespace lqs::test
