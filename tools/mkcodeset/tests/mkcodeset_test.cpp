// The generated tables, read back through the format alone, give what iconv gives; the list of
// tables and aliases is consistent.
#include <ctype.h>
#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lqs/lqs_table_format.h"
#include "tools/mkcodeset/codesets.h"
#include "tools/mkcodeset/gb18030_keys.h"
#include "tools/mkcodeset/tests/table_reader.h"

namespace mkcodeset {
namespace {

using test::TableReader;

// Builds tables in memory for a selection of code sets and compares their lookups with iconv's
// answers. For each parameter the fixture finds the definition, opens a probe, builds the image
// and wraps it in a reader; the tests then run probe and reader side by side over the same
// characters or byte sequences. A separate test checks the lists of tables and aliases without
// building anything.
const CodeSetDef &codeSet(const std::string &iconvName) {
  for (const CodeSetDef &def : codeSets()) {
    if (iconvName == def.iconv) {
      return def;
    }
  }
  throw std::runtime_error("no such code set " + iconvName);
}

std::string bytesOf(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) {
    s.push_back(static_cast<char>(b));
  }
  return s;
}

class GeneratedTable : public ::testing::TestWithParam<const char *> {
 protected:
  // The order matters: the build needs the definition and the open probe, and the reader needs the
  // finished image. The probe stays open because the tests question it again.
  void SetUp() override {
    def_ = &codeSet(GetParam());
    probe_.reset(new GlibcProbe(def_->iconv));
    image_ = buildTable(*probe_, def_->file, def_->kind);
    reader_.reset(new TableReader(image_));
  }

  // Every sequence a converter of this kind reads as one character.
  std::vector<std::string> sequences() const {
    std::vector<std::string> all;
    switch (def_->kind) {
      case kSingleByte:
      case kEbcdicSingleByte:
        for (int b = 0; b < 256; b++) all.push_back(bytesOf({b}));
        break;
      case kDoubleByte:
      case kMultiByte:
        for (int b = 0x80; b < 256; b++) {
          // The table's own class decides how many bytes follow, and leads of length 0 add nothing
          // here; ToUcsGivesIconvCharacter checks those against iconv separately.
          int n = reader_->charLength(static_cast<uint8_t>(b));
          if (n == 1) all.push_back(bytesOf({b}));
          for (int t = 0; n >= 2 && t < 256; t++) {
            if (n == 2) all.push_back(bytesOf({b, t}));
            // A three-byte lead takes every second byte but only third bytes from 0x80 up, which
            // makes 256 * 128 = 32768 sequences per lead.
            for (int u = 0x80; n == 3 && u < 256; u++) all.push_back(bytesOf({b, t, u}));
          }
        }
        break;
      case kEbcdicDoubleByte:
        for (int b = 0; b < 256; b++) {
          if (b != kShiftOut && b != kShiftIn) all.push_back(bytesOf({b}));
          // Bytes 0x40 to 0xFE are tried both alone and as the first of a pair, since in this
          // family the shift state, not the byte, tells the two apart.
          for (int t = 0; b >= 0x40 && b < 0xFF && t < 256; t++) all.push_back(bytesOf({b, t}));
        }
        break;
      case kGb18030:
        for (uint32_t key = 1; key <= kGbLastBmpKey; key++) all.push_back(gb18030Form(key));
        break;
    }
    return all;
  }

