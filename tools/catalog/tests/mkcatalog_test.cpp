// Tests of the catalogue compiler: the source grammar, files read back by lqs, the same source
// through gencat and the C library's catgets as the oracle.
#include <gtest/gtest.h>
#include <nl_types.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "lqs/lqs_catalog.h"
#include "testing/test_root.h"
#include "tools/catalog/catalog_source.h"
#include "tools/catalog/catalog_writer.h"

namespace {

using qor::catalog::parseSource;
using qor::catalog::Sets;

// Tests the compiler in two ways: parseSource and sourceLine directly on strings, then the
// mkcatalog program run through the shell on files in a work directory. The Compiler fixture makes
// that directory and initialises lqs before a catalogue is opened. The comparison test puts one
// source through both mkcatalog and gencat and looks up the same numbers in both results, so a
// difference in either the file layout or the grammar shows up.
TEST(CatalogSource, ReadsSetsMessagesAndEscapes) {
  Sets sets;
  std::string error;
  // The input packs in the edge cases: a bare $, a number with no text, a second blank that
  // belongs to the text, a continued line, a CR before the newline that is dropped, words after
  // the set number, and \101, which is octal for A.
  ASSERT_TRUE(parseSource("$ comment\n$\n\n$set 2\n1 one\n70 tab\\there\\nnext \\\\ \\\"q\\\" \\101\n"
                          "3\n4  two blanks\n5 joined \\\nline\r\n$set 0 trailing comment\n9 \xc3\xa9t\xc3\xa9\n",
                          sets, error))
      << error;
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[2][1], "one");
  EXPECT_EQ(sets[2][70], "tab\there\nnext \\ \"q\" A");
  EXPECT_EQ(sets[2][3], "");
  EXPECT_EQ(sets[2][4], " two blanks");
  EXPECT_EQ(sets[2][5], "joined line");
  EXPECT_EQ(sets[0][9], "\xc3\xa9t\xc3\xa9");
}

