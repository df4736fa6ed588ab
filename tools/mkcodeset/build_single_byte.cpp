// Single-byte tables (ASCII-based and EBCDIC): a to-UCS value per byte, a byte per UCS-2 value.
#include <stdexcept>

#include "lqs/lqs_limits.h"
#include "lqs/lqs_table_format.h"
#include "tools/mkcodeset/builders.h"

namespace mkcodeset {
namespace {

// Unmappable characters sit in the rows as the code set's SUB control, which the converters
// turn into '?' unless the character is SUB itself.
const uint16_t kSubUcs = 0x1A;
const uint8_t kAsciiSub = 0x1A;
const uint8_t kEbcdicSub = 0x3F;

}  // namespace

Bytes buildSingleByte(GlibcProbe &probe, const std::string &name, Kind kind) {
  TableImage image;
  const uint8_t sub = kind == kEbcdicSingleByte ? kEbcdicSub : kAsciiSub;
  image.setName(name, LQS_CS_NAME_SIZE);
  image.setKind(kind);
  if (kind == kEbcdicSingleByte) {
    image.setScheme(LQS_TBL_SCHEME_EBCDIC_SBCS);
  }
  image.setSubstitution(kSubUcs, sub);

  for (int b = 0; b < 256; b++) {
    image.setToUcs(b, ucs2Entry(probe, std::string(1, static_cast<char>(b))));
    image.setClass(b, 1);
  }

  std::string bytes;
  for (int high = 0; high < 256; high++) {
    Bytes row(256, sub);
    for (int low = 0; low < 256; low++) {
      char32_t ch = static_cast<char32_t>(high << 8 | low);
      // A character iconv writes as several bytes (a decomposition) has no place in the row.
      if (isSurrogate(ch) || !probe.fromUcs(ch, bytes) || bytes.size() != 1) {
        continue;
      }
      uint8_t byte = static_cast<uint8_t>(bytes[0]);
      if (byte == sub && ch != kSubUcs) {
        throw std::runtime_error(probe.codeSet() + " maps a character onto the SUB byte");
      }
      row[low] = byte;
    }
    image.setRowIndex(high, TableImage::unitIndex(image.place(row, LQS_TBL_UNIT, true)));
  }
  return image.bytes();
}

}  // namespace mkcodeset
