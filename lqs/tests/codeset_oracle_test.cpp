// Every generated code-set table converts each character as the C library's iconv does, apart
// from the differences listed in the "Known differences" section, and every mappable UCS-2
// character survives the trip into the code set and back.
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_table_format.h"
#include "tools/mkcodeset/gb18030_keys.h"
#include "tools/mkcodeset/glibc_probe.h"

namespace {

using mkcodeset::GlibcProbe;
using mkcodeset::ProbeResult;

struct Table {
  std::string file, iconv;
  int kind;
};

struct Alias {
  std::string name, target;
};

// The tables and aliases the generator wrote, from its manifest.
void readManifest(std::vector<Table> *tables, std::vector<Alias> *aliases) {
  std::ifstream in(QOR_CODESET_MANIFEST);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string what, a, b;
    int kind = 0;
    fields >> what >> a >> b;
    if (what == "table" && (fields >> kind) && tables) tables->push_back({a, b, kind});
    if (what == "alias" && aliases) aliases->push_back({a, b});
  }
}

// Test names and failure messages show the table's file name.
void PrintTo(const Table &table, std::ostream *os) { *os << table.file; }

std::vector<Table> manifestTables() {
  std::vector<Table> tables;
  readManifest(&tables, nullptr);
  return tables;
}

bool isSurrogate(uint32_t ch) { return ch >= 0xD800 && ch <= 0xDFFF; }
bool isEbcdic(int kind) { return kind == LQS_CS_EBCDIC_SBCS || kind == LQS_CS_EBCDIC_DBCS; }
bool isAsciiBased(int kind) {
  return kind == LQS_CS_SBCS || kind == LQS_CS_DBCS || kind == LQS_CS_MBCS;
}

std::string utf8Of(uint32_t ch) {
  std::string s;
  if (ch < 0x80) {
    s.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    s.push_back(static_cast<char>(0xC0 | ch >> 6));
    s.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | ch >> 12));
    s.push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
  return s;
}