  const CodeSetDef *def_ = nullptr;
  std::unique_ptr<GlibcProbe> probe_;
  Bytes image_;
  std::unique_ptr<TableReader> reader_;
};

TEST_P(GeneratedTable, FixedPartNamesTheCodeSet) {
  ASSERT_GE(image_.size(), static_cast<size_t>(LQS_TBL_MIN_SIZE));
  EXPECT_EQ(0, memcmp(&image_[LQS_TBL_MAGIC], LQS_TBL_MAGIC_TEXT, LQS_TBL_MAGIC_LEN));
  EXPECT_EQ(def_->file, reader_->name());
  EXPECT_EQ(def_->kind, reader_->kind());
  // Compares two truth values, so the test also fails when a table of another kind carries the
  // EBCDIC scheme.
  EXPECT_EQ(def_->kind == kEbcdicSingleByte,
            (image_[LQS_TBL_SCHEME] | image_[LQS_TBL_SCHEME + 1] << 8) ==
                LQS_TBL_SCHEME_EBCDIC_SBCS);
}

TEST_P(GeneratedTable, FromUcsGivesIconvBytes) {
  std::string expected;
  for (char32_t ch = 0; ch < kUcs2End; ch++) {
    if (isSurrogate(ch)) continue;
    if (!probe_->fromUcs(ch, expected)) {
      // The reader returns an empty string for an unmappable character, so the expected text must
      // be empty too and not keep the previous character's bytes.
      expected.clear();
    } else if (def_->kind == kEbcdicDoubleByte && expected.size() == 4) {
      expected = expected.substr(1, 2);  // the shift bytes are the converter's business
    }
    ASSERT_EQ(hexBytes(expected), hexBytes(reader_->fromUcs(static_cast<uint16_t>(ch))))
        << "U+" << std::hex << static_cast<uint32_t>(ch);
  }
}

TEST_P(GeneratedTable, ToUcsGivesIconvCharacter) {
  const bool asciiBased = def_->kind == kDoubleByte || def_->kind == kMultiByte;
  for (const std::string &bytes : sequences()) {
    std::string probeBytes = bytes;
    if (def_->kind == kEbcdicDoubleByte && bytes.size() == 2) {
      // The probe starts in the initial single-byte state, so without the shift out iconv would
      // read the pair as two characters.
      probeBytes = bytesOf({kShiftOut}) + bytes + bytesOf({kShiftIn});
    }
    ASSERT_EQ(ucs2Entry(*probe_, probeBytes), reader_->toUcs(bytes)) << hexBytes(bytes);
  }
  if (asciiBased) {
    // An undefined lead byte begins no character that iconv reads.
    for (int b = 0x80; b < 256; b++) {
      if (reader_->charLength(static_cast<uint8_t>(b)) != 0) continue;
      // The round with t = -1 tries the byte alone; the other 256 add each possible second byte.
      // Incomplete is accepted as well as Invalid, because only a finished character would
      // contradict the table.
      for (int t = -1; t < 256; t++) {
        std::string lead = t < 0 ? bytesOf({b}) : bytesOf({b, t});
        ProbeResult result;
        probe_->toOneUcs(lead, result);
        ASSERT_NE(ProbeResult::Ok, result) << hexBytes(lead);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CodeSets, GeneratedTable,
                         ::testing::Values("ISO-8859-1", "ISO-8859-15", "CP1252", "IBM037",
                                           "IBM1047", "SHIFT_JIS", "EUC-JP", "IBM930", "GB18030"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // Test name suffixes may not contain hyphens, so "ISO-8859-1" becomes
                           // "ISO88591".
                           std::string name;
                           for (const char *p = info.param; *p; p++) {
                             if (isalnum(static_cast<unsigned char>(*p))) name.push_back(*p);
                           }
                           return name;
                         });

bool isNormalised(const std::string &name) {
  for (char c : name) {
    if (!isdigit(static_cast<unsigned char>(c)) && !isupper(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  // Names may have 1 to 31 characters.
  return !name.empty() && name.size() < 32;
}

TEST(CodeSetList, NamesAreNormalisedUniqueAndAliasesReachTables) {
  std::set<std::string> tables, files;
  for (const CodeSetDef &def : codeSets()) {
    EXPECT_TRUE(isNormalised(def.file)) << def.file;
    // Tables and aliases share this set because both become files in one directory, where a
    // repeated name would overwrite the earlier file.
    EXPECT_TRUE(files.insert(def.file).second) << def.file;
    tables.insert(def.file);
  }
  for (const AliasDef &alias : aliases()) {
    EXPECT_TRUE(isNormalised(alias.name)) << alias.name;
    EXPECT_TRUE(files.insert(alias.name).second) << alias.name;
    // The target has to be a table: an alias that names another alias fails here.
    EXPECT_TRUE(tables.count(alias.target)) << alias.name << " -> " << alias.target;
  }
  for (const char *needed : {"DEFAULT", "OSDEFAULT", "ANSIX341968", "ISO88591", "ISO885915",
                             "CP1252", "IBM037", "IBM1047", "SHIFTJIS", "EUCJP", "IBM930",
                             "GB18030"}) {
    EXPECT_TRUE(files.count(needed)) << needed;
  }
}

}  // namespace
}  // namespace mkcodeset
