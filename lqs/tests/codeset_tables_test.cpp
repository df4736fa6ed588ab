// Finding and loading code-set tables: name normalisation, the directory search, alias files
// and their limits, refusal of corrupt tables and of names that would act as paths.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <string>

#include "lqs/lqs_codeset.h"
#include "lqs/tests/codeset_test_support.h"

using namespace lqs_test;

namespace {

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    use_table_dir();
    unsetenv("BINDIR");
    setenv("LC_ALL", "C", 1);  // the C locale's code set is "ANSI_X3.4-1968" on this system
  }
  // Name stored in the table that a handle came from, or "" for NULL.
  static std::string opened(const char *name) {
    lqs_cs_t h = lqs_cs_new(name);
    if (h == nullptr) return "";
    std::string n = lqs_get_cs_name(h);
    lqs_cs_free(h);
    return n;
  }
};

TEST_F(Tables, NormalisedNames) {
  for (const char *n : {"utf-8", "UTF8", "Utf_8"}) {
    lqs_cs_t h = lqs_cs_new(n);
    EXPECT_EQ(h, utf8_cs) << n;
    EXPECT_EQ(lqs_cs_free(h), 0);
  }
  EXPECT_EQ(utf8_cs->kind, LQS_CS_UTF8);  // freeing did nothing
  EXPECT_STREQ(lqs_get_cs_name(utf8_cs), "UTF8");

  put_file("943", sbcs_table(1, "IBM-943", {}));
  put_file("ISO88591", sbcs_table(1, "ISO8859-1", {}));
  put_file("ANSIX341968", sbcs_table(1, "US-ASCII", {}));
  EXPECT_EQ(opened("KELVAD-943"), "IBM-943");
  EXPECT_EQ(opened("iso8859-1"), "ISO8859-1");
  EXPECT_EQ(opened("Iso_8859.1"), "ISO8859-1");
  for (const char *os : {"Win", "dos", "OS"}) EXPECT_EQ(opened(os), "US-ASCII") << os;
  EXPECT_EQ(opened("nosuch"), "");

  char buf[LQS_NAME_WORK_SIZE] = "untouched";
  EXPECT_EQ(lqs_os_cs_name(buf, 0), 0);
  EXPECT_STREQ(buf, "untouched");
  lqs_os_cs_name(buf, sizeof buf);
  EXPECT_STREQ(buf, "ANSIX341968");
  lqs_os_cs_name(buf, 4);
  EXPECT_STREQ(buf, "ANS");
}

// The operating system's code set comes from the environment's locale, read without changing
// the process locale, which other threads may be using meanwhile.
TEST_F(Tables, OsCodeSetLeavesTheProcessLocaleAlone) {
  put_file("ANSIX341968", sbcs_table(1, "US-ASCII", {}));
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  setenv("LC_ALL", "C.UTF-8", 1);
  lqs_cs_t h = lqs_cs_new("OS");
  EXPECT_EQ(h, utf8_cs);
  lqs_cs_free(h);
  char buf[LQS_NAME_WORK_SIZE];
  lqs_os_cs_name(buf, sizeof buf);
  EXPECT_STREQ(buf, "UTF8");
  EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");

  // A locale the system lacks: the process locale's own code set, as before.
  setenv("LC_ALL", "xx_NOSUCH.ISO-8859-99", 1);
  EXPECT_EQ(opened("win"), "US-ASCII");
  EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");
}