std::string bytesOf(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// ---- Known differences ----
// Everything the library does on purpose unlike iconv is decided here, and only here.
//  1. ASCII-based families copy bytes 0x00-0x7F and U+0000-U+007F unchanged (iconv's SHIFT_JIS
//     reads 0x5C as U+00A5 and 0x7E as U+203E, and writes U+005C and U+007E as double bytes).
//  2. EBCDIC families read the invariant bytes and write the invariant values through the
//     built-in code page 037 table, in which byte 0x15 and U+000A correspond (iconv: 0x15 is
//     U+0085); in a code page whose invariant positions hold other characters (IBM930's
//     katakana at 0x81-0xFE), those characters read back as the code page 037 letters. U+000E
//     written to a stateful EBCDIC code set is a shift-out, so the final shift-in follows it.
//  3. Where iconv reports an error, the library writes one substitution character (U+003F, or
//     0x3F in ASCII-based and 0x6F in EBCDIC output) and counts it.
//     A GB18030 two-byte form whose second byte is outside its ranges (0x7F) substitutes the
//     lead byte only; the second byte is read again as a character of its own.
//  4. A character iconv writes as a sequence of characters (a decomposition) or reads as more
//     than one character or beyond UCS-2 is one substitution too, and so is U+FFFF read from a
//     code set: the tables hold 0xFFFF as their mark of an undefined entry.
// Inside an EBCDIC double-byte run the bytes below 0x40 read as single bytes: iconv refuses
// them there, and they are not compared.
class KnownDifferences {
 public:
  explicit KnownDifferences(int kind) : kind_(kind) {
    if (!isEbcdic(kind)) return;
    GlibcProbe cp037("IBM037");
    for (int b = 0; b < 256; b++) {
      ProbeResult r;
      ebToUcs_[b] = static_cast<uint16_t>(cp037.toOneUcs(bytesOf({b}), r));
      if (ebToUcs_[b] < 0x100) ucsToEb_[ebToUcs_[b]] = static_cast<uint8_t>(b);
    }
    ebToUcs_[0x15] = 0x000A;
    ucsToEb_[0x000A] = 0x15;
  }

  // Rules 1 and 2 for a character: the bytes the library writes for it whatever the table says.
  bool fixedBytes(uint32_t ch, std::string &bytes) const {
    if (isAsciiBased(kind_) || kind_ == LQS_CS_GB18030) {
      if (ch >= 0x80) return false;
      bytes = std::string(1, static_cast<char>(ch));
      return true;
    }
    if (ch >= 0x100 || !invariantUcs(ch)) return false;
    bytes = std::string(1, static_cast<char>(ucsToEb_[ch]));
    if (kind_ == LQS_CS_EBCDIC_DBCS && ch == LQS_EBCDIC_SO) bytes += static_cast<char>(LQS_EBCDIC_SI);
    return true;
  }

  // Rules 1 and 2 for a single byte read outside a double-byte run.
  bool fixedUcs(uint8_t byte, uint16_t &ch) const {
    if (isAsciiBased(kind_) || kind_ == LQS_CS_GB18030) {
      if (byte >= 0x80) return false;
      ch = byte;
      return true;
    }
    if (!invariantByte(byte)) return false;
    ch = ebToUcs_[byte];
    return true;
  }

  // Rules 3 and 4: the substitution byte of this family.
  std::string substitution() const { return isEbcdic(kind_) ? "\x6F" : "\x3F"; }

  // Rule 4 for what iconv wrote: does the library's family hold it as one character?
  bool fitsFamily(const std::string &bytes) const {
    switch (kind_) {
      case LQS_CS_SBCS:
      case LQS_CS_EBCDIC_SBCS: return bytes.size() == 1;
      case LQS_CS_DBCS: return bytes.size() <= 2;
      case LQS_CS_EBCDIC_DBCS:
        return bytes.size() == 1 || (bytes.size() == 4 && bytes[0] == LQS_EBCDIC_SO &&
                                     bytes[3] == LQS_EBCDIC_SI);
      default: return true;
    }
  }

  static bool invariantByte(uint8_t b) {
    static const std::set<int> bytes = [] {
      std::set<int> s;
      const int ranges[][2] = {{0x00, 0x03}, {0x05, 0x05}, {0x07, 0x07}, {0x0B, 0x13},
                               {0x15, 0x16}, {0x18, 0x19}, {0x1C, 0x1F}, {0x25, 0x27},
                               {0x2D, 0x2F}, {0x32, 0x32}, {0x37, 0x37}, {0x3C, 0x3D},
                               {0x3F, 0x40}, {0x4B, 0x4E}, {0x50, 0x50}, {0x5C, 0x5E},
                               {0x60, 0x61}, {0x6B, 0x6F}, {0x7A, 0x7A}, {0x7D, 0x7E},
                               {0x81, 0x89}, {0x91, 0x99}, {0xA2, 0xA9}, {0xC1, 0xC9},
                               {0xD1, 0xD9}, {0xE2, 0xE9}, {0xF0, 0xF9}};
      for (const auto &r : ranges)
        for (int b = r[0]; b <= r[1]; b++) s.insert(b);
      return s;
    }();
    return bytes.count(b) != 0;
  }

  static bool invariantUcs(uint32_t ch) {
    return ch <= 0x20 || (ch >= 0x25 && ch <= 0x3F) || (ch >= 0x41 && ch <= 0x5A) || ch == 0x5F ||
           (ch >= 0x61 && ch <= 0x7A) || ch == 0x7F;
  }

 private:
  int kind_;
  uint16_t ebToUcs_[256] = {};
  uint8_t ucsToEb_[256] = {};
};

// ---- The library's side ----

// No table-driven code set has a trail byte below this one.
constexpr int kLowestTrail = 0x40;

struct LibResult {
  std::string bytes;
  std::u16string units;
  unsigned subs;
};

class OracleTable : public ::testing::TestWithParam<Table> {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, lqs_set_dir(QOR_CODESET_DIR));
    lqs_init();
    cs_ = lqs_cs_new(GetParam().file.c_str());
    ASSERT_NE(nullptr, cs_) << GetParam().file;
    ASSERT_EQ(GetParam().kind, cs_->kind);
    ASSERT_STREQ(GetParam().file.c_str(), lqs_get_cs_name(cs_));
    probe_.reset(new GlibcProbe(GetParam().iconv));
    known_.reset(new KnownDifferences(GetParam().kind));
  }
  void TearDown() override { lqs_cs_free(cs_); }

  int kind() const { return GetParam().kind; }

  LibResult fromUcs2(uint16_t ch) {
    char out[16];
    int n = lqs_from_ucs2(cs_, &ch, 1, out, sizeof out);
    return {std::string(out, n), {}, lqs_cs_take_subs(cs_)};
  }
  LibResult fromUtf8(uint32_t ch) {
    std::string in = utf8Of(ch);
    char out[16];
    int n = lqs_from_utf8(cs_, in.data(), static_cast<int>(in.size()), out, sizeof out);
    return {std::string(out, n), {}, lqs_cs_take_subs(cs_)};
  }
  LibResult toUcs2(const std::string &in) {
    lqs_ucs2_t out[8];
    int n = lqs_to_ucs2(cs_, in.data(), static_cast<int>(in.size()), out, 8);
    return {{}, std::u16string(out, out + n), lqs_cs_take_subs(cs_)};
  }
  LibResult toUtf8(const std::string &in) {
    char out[32];
    int n = lqs_to_utf8(cs_, in.data(), static_cast<int>(in.size()), out, sizeof out);
    return {std::string(out, n), {}, lqs_cs_take_subs(cs_)};
  }

  // The bytes the library must write for a character, and whether that is a substitution.
  std::string expectedBytes(uint32_t ch, bool &substituted) {
    std::string bytes;
    substituted = false;
    if (known_->fixedBytes(ch, bytes)) return bytes;
    if (probe_->fromUcs(ch, bytes) && known_->fitsFamily(bytes)) return bytes;
    substituted = true;
    return known_->substitution();
  }

  // The character the library must read from a byte sequence it takes as one character;
  // 0x3F with substituted set when iconv has none for it.
  uint16_t expectedUcs(const std::string &seq, bool &substituted) {
    substituted = false;
    uint16_t fixed;
    if (seq.size() == 1 && known_->fixedUcs(static_cast<uint8_t>(seq[0]), fixed)) return fixed;
    std::string probeSeq = seq;
    if (kind() == LQS_CS_EBCDIC_DBCS && seq.size() > 1) {
      probeSeq = std::string(1, LQS_EBCDIC_SO) + seq.substr(1, 2) + std::string(1, LQS_EBCDIC_SI);
    }
    ProbeResult r;
    uint32_t ch = probe_->toOneUcs(probeSeq, r);
    if (r == ProbeResult::Ok && ch < 0xFFFF && !isSurrogate(ch)) return static_cast<uint16_t>(ch);
    substituted = true;
    return 0x3F;
  }

  // Byte sequences the library reads as one character: every single byte, and every sequence of
  // the length its lead byte's class gives (second bytes from kLowestTrail, bytes beyond the
  // second limited to EUC's trail range). Kind 4 double-byte sequences are given as SO, lead,
  // trail, SI.
  std::vector<std::string> sequences() {
    std::vector<std::string> all;
    int size = 0;
    const unsigned char *table = lqs_cs_table(cs_, &size);
    auto cls = [&](int b) { return table[LQS_TBL_CLASSES + b]; };
    switch (kind()) {
      case LQS_CS_SBCS:
      case LQS_CS_EBCDIC_SBCS:
        for (int b = 0; b < 256; b++) all.push_back(bytesOf({b}));
        break;
      case LQS_CS_DBCS:
      case LQS_CS_MBCS:
        for (int b = 0; b < 256; b++) {
          int n = b < 0x80 ? 1 : cls(b);
          if (kind() == LQS_CS_DBCS && n != 2) n = 1;
          if (n == 1 || n == LQS_TBL_CLASS_UNDEFINED) all.push_back(bytesOf({b}));
          for (int t = kLowestTrail; n >= 2 && n <= 4 && t < 256; t++) {
            std::string seq = bytesOf({b, t});
            if (n == 2) all.push_back(seq);
            for (int u = 0xA1; n >= 3 && u < 0xFF; u++) {
              if (n == 3) all.push_back(seq + bytesOf({u}));
              for (int v = 0xA1; n == 4 && v < 0xFF && t >= 0xA1 && t <= 0xB0; v++)
                all.push_back(seq + bytesOf({u, v}));
            }
          }
        }
        break;
      case LQS_CS_EBCDIC_DBCS:
        for (int b = 0; b < 256; b++) {
          if (b != LQS_EBCDIC_SO && b != LQS_EBCDIC_SI) all.push_back(bytesOf({b}));
          for (int t = 0x40; b >= 0x40 && b < 0xFF && t < 0xFF; t++)
            all.push_back(bytesOf({LQS_EBCDIC_SO, b, t, LQS_EBCDIC_SI}));
        }
        break;
      case LQS_CS_GB18030:
        for (int b = 0; b <= 0x80; b++) all.push_back(bytesOf({b}));
        all.push_back(bytesOf({0xFF}));
        for (uint32_t key = 1; key <= mkcodeset::kGbLastBmpKey; key++)
          all.push_back(mkcodeset::gb18030Form(key));
        break;
    }
    return all;
  }

  lqs_cs_t cs_ = nullptr;
  std::unique_ptr<GlibcProbe> probe_;
  std::unique_ptr<KnownDifferences> known_;
};

