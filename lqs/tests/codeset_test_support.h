// Test helpers for the code-set layer: a table directory inside the test root, the small test
// tables of every converter family, and one-call conversions into strings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "lqs/lqs_codeset.h"
#include "lqs/tests/piecewise.h"
#include "lqs/tests/table_writer.h"
#include "testing/test_root.h"

namespace lqs_test {

typedef std::basic_string<lqs_ucs2_t> u16;

// LQSDIR of the test; table files go into its "codeset" folder.
inline std::string lqs_dir() { return qor::test::root() + "/lqs"; }
inline std::string table_dir() { return lqs_dir() + "/codeset"; }

inline void use_table_dir() {
  qor::test::makeDirs(table_dir());
  setenv("LQSDIR", lqs_dir().c_str(), 1);
}

inline void put_file(const std::string &name, const std::string &bytes) {
  qor::test::writeFile(table_dir() + "/" + name, bytes);
}

// The test tables, one per family: a few characters each, enough for every path of the
// converters.
inline std::string sbcs_test_table() {
  // 0xFF is the substitution byte and also the code of the table's substitution character.
  return sbcs_table(1, "TSBCS", {{0x80, 0x20AC}, {0xE9, 0x00E9}, {0xA4, 0x00A4}, {0xFF, 0xFFFD}},
                    0xFF, 0xFFFD);
}
inline std::string ebcdic_sbcs_test_table() {
  return sbcs_table(8, "TEBSB", {{0x4A, 0x00A2}, {0x5A, 0x0021}, {0x9F, 0x20AC}}, 0x3F, 0x001A);
}
inline std::string dbcs_test_table() {
  return dbcs_table(2, "TDBCS", {{0xA1, 0xFF61}},
                    {{0x8140, 0x3000}, {0x8141, 0x3001}, {0x82A0, 0x3042}});
}
inline std::string ebcdic_dbcs_test_table() {
  return dbcs_table(4, "TEBDB", {{0x4A, 0x00A2}, {0x5A, 0x0021}},
                    {{0x4481, 0x3042}, {0x4482, 0x3044}, {0x4040, 0x3000}});
}
inline std::string mbcs_test_table() {
  return mbcs_table("TMBCS", {{"\xA0", 0x00A0},
                              {"\x8E\xA1", 0xFF61},
                              {"\xA4\xA2", 0x3042},
                              {"\xA4\xA4", 0x3044},
                              {"\x8F\xB0\xA1", 0x4E02}});
}
// GB18030 keys: two-byte key 1 is 81 40; four-byte keys start at 24067 (81 30 81 30).
inline std::string gb_test_table() {
  const std::vector<GbRange> from = {
      {0x0080, 0x00A3, LQS_GB_TYPE_LINEAR, 24067},  // U+0080.. as 81 30 81 30..
      {0x00A4, 0x00A5, LQS_GB_TYPE_TABLE, 1},       // U+00A4: direct 0 (unmappable), U+00A5: key 2
      {0x4E02, 0x4E02, LQS_GB_TYPE_TABLE, 0},       // key 1
      {0xE000, 0xE000, 0, 0x80},                    // a single-byte record: the byte 0x80
      {0xFFFE, 0xFFFF, LQS_GB_TYPE_LINEAR, 63485},  // the last BMP four-byte forms
  };
  const std::vector<uint16_t> from_direct = {1, 0, 2};
  const std::vector<GbRange> to = {
      {1, 2, LQS_GB_TYPE_TABLE, 0},
      {24067, 24067 + 0x23, LQS_GB_TYPE_LINEAR, 0x0080},
      {63485, 63486, LQS_GB_TYPE_LINEAR, 0xFFFE},
  };
  const std::vector<uint16_t> to_direct = {0x4E02, 0x00A5};
  return gb_table("TGB18030", from, from_direct, to, to_direct);
}

// Writes every test table under its name.
inline void install_test_tables() {
  use_table_dir();
  put_file("TSBCS", sbcs_test_table());
  put_file("TEBSB", ebcdic_sbcs_test_table());
  put_file("TDBCS", dbcs_test_table());
  put_file("TEBDB", ebcdic_dbcs_test_table());
  put_file("TMBCS", mbcs_test_table());
  put_file("TGB18030", gb_test_table());
}

// Conversions in one restartable call with ample room: output, status, and the
// substitutions they made; the from-directions flush unless told not to.
typedef Outcome<char> Bytes8;
typedef Outcome<lqs_ucs2_t> Units16;

inline Bytes8 to_utf8(lqs_cs_t h, const std::string &in) {
  return convert<char, char>(h, lqs_to_utf8_r, in, false);
}
inline Units16 to_ucs2(lqs_cs_t h, const std::string &in) {
  return convert<char, lqs_ucs2_t>(h, lqs_to_ucs2_r, in, false);
}
inline Bytes8 from_utf8(lqs_cs_t h, const std::string &in, bool flush = true) {
  return convert<char, char>(h, lqs_from_utf8_r, in, flush);
}
inline Bytes8 from_ucs2(lqs_cs_t h, const u16 &in, bool flush = true) {
  return convert<lqs_ucs2_t, char>(h, lqs_from_ucs2_r, in, flush);
}

// The same conversion from a reset state in one call and in pieces sized by next().
template <class S, class D>
void expect_same_in_pieces(lqs_cs_t h, RestartFn<S, D> fn, const std::basic_string<S> &in,
                           bool flush, const std::function<unsigned()> &next) {
  h->from_state = h->to_state = 0;
  const Outcome<D> one = convert(h, fn, in, flush);
  h->from_state = h->to_state = 0;
  const Outcome<D> many = convert(h, fn, in, flush, next);
  EXPECT_EQ(one.out, many.out);
  EXPECT_EQ(one.status, many.status);
  EXPECT_EQ(one.subs, many.subs);
}

// Opens a handle that the test requires.
inline lqs_cs_t must_open(const char *name) {
  lqs_cs_t h = lqs_cs_new(name);
  EXPECT_NE(h, nullptr) << name;
  return h;
}

}  // namespace lqs_test