// The whole error string is compared, so a change of wording in the parser needs the same change
// here. The number too big for an int gets the same message as number 0.
TEST(CatalogSource, RefusesWithLineNumbers) {
  struct Case {
    const char *source, *error;
  } cases[] = {
      {"1 before any set\n", "line 1: message before the first $set"},
      {"$set 1\n0 zero\n", "line 2: a message line starts with its number (1 or more)"},
      {"$set 1\n1 a\n1 b\n", "line 3: message 1 given twice"},
      {"$set 1\n$set 1\n", "line 2: set 1 given twice"},
      {"$set x\n", "line 1: $set needs a number"},
      {"$delset 1\n", "line 1: unknown directive $delset"},
      {"$set 1\n12x text\n", "line 2: a blank must follow the message number"},
      {"$set 1\n1 bad \\q\n", "line 2: unknown escape \\q"},
      {"$set 1\n1 \xff\xfe\n", "line 2: the text is not UTF-8"},
      {"$set 1\n1 \xed\xa0\x80\n", "line 2: the text is not UTF-8"},  // a surrogate
      {"$set 1\n1 \\000\n", "line 2: octal escape must give a byte from 1 to 255"},
      {"$set 1\n99999999999 big\n", "line 2: a message line starts with its number (1 or more)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    Sets sets;
    std::string error;
    EXPECT_FALSE(parseSource(c.source, sets, error));
    EXPECT_EQ(error, c.error);
  }
  Sets sets;
  std::string error;
  // The explicit length keeps the NUL, where a C string would end: 7 bytes of the $set line, then
  // "1 a" and the NUL make 11.
  EXPECT_FALSE(parseSource(std::string("$set 1\n1 a\0b\n", 11), sets, error));
  EXPECT_EQ(error, "line 2: the text holds a NUL byte");
}

TEST(CatalogSource, SourceLinesReadBack) {
  // Each text needs care on the way back: a leading blank must not pass for the separator, and the
  // final backslash must not continue the line.
  const char *texts[] = {"plain", "", " lead", "a\nb\tc\rd\\e\"f", "\x01\x1f\x7f", "\xe2\x82\xac", "end\\"};
  std::string source = "$set 1\n";
  int n = 1;
  for (const char *t : texts) source += qor::catalog::sourceLine(n++, t) + "\n";
  Sets sets;
  std::string error;
  ASSERT_TRUE(parseSource(source, sets, error)) << error;
  // Numbers restart at 1 so that each text meets the message it was written as.
  n = 1;
  for (const char *t : texts) EXPECT_EQ(sets[1][n++], t);
}

// Runs a command line; its exit status.
int run(const std::string &command) {
  int rc = std::system(command.c_str());
  // A command killed by a signal gives -1, which no expected exit status equals.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class Compiler : public ::testing::Test {
 protected:
  std::string dir = qor::test::root() + "/work";
  void SetUp() override {
    qor::test::makeDirs(dir);
    lqs_init();
  }
};

// The same source through mkcatalog and lqs, and through gencat and the C library.
TEST_F(Compiler, AgreesWithGencatAndCatgets) {
  std::string source = "$set 1\n1 first\n2 second with %1$s\n10 tab\\tand\\nline\n$set 3\n5 \xc3\xa9l\xc3\xa8ve\n"
                       "7 joined \\\ntext\n";
  // Adds 43 messages to set 3, numbered 401, 408 and so on up to 695, so the index has wide gaps.
  for (int m = 1; m <= 300; m += 7) source += std::to_string(m + 400) + " message " + std::to_string(m) + "\n";
  qor::test::writeFile(dir + "/src.msg", source);
  ASSERT_EQ(run(std::string(QOR_MKCATALOG) + " " + dir + "/src.msg " + dir + "/mine.cat"), 0);
  // gencat takes the output before the source, the reverse of mkcatalog.
  ASSERT_EQ(run("gencat " + dir + "/theirs.cat " + dir + "/src.msg"), 0);

  Sets sets;
  std::string error;
  ASSERT_TRUE(parseSource(source, sets, error)) << error;
  lqs_catd mine = lqs_catopen((dir + "/mine.cat").c_str(), 0, nullptr);
  nl_catd theirs = catopen((dir + "/theirs.cat").c_str(), 0);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, reinterpret_cast<nl_catd>(-1));
  int compared = 0;
  for (int set = 0; set <= 4; ++set) {
    // The range also covers numbers that do not exist, where both sides must return the default.
    for (int msg = 0; msg <= 710; ++msg) {
      const char *a = lqs_catgets(mine, set, msg, "<none>", utf8_cs);
      const char *b = catgets(theirs, set, msg, "<none>");
      ASSERT_STREQ(a, b) << "set " << set << " message " << msg;
      compared += std::string(a) != "<none>";
    }
  }
  // Five messages are written out and 43 generated; without this count, two catalogues that found
  // nothing would agree too.
  EXPECT_EQ(compared, 5 + 43);
  catclose(theirs);
  lqs_catclose(mine);
}

TEST_F(Compiler, ReportsErrorsAndKeepsOldOutput) {
  qor::test::writeFile(dir + "/bad.msg", "$set 1\n1 ok\n1 again\n");
  qor::test::writeFile(dir + "/out.cat", "old");
  std::string mk = QOR_MKCATALOG;
  // The duplicate number stops the program before it writes, so the old output must survive.
  EXPECT_EQ(run(mk + " " + dir + "/bad.msg " + dir + "/out.cat 2>/dev/null"), 1);
  EXPECT_EQ(qor::test::readFile(dir + "/out.cat"), "old");
  EXPECT_EQ(run(mk + " " + dir + "/missing.msg " + dir + "/out.cat 2>/dev/null"), 2);
  qor::test::writeFile(dir + "/good.msg", "$set 1\n1 ok\n");
  // The source is good here, but the temporary file cannot be created in a missing directory,
  // hence 2 and not 1.
  EXPECT_EQ(run(mk + " " + dir + "/good.msg " + dir + "/no/such/dir/out.cat 2>/dev/null"), 2);
  EXPECT_EQ(run(mk + " 2>/dev/null"), 1);
  Sets none;
  std::string image, error;
  EXPECT_FALSE(qor::catalog::catalogImage(none, image, error));
}

}  // namespace