TEST_P(OracleTable, WritesEveryCharacterAsIconvDoes) {
  for (uint32_t ch = 0; ch < 0x10000; ch++) {
    if (isSurrogate(ch)) continue;
    bool substituted;
    std::string expected = expectedBytes(ch, substituted);
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << ch);
    LibResult viaUcs2 = fromUcs2(static_cast<uint16_t>(ch));
    ASSERT_EQ(mkcodeset::hexBytes(expected), mkcodeset::hexBytes(viaUcs2.bytes));
    ASSERT_EQ(substituted ? 1u : 0u, viaUcs2.subs);
    LibResult viaUtf8 = fromUtf8(ch);
    ASSERT_EQ(mkcodeset::hexBytes(expected), mkcodeset::hexBytes(viaUtf8.bytes));
    ASSERT_EQ(substituted ? 1u : 0u, viaUtf8.subs);
  }
}

TEST_P(OracleTable, ReadsEveryCharacterAsIconvDoes) {
  for (const std::string &seq : sequences()) {
    // A kind 4 sequence is SO, lead, trail, SI: the character is the middle.
    std::string key = seq;
    if (kind() == LQS_CS_EBCDIC_DBCS && seq.size() == 4) key = seq.substr(0, 3);
    bool substituted;
    std::u16string expected(1, expectedUcs(key, substituted));
    if (kind() == LQS_CS_GB18030 && seq.size() == 2 && seq[1] == 0x7F) expected += u'\x7F';
    SCOPED_TRACE(mkcodeset::hexBytes(seq));
    LibResult units = toUcs2(seq);
    ASSERT_EQ(expected, units.units);
    ASSERT_EQ(substituted ? 1u : 0u, units.subs);
    LibResult utf8 = toUtf8(seq);
    std::string expectedUtf8;
    for (char16_t unit : expected) expectedUtf8 += utf8Of(unit);
    ASSERT_EQ(mkcodeset::hexBytes(expectedUtf8), mkcodeset::hexBytes(utf8.bytes));
    ASSERT_EQ(substituted ? 1u : 0u, utf8.subs);
  }
}

