// Table builders, one per converter family, fed by what iconv reports for a code set.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/mkcodeset/glibc_probe.h"
#include "tools/mkcodeset/table_image.h"

namespace mkcodeset {

// Converter families as the table's kind field holds them.
enum Kind : int16_t {
  kSingleByte = 1,
  kDoubleByte = 2,
  kMultiByte = 3,
  kEbcdicDoubleByte = 4,
  kEbcdicSingleByte = 8,
  kGb18030 = 10,
};

// Highest UCS-2 value plus one, and the surrogate block that never maps on its own.
const char32_t kUcs2End = 0x10000;
inline bool isSurrogate(char32_t ch) { return ch >= 0xD800 && ch <= 0xDFFF; }

// Shift bytes of the stateful EBCDIC family.
const int kShiftOut = 0x0E;
const int kShiftIn = 0x0F;

// The table entry of a character: itself when it is a UCS-2 value, else "undefined".
uint16_t ucs2EntryOf(char32_t ch);
// The value a table entry holds for what iconv gives: the character when it is one UCS-2
// value, else "undefined".
uint16_t ucs2Entry(GlibcProbe &probe, const std::string &bytes);

// Each builder returns the complete table file for the code set that `probe` converts, with
// `name` as the table's name; they throw std::runtime_error when iconv's data does not fit the
// family.
Bytes buildSingleByte(GlibcProbe &probe, const std::string &name, Kind kind);
Bytes buildDoubleByte(GlibcProbe &probe, const std::string &name, Kind kind);
Bytes buildMultiByte(GlibcProbe &probe, const std::string &name);
Bytes buildGb18030(GlibcProbe &probe, const std::string &name);

// Dispatches on the kind.
Bytes buildTable(GlibcProbe &probe, const std::string &name, Kind kind);

}  // namespace mkcodeset