TEST_F(Tables, SearchPathOrder) {
  // $LQSDIR/codeset/ first, then $LQSDIR/, then $BINDIR/../generic/codeset/, then the name.
  put_file("T1", sbcs_table(1, "in-codeset", {}));
  qor::test::writeFile(lqs_dir() + "/T1", sbcs_table(1, "in-lqsdir", {}));
  qor::test::writeFile(lqs_dir() + "/T2", sbcs_table(1, "in-lqsdir", {}));
  qor::test::writeFile(qor::test::root() + "/generic/codeset/T3", sbcs_table(1, "in-bindir", {}));
  qor::test::makeDirs(qor::test::root() + "/bin");
  setenv("BINDIR", (qor::test::root() + "/bin").c_str(), 1);
  EXPECT_EQ(opened("T1"), "in-codeset");
  EXPECT_EQ(opened("T2"), "in-lqsdir");
  EXPECT_EQ(opened("T3"), "in-bindir");

  // A name with '/' is a path, not normalised, tried below each directory in turn and alone.
  const std::string cwd = qor::test::root() + "/cwd";
  qor::test::makeDirs(cwd);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  const std::string candidates[] = {table_dir(), lqs_dir(), qor::test::root() + "/generic/codeset", cwd};
  for (const std::string &dir : candidates) {
    SCOPED_TRACE(dir);
    qor::test::writeFile(dir + "/tables/x.tbl", sbcs_table(1, "by-path", {}));
    EXPECT_EQ(opened("tables/x.tbl"), "by-path");
    EXPECT_EQ(opened("TABLES/x.tbl"), "");  // not upper-cased
    ASSERT_EQ(unlink((dir + "/tables/x.tbl").c_str()), 0);
    EXPECT_EQ(opened("tables/x.tbl"), "");
  }
  qor::test::writeFile(lqs_dir() + "/tables/x.tbl", sbcs_table(1, "by-path", {}));
  unsetenv("LQSDIR");
  unsetenv("BINDIR");
  EXPECT_EQ(opened((lqs_dir() + "/tables/x.tbl").c_str()), "by-path");
}

TEST_F(Tables, LongLqsDirSkipsTheCodesetCandidate) {
  std::string dir = qor::test::root();
  while (245 - dir.size() > 51) dir += "/" + std::string(50, 'd');
  const size_t rest = 245 - dir.size();
  dir += rest == 1 ? std::string("d") : "/" + std::string(rest - 1, 'd');
  ASSERT_EQ(dir.size(), 245u);
  qor::test::writeFile(dir + "/codeset/T", sbcs_table(1, "first", {}));
  qor::test::writeFile(dir + "/T", sbcs_table(1, "second", {}));
  setenv("LQSDIR", dir.c_str(), 1);
  EXPECT_EQ(opened("T"), "second");
  dir.resize(243);  // 243 + 10 is below 255, and "/codeset/" + "T" still fits 255
  qor::test::writeFile(dir + "/codeset/T", sbcs_table(1, "first", {}));
  setenv("LQSDIR", dir.c_str(), 1);
  EXPECT_EQ(opened("T"), "first");
}

TEST_F(Tables, AliasFiles) {
  put_file("943", sbcs_table(1, "IBM-943", {}));
  put_file("PCK", " 943 \n");
  EXPECT_EQ(opened("pck"), "IBM-943");

  // Four alias files and the table: found. Five alias files: not found.
  put_file("A1", "A2");
  put_file("A2", "A3");
  put_file("A3", "\tA4\r\n");
  put_file("A4", "943");
  EXPECT_EQ(opened("A1"), "IBM-943");
  put_file("A0", "A1");
  EXPECT_EQ(opened("A0"), "");
  put_file("LOOP", "LOOP");
  EXPECT_EQ(opened("LOOP"), "");

  // Alias text never leaves the directory.
  qor::test::writeFile(lqs_dir() + "/OUT", sbcs_table(1, "outside", {}));
  for (const char *text : {"../OUT", "sub/943", "..", "a\\b", ""}) {
    put_file("BAD", text);
    EXPECT_EQ(opened("BAD"), "") << text;
  }
  // Only 32 bytes of alias text count.
  put_file(std::string(32, 'L'), sbcs_table(1, "long", {}));
  put_file("LONG", std::string(40, 'L'));
  EXPECT_EQ(opened("LONG"), "long");
}

TEST_F(Tables, TableSizeBoundary) {
  put_file("T943", sbcs_table(1, "T943", {}));
  // 1760 bytes without the magic: an alias file whose text (NULs ignored) names T943.
  std::string alias = "T943";
  alias.resize(1760, '\0');
  put_file("A1760", alias);
  EXPECT_EQ(opened("A1760"), "T943");
  // 1759 bytes with the magic at byte 8: an alias file too, naming "T943ucv".
  std::string short_table = sbcs_table(1, "T943", {}).substr(0, 1759);
  memcpy(&short_table[0], "T943\0\0\0\0", 8);
  memset(&short_table[11], 0, short_table.size() - 11);
  put_file("S1759", short_table);
  EXPECT_EQ(opened("S1759"), "");
  put_file("T943ucv", sbcs_table(1, "via-alias", {}));
  EXPECT_EQ(opened("S1759"), "via-alias");
  // Exactly 1760 bytes with the magic is a table.
  std::string minimal(1760, '\0');
  memcpy(&minimal[8], "ucv", 3);
  minimal[48] = LQS_CS_PASS;
  put_file("MIN", minimal);
  lqs_cs_t h = lqs_cs_new("MIN");
  ASSERT_NE(h, nullptr);
  int size = 0;
  EXPECT_EQ(lqs_cs_table(h, &size), h->table);
  EXPECT_EQ(size, 1760);
  EXPECT_EQ(h->kind, LQS_CS_PASS);
  lqs_cs_free(h);
}