// Every lead byte before a byte that no table lets trail it reads as one '?', and that byte as
// itself.
TEST_P(OracleTable, ALeadBeforeALowByteIsOneSubstitution) {
  if (kind() != LQS_CS_DBCS && kind() != LQS_CS_MBCS) return;
  int size = 0;
  const unsigned char *table = lqs_cs_table(cs_, &size);
  for (int b = 0x80; b < 256; b++) {
    const int n = table[LQS_TBL_CLASSES + b];
    if (n < 2 || n > 4) continue;
    for (int t = 0; t < kLowestTrail; t++) {
      SCOPED_TRACE(mkcodeset::hexBytes(bytesOf({b, t})));
      LibResult units = toUcs2(bytesOf({b, t}));
      ASSERT_EQ(units.units, (std::u16string{u'?', static_cast<char16_t>(t)}));
      ASSERT_EQ(units.subs, 1u);
    }
  }
}

TEST_P(OracleTable, MappableCharactersRoundTrip) {
  int roundTrips = 0;
  for (uint32_t ch = 0; ch < 0xFFFF; ch++) {
    if (isSurrogate(ch)) continue;
    bool substituted;
    std::string bytes = expectedBytes(ch, substituted), fixed;
    if (substituted || (kind() == LQS_CS_EBCDIC_DBCS && ch == LQS_EBCDIC_SO)) continue;
    // Where the library writes what iconv writes, iconv must read it back as the character;
    // where rules 1 and 2 give the bytes, they must not be those of another character.
    ProbeResult r;
    uint16_t other;
    if (!known_->fixedBytes(ch, fixed) && probe_->toOneUcs(bytes, r) != ch) continue;
    if (bytes.size() == 1 && known_->fixedUcs(static_cast<uint8_t>(bytes[0]), other) &&
        other != ch) {
      continue;
    }
    uint16_t unit = static_cast<uint16_t>(ch);
    LibResult written = fromUcs2(unit);
    LibResult back = toUcs2(written.bytes);
    ASSERT_EQ(std::u16string(1, unit), back.units) << "U+" << std::hex << ch;
    ASSERT_EQ(0u, back.subs) << "U+" << std::hex << ch;
    roundTrips++;
  }
  EXPECT_GE(roundTrips, 128);
}

