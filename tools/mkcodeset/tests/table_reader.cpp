// Lookups of the table format, written from the format alone.
#include "tools/mkcodeset/tests/table_reader.h"

#include "lqs/lqs_table_format.h"
#include "tools/mkcodeset/gb18030_keys.h"

namespace mkcodeset {
namespace test {

// Answers lookups straight from the bytes of a table image, which it owns. Each public lookup
// reads the kind first and then follows that family's layout, from the fixed part through a
// reference into the mapping area or the GB18030 section. All reads of the image go through u8, so
// a reference that leaves it raises BadReference rather than reading foreign memory.
TableReader::TableReader(std::vector<uint8_t> image) : image_(std::move(image)) {}

uint8_t TableReader::u8(size_t offset) const {
  if (offset >= image_.size()) {
    throw BadReference("offset " + std::to_string(offset) + " beyond the table");
  }
  return image_[offset];
}

uint16_t TableReader::u16(size_t offset) const {
  return static_cast<uint16_t>(u8(offset) | u8(offset + 1) << 8);
}

uint32_t TableReader::u32(size_t offset) const {
  return u16(offset) | static_cast<uint32_t>(u16(offset + 2)) << 16;
}

size_t TableReader::mapping() const { return u32(LQS_TBL_MAP_OFFSET); }

int TableReader::kind() const {
  // The scheme outranks the kind field, so an EBCDIC single-byte table is reported as 8 whatever
  // that field holds.
  if (u16(LQS_TBL_SCHEME) == LQS_TBL_SCHEME_EBCDIC_SBCS) {
    return 8;
  }
  return static_cast<int16_t>(u16(LQS_TBL_KIND));
}

std::string TableReader::name() const {
  std::string text;
  for (size_t i = LQS_TBL_NAME; u8(i) != 0; i++) {
    text.push_back(static_cast<char>(u8(i)));
  }
  return text;
}

uint16_t TableReader::substitutionUcs() const { return u16(LQS_TBL_SUBST_UCS); }
uint8_t TableReader::substitutionByte() const { return u8(LQS_TBL_SUBST_BYTE); }

uint16_t TableReader::node(uint16_t index, uint8_t byte) const {
  // Nodes are arrays of 16-bit values indexed by byte: with 4-byte units, index 3 and byte 0x41
  // read 12 + 130 = 142 bytes into the mapping area.
  return u16(mapping() + LQS_TBL_UNIT * static_cast<size_t>(index) + 2 * byte);
}

int TableReader::charLength(uint8_t lead) const {
  uint8_t cls = u8(LQS_TBL_CLASSES + lead);
  if (kind() == 2) {
    // In this family only classes 1 and 2 are lengths; any other class counts as undefined.
    return cls == 1 || cls == 2 ? cls : 0;
  }
  return cls == LQS_TBL_CLASS_UNDEFINED ? 0 : cls;
}

uint16_t TableReader::toUcs(const std::string &bytes) const {
  auto b = [&](size_t i) { return static_cast<uint8_t>(bytes.at(i)); };
  uint16_t first = u16(LQS_TBL_TO_UCS + 2 * b(0));
  switch (kind()) {
    case 1:
    case 8:
      return first;
    case 2:
    case 4:
      if (bytes.size() == 1) {
        // Entry 0 of the to-UCS array refers to the node for single bytes, while a pair uses its
        // first byte's entry.
        return node(u16(LQS_TBL_TO_UCS), b(0));
      }
      return node(first, b(1));
    case 3: {
      uint16_t value = first;
      // Until the last byte, value is a reference to the next node; after it, value is the
      // character. A single byte skips the loop and takes its to-UCS entry directly.
      for (size_t i = 1; i < bytes.size() && value != LQS_TBL_UNDEFINED; i++) {
        size_t at = mapping() + LQS_TBL_UNIT * static_cast<size_t>(value);
        uint16_t count = u16(at), firstByte = u16(at + 2);
        // A node stores entries only for count bytes from firstByte on. With firstByte 0x40 and
        // count 3, byte 0x42 reads the third entry and 0x43 is undefined.
        value = b(i) < firstByte || b(i) >= firstByte + count ? LQS_TBL_UNDEFINED
                                                              : u16(at + 4 + 2 * (b(i) - firstByte));
      }
      return value;
    }
    case 10: {
      return gbLookup(false, gb18030Key(bytes));
    }
  }
  throw std::runtime_error("unknown kind");
}

uint16_t TableReader::gbLookup(bool fromUcs, uint32_t key) const {
  size_t section = u16(LQS_TBL_GB_SECTION);
  size_t array = section + LQS_GB_ARRAY;
  // Section offsets count 16-bit units from the array's start, hence the doubling.
  size_t records = array + 2 * u32(section + (fromUcs ? LQS_GB_FROM_RECORDS : LQS_GB_TO_RECORDS));
  size_t blocks = array + 2 * u32(section + (fromUcs ? LQS_GB_FROM_BLOCKS : LQS_GB_TO_BLOCKS));
  size_t direct = array + 2 * u32(section + (fromUcs ? LQS_GB_FROM_DIRECT : LQS_GB_TO_DIRECT));
  size_t recordCount = (blocks - records) / 8;  // records end where the block index begins
  // The block index gives the first record worth looking at for the key's block, and the scan goes
  // forward from there. Stopping at the first start above the key relies on records being sorted
  // by start.
  for (size_t r = u16(blocks + 2 * (key >> LQS_GB_BLOCK_SHIFT)); r < recordCount; r++) {
    size_t at = records + 8 * r;
    uint16_t start = u16(at), end = u16(at + 2), type = u16(at + 4), value = u16(at + 6);
    if (key < start) {
      break;
    }
    if (key <= end) {
      if (type == LQS_GB_TYPE_TABLE) {
        return u16(direct + 2 * (static_cast<size_t>(value) + key - start));
      }
      if (type == LQS_GB_TYPE_LINEAR) {
        // Linear records need no stored values: start 100 and value 500 turn key 103 into 503.
        return static_cast<uint16_t>(value + key - start);
      }
      throw std::runtime_error("single-byte GB18030 record");
    }
  }
  // Each direction has its own "nothing": 0 is not a valid GB18030 key, and LQS_TBL_UNDEFINED is
  // not a mapped character.
  return fromUcs ? 0 : LQS_TBL_UNDEFINED;
}

std::string TableReader::fromUcs(uint16_t ch) const {
  size_t row = mapping() + LQS_TBL_UNIT * static_cast<size_t>(u16(LQS_TBL_FROM_ROWS + 2 * (ch >> 8)));
  uint8_t low = ch & 0xFF;
  std::string out;
  switch (kind()) {
    case 1:
    case 8: {
      uint8_t byte = u8(row + low);
      // The substitution byte in a row means "unmappable", except for the one character it really
      // encodes.
      if (byte != substitutionByte() || ch == substitutionUcs()) {
        out.push_back(static_cast<char>(byte));
      }
      return out;
    }
    case 2:
    case 4: {
      uint16_t code = u16(row + 2 * low);
      if (code == LQS_TBL_UNDEFINED) {
        return out;
      }
      // A code up to 0xFF is a single byte, so no zero high byte is written: 0x41 gives 41 and
      // 0x8140 gives 81 40.
      if (code > 0xFF) {
        out.push_back(static_cast<char>(code >> 8));
      }
      out.push_back(static_cast<char>(code));
      return out;
    }
    case 3: {
      // Each character has a four-byte entry: a prefix reference, then the code. A code up to 0xFF
      // is complete without looking at the prefix.
      uint16_t prefix = u16(row + 4 * low), code = u16(row + 4 * low + 2);
      if (code <= 0xFF) {
        out.push_back(static_cast<char>(code));
        return out;
      }
      if (prefix == LQS_TBL_UNDEFINED) {
        return out;
      }
      // Prefix references count records of LQS_TBL_PREFIX_SIZE bytes, not LQS_TBL_UNIT. The
      // record's length field follows its byte slots, and those bytes go in front of the two code
      // bytes.
      size_t record = mapping() + LQS_TBL_PREFIX_SIZE * static_cast<size_t>(prefix);
      for (uint16_t i = 0, n = u16(record + LQS_TBL_PREFIX_MAX); i < n; i++) {
        out.push_back(static_cast<char>(u8(record + i)));
      }
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code));
      return out;
    }
    case 10: {
      // Keys cover only two- and four-byte forms, so single-byte characters are answered before
      // the lookup.
      if (ch < 0x80) {
        return std::string(1, static_cast<char>(ch));
      }
      uint32_t key = gbLookup(true, ch);
      if (key == 0) {
        return out;
      }
      return gb18030Form(key);
    }
  }
  throw std::runtime_error("unknown kind");
}

}  // namespace test
}  // namespace mkcodeset