TEST_F(Tables, OnlyRegularFilesAreRead) {
  qor::test::makeDirs(table_dir() + "/DIR");
  EXPECT_EQ(opened("DIR"), "");
  ASSERT_EQ(mkfifo((table_dir() + "/FIFO").c_str(), 0600), 0);
  EXPECT_EQ(opened("FIFO"), "");  // and does not block
  put_file("TARGET", sbcs_table(1, "target", {}));
  ASSERT_EQ(symlink("TARGET", (table_dir() + "/LINK").c_str()), 0);
  EXPECT_EQ(opened("LINK"), "target");
  // A file above the size cap is not read (a sparse file: nothing is written).
  std::string huge = sbcs_table(1, "huge", {});
  put_file("HUGE", huge);
  ASSERT_EQ(truncate((table_dir() + "/HUGE").c_str(), LQS_TABLE_FILE_CAP + 1), 0);
  EXPECT_EQ(opened("HUGE"), "");
  ASSERT_EQ(truncate((table_dir() + "/HUGE").c_str(), LQS_TABLE_FILE_CAP), 0);
  EXPECT_EQ(opened("HUGE"), "huge");
}

TEST_F(Tables, OutsideNamesNeverActAsPaths) {
  put_file("X", sbcs_table(1, "x", {}));
  qor::test::writeFile(lqs_dir() + "/sub/X", sbcs_table(1, "sub-x", {}));
  EXPECT_EQ(opened("sub/X"), "sub-x");  // the program's own names may be paths
  for (const char *n : {"sub/X", "../codeset/X", "..X", "a\\b"}) {
    EXPECT_EQ(lqs_cs_new_by_name(n), nullptr) << n;
  }
  lqs_cs_t h = lqs_cs_new_by_name("x");
  ASSERT_NE(h, nullptr);
  lqs_cs_free(h);
}

// A table image with one 16-bit or 32-bit field changed.
std::string patched16(std::string img, size_t off, uint16_t v) {
  img[off] = static_cast<char>(v), img[off + 1] = static_cast<char>(v >> 8);
  return img;
}
std::string patched32(std::string img, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) img[off + i] = static_cast<char>(v >> (8 * i));
  return img;
}
uint16_t get16(const std::string &img, size_t off) {
  return static_cast<uint16_t>(static_cast<uint8_t>(img[off]) | (static_cast<uint8_t>(img[off + 1]) << 8));
}