std::string testName(const ::testing::TestParamInfo<Table> &info) { return info.param.file; }

INSTANTIATE_TEST_SUITE_P(Generated, OracleTable, ::testing::ValuesIn(manifestTables()), testName);

// ---- The directory as Linux and Solaris systems name their code sets ----

class CodeSetDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, lqs_set_dir(QOR_CODESET_DIR));
    lqs_init();
  }

  // The table name a code-set name leads to, or "" when none.
  std::string tableOf(const char *name) {
    lqs_cs_t cs = lqs_cs_new(name);
    std::string table = cs ? lqs_get_cs_name(cs) : "";
    lqs_cs_free(cs);
    return table;
  }
};

TEST_F(CodeSetDirectory, ManifestListsTheRequiredTables) {
  // The table tests above are made from the manifest: an empty one would pass unnoticed.
  std::set<std::string> files;
  for (const Table &table : manifestTables()) files.insert(table.file);
  for (const char *needed : {"ANSIX341968", "ISO88591", "ISO885915", "CP1252", "IBM037",
                             "IBM1047", "SHIFTJIS", "EUCJP", "IBM930", "GB18030"}) {
    EXPECT_TRUE(files.count(needed)) << needed;
  }
}

TEST_F(CodeSetDirectory, EveryAliasLeadsToItsTable) {
  std::vector<Table> tables;
  std::vector<Alias> aliases;
  readManifest(&tables, &aliases);
  ASSERT_FALSE(aliases.empty());
  for (const Alias &alias : aliases) EXPECT_EQ(alias.target, tableOf(alias.name.c_str())) << alias.name;
  EXPECT_NE("", tableOf("DEFAULT"));
  EXPECT_NE("", tableOf("OSDEFAULT"));
}

TEST_F(CodeSetDirectory, LocaleCodeSetNamesAllOpen) {
  // What nl_langinfo(CODESET) reports for the locales the C library ships, and the spellings
  // other systems use for the same code sets.
  const char *names[] = {
      "ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-5", "ISO-8859-6",
      "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14",
      "ISO-8859-15", "CP1251", "CP1255", "KOI8-R", "KOI8-U", "KOI8-T", "TIS-620", "RK1048",
      "PT154", "GEORGIAN-PS", "ARMSCII-8", "GBK", "GB2312", "EUC-KR", "BIG5", "BIG5-HKSCS",
      "EUC-JP", "EUC-TW", "GB18030",
      "646", "ISO8859-1", "ISO8859-15", "eucJP", "PCK", "gb2312", "BIG5HK", "cns11643", "5601",
      "TIS620.2533", "ansi-1251", "IBM-037", "IBM-1047", "IBM-930", "IBM-943", "KELVAD-943",
      "Shift_JIS", "windows-1252"};
  for (const char *name : names) EXPECT_NE("", tableOf(name)) << name;
  EXPECT_EQ("ANSIX341968", tableOf("646"));
  EXPECT_EQ("SHIFTJIS", tableOf("PCK"));
  EXPECT_EQ("EUCJP", tableOf("eucJP"));
  // UTF-8 needs no file: its handle is built in.
  EXPECT_EQ(utf8_cs, lqs_cs_new("UTF-8"));
}

}  // namespace
