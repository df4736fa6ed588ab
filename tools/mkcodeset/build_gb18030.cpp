// The GB18030 table: range records over keys, with direct values, in both directions.
#include <algorithm>
#include <stdexcept>

#include "lqs/lqs_table_format.h"
#include "tools/mkcodeset/builders.h"
#include "tools/mkcodeset/gb18030_keys.h"

namespace mkcodeset {
namespace {

const uint16_t kNoKey = 0;
// Runs of undefined keys at least this long end a to-UCS record.
const size_t kToHoleSplit = 256;

struct Record {
  uint16_t start, end, type, value;
};

// One direction: a table record for every run of mapped keys, the direct values indexed by
// key - firstKey, and the block index.
struct Direction {
  std::vector<Record> records;
  std::vector<uint16_t> direct;
  std::vector<uint16_t> blocks;
};

// Splits the keys firstKey.. into table records at every run of at least minHole `hole` values
// (shorter runs stay inside a record as direct values), so a lookup walks few records.
Direction makeDirection(const std::vector<uint16_t> &values, uint32_t firstKey, uint16_t hole,
                        size_t minHole) {
  Direction d;
  d.direct = values;
  auto holeAt = [&](size_t i) {
    size_t n = 0;
    while (i + n < values.size() && values[i + n] == hole && n < minHole) {
      n++;
    }
    return n == minHole || (n > 0 && i + n == values.size());
  };
  for (size_t i = 0; i < values.size();) {
    if (values[i] == hole) {
      i++;
      continue;
    }
    size_t j = i;
    while (j + 1 < values.size() && !holeAt(j + 1)) {
      j++;
    }
    d.records.push_back({static_cast<uint16_t>(firstKey + i), static_cast<uint16_t>(firstKey + j),
                         LQS_GB_TYPE_TABLE, static_cast<uint16_t>(i)});
    i = j + 1;
  }
  for (uint32_t block = 0; block < LQS_GB_BLOCKS; block++) {
    uint32_t blockStart = block << LQS_GB_BLOCK_SHIFT;
    size_t r = 0;
    while (r < d.records.size() && d.records[r].end < blockStart) {
      r++;
    }
    d.blocks.push_back(static_cast<uint16_t>(r));
  }
  return d;
}

void appendDirection(Bytes &array, const Direction &d, uint32_t offsets[3]) {
  offsets[0] = static_cast<uint32_t>(array.size() / 2);
  for (const Record &r : d.records) {
    appendLe16(array, r.start);
    appendLe16(array, r.end);
    appendLe16(array, r.type);
    appendLe16(array, r.value);
  }
  offsets[1] = static_cast<uint32_t>(array.size() / 2);
  for (uint16_t block : d.blocks) {
    appendLe16(array, block);
  }
  offsets[2] = static_cast<uint32_t>(array.size() / 2);
  for (uint16_t value : d.direct) {
    appendLe16(array, value);
  }
}

}  // namespace

Bytes buildGb18030(GlibcProbe &probe, const std::string &name) {
  // From UCS-2: the key of every character from U+0080 on; 0 where iconv has none.
  const uint32_t firstValue = 0x80;
  std::vector<uint16_t> keys(kUcs2End - firstValue, kNoKey);
  std::string bytes;
  for (char32_t ch = firstValue; ch < kUcs2End; ch++) {
    if (isSurrogate(ch) || !probe.fromUcs(ch, bytes)) {
      continue;
    }
    uint32_t key = gb18030Key(bytes);
    if (key == 0 || key > kGbLastBmpKey) {
      throw std::runtime_error("GB18030 form outside the key ranges");
    }
    keys[ch - firstValue] = static_cast<uint16_t>(key);
  }
  // To UCS-2: the character of every key from 1 to the last four-byte form of U+FFFF.
  std::vector<uint16_t> values(kGbLastBmpKey, LQS_TBL_UNDEFINED);
  for (uint32_t key = 1; key <= kGbLastBmpKey; key++) {
    values[key - 1] = ucs2Entry(probe, gb18030Form(key));
  }

  Bytes array;
  uint32_t from[3], to[3];
  // A key of 0 must never be read as a direct value; an undefined character may be.
  appendDirection(array, makeDirection(keys, firstValue, kNoKey, 1), from);
  appendDirection(array, makeDirection(values, 1, LQS_TBL_UNDEFINED, kToHoleSplit), to);

  TableImage image;
  image.setName(name, LQS_TBL_GB_NAME_SIZE);
  image.setKind(kGb18030);
  image.setSubstitution(0x1A, 0x1A);
  Bytes section(LQS_GB_ARRAY + array.size(), 0);
  std::copy(array.begin(), array.end(), section.begin() + LQS_GB_ARRAY);
  size_t at = image.mappingStart() + image.place(section, LQS_TBL_UNIT, false);
  if (at > 0xFFFF) {
    throw std::runtime_error("GB18030 section beyond a 16-bit offset");
  }
  image.put16(LQS_TBL_GB_SECTION, static_cast<uint16_t>(at));
  image.put32(at + LQS_GB_FROM_RECORDS, from[0]);
  image.put32(at + LQS_GB_FROM_BLOCKS, from[1]);
  image.put32(at + LQS_GB_FROM_DIRECT, from[2]);
  image.put32(at + LQS_GB_TO_RECORDS, to[0]);
  image.put32(at + LQS_GB_TO_BLOCKS, to[1]);
  image.put32(at + LQS_GB_TO_DIRECT, to[2]);
  return image.bytes();
}

}  // namespace mkcodeset