TEST_F(Tables, CorruptTablesAreRefused) {
  const std::string sbcs = sbcs_test_table(), dbcs = dbcs_test_table(),
                    ebdb = ebcdic_dbcs_test_table(), mbcs = mbcs_test_table(), gb = gb_test_table();
  const size_t gb_section = get16(gb, LQS_TBL_GB_SECTION);
  const size_t gb_array = gb_section + LQS_GB_ARRAY;
  auto gb_off = [&](int slot) {
    return static_cast<uint32_t>(static_cast<uint8_t>(gb[gb_section + slot]) |
                                 (static_cast<uint8_t>(gb[gb_section + slot + 1]) << 8));
  };
  // The first node of the multi-byte table's lead 0x8F and the prefix of its row for U+4E02.
  const uint16_t mb_node = get16(mbcs, LQS_TBL_TO_UCS + 2 * 0x8F);
  const size_t mb_row = LQS_TBL_MIN_SIZE + 4 * get16(mbcs, LQS_TBL_FROM_ROWS + 2 * 0x4E);
  const size_t mb_prefix = LQS_TBL_MIN_SIZE + 16 * get16(mbcs, mb_row + 4 * 0x02);
  const size_t big = 0xFFFE;
  struct Case {
    const char *name;
    std::string image;
  } cases[] = {
      {"mapping offset negative", patched32(sbcs, 0, 0xFFFFFFF0u)},
      {"mapping offset beyond the file", patched32(sbcs, 0, static_cast<uint32_t>(sbcs.size() + 1))},
      {"single-byte row beyond the file", patched16(sbcs, LQS_TBL_FROM_ROWS + 2 * 0xFF, big)},
      {"row that ends beyond the file", patched32(sbcs, 0, static_cast<uint32_t>(sbcs.size() - 255))},
      {"double-byte row beyond the file", patched16(dbcs, LQS_TBL_FROM_ROWS + 2 * 0x30, big)},
      {"double-byte lead node beyond the file", patched16(dbcs, LQS_TBL_TO_UCS + 2 * 0x81, big)},
      {"double-byte single node beyond the file", patched16(dbcs, LQS_TBL_TO_UCS, big)},
      {"EBCDIC unused lead node beyond the file", patched16(ebdb, LQS_TBL_TO_UCS + 2 * 0xFE, big)},
      {"multi-byte row beyond the file", patched16(mbcs, LQS_TBL_FROM_ROWS + 2 * 0x4E, big)},
      {"multi-byte prefix record beyond the file", patched16(mbcs, mb_row + 4 * 0x02, big)},
      {"multi-byte prefix longer than 14", patched16(mbcs, mb_prefix + 14, 15)},
      {"multi-byte lead node beyond the file", patched16(mbcs, LQS_TBL_TO_UCS + 2 * 0x8F, big)},
      {"multi-byte node count beyond the file",
       patched16(mbcs, LQS_TBL_MIN_SIZE + 4 * mb_node, 0xFFFF)},
      {"multi-byte inner node beyond the file",
       patched16(mbcs, LQS_TBL_MIN_SIZE + 4 * mb_node + 4, big)},
      {"GB18030 section beyond the file", patched16(gb, LQS_TBL_GB_SECTION, 0xFFF0)},
      {"GB18030 offset beyond the array", patched32(gb, gb_section + LQS_GB_TO_DIRECT, 100000)},
      {"GB18030 negative offset", patched32(gb, gb_section + LQS_GB_FROM_RECORDS, 0xFFFFFFFFu)},
      {"GB18030 block entry beyond the records",
       patched16(gb, gb_array + 2 * gb_off(LQS_GB_TO_BLOCKS), 4)},
      {"GB18030 direct values beyond the array",
       patched16(gb, gb_array + 2 * (gb_off(LQS_GB_FROM_RECORDS) + 4 + 3), 0xFFF0)},
      {"GB18030 block index beyond the array", gb.substr(0, gb_array + 2 * gb_off(LQS_GB_TO_BLOCKS) + 10)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put_file("BAD", c.image);
    EXPECT_EQ(lqs_cs_new("BAD"), nullptr);
  }
  // The unchanged tables load.
  for (const std::string *img : {&sbcs, &dbcs, &ebdb, &mbcs, &gb}) {
    put_file("GOOD", *img);
    lqs_cs_t h = lqs_cs_new("GOOD");
    EXPECT_NE(h, nullptr);
    lqs_cs_free(h);
  }
}

// Cutting a table anywhere gives a refused table or one whose converters stay inside it (the
// sanitizer build checks the reads).
TEST_F(Tables, TruncatedTablesLoadSafely) {
  for (const std::string &img : {sbcs_test_table(), dbcs_test_table(), ebcdic_dbcs_test_table(),
                                 mbcs_test_table(), gb_test_table()}) {
    for (size_t cut = LQS_TBL_MIN_SIZE; cut < img.size(); cut += 97) {
      put_file("CUT", img.substr(0, cut));
      lqs_cs_t h = lqs_cs_new("CUT");
      if (h == nullptr) continue;
      std::string all;
      for (int b = 0; b < 256; ++b) all += static_cast<char>(b), all += static_cast<char>(255 - b);
      to_utf8(h, all);
      from_utf8(h, "\u00E9\u3042\u4E02\uFFFF\U00010000");
      lqs_cs_free(h);
    }
  }
}

}  // namespace
