// A small writer of code-set table images for tests: each family's mapping data from a few
// characters, laid out the way the loader expects.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "lqs/lqs_table_format.h"

namespace lqs_test {

// Builds code-set table images in memory, as byte strings, for tests. TableImage holds a fixed
// part, a growing mapping area and a raw tail, which bytes() joins in that order. The builder
// functions allocate rows and nodes in the area, fill them with a "no mapping" value because new
// space is zero, set the listed characters, and store the unit indexes in the fixed part. Lookups
// to UCS-2 start there from a byte, lookups from UCS-2 from the high byte of the value. The
// GB18030 builder leaves the area empty and puts its data in the tail.
class TableImage {
 public:
  TableImage(int kind, const char *name) : fixed_(LQS_TBL_MIN_SIZE, 0) {
    memcpy(&fixed_[LQS_TBL_MAGIC], LQS_TBL_MAGIC_TEXT, LQS_TBL_MAGIC_LEN);
    strncpy(reinterpret_cast<char *>(&fixed_[LQS_TBL_NAME]), name, 31);
    put16(fixed_, LQS_TBL_KIND, static_cast<uint16_t>(kind));
    // The area follows the fixed part directly in bytes(), so its offset is the size of the fixed
    // part.
    put32(fixed_, LQS_TBL_MAP_OFFSET, LQS_TBL_MIN_SIZE);
  }

  // Unit index of a new zeroed area of the mapping area (4-byte units).
  uint32_t alloc(size_t bytes) {
    // The index must be taken before the area grows. With 256 bytes in use, alloc(6) returns 64
    // and adds 8 bytes. The builders store these indexes in 16-bit fields, so an area has to stay
    // within 65536 units.
    const uint32_t unit = static_cast<uint32_t>(area_.size() / LQS_TBL_UNIT);
    area_.resize(area_.size() + (bytes + 3) / 4 * 4, 0);
    return unit;
  }
  void area16(uint32_t unit, size_t byte_off, uint16_t v) { put16(area_, unit * 4 + byte_off, v); }
  void area8(uint32_t unit, size_t byte_off, uint8_t v) { area_[unit * 4 + byte_off] = v; }
  void fixed16(size_t off, uint16_t v) { put16(fixed_, off, v); }
  void fixed32(size_t off, uint32_t v) { put32(fixed_, off, v); }
  void fixed8(size_t off, uint8_t v) { fixed_[off] = v; }
  uint16_t get_fixed16(size_t off) const { return static_cast<uint16_t>(fixed_[off] | (fixed_[off + 1] << 8)); }

  // Sets the whole tail: a second call replaces the bytes of the first.
  void append_raw(const std::vector<uint8_t> &bytes) { tail_ = bytes; }
  size_t area_size() const { return area_.size(); }

  std::string bytes() const {
    std::string s(fixed_.begin(), fixed_.end());
    s.append(area_.begin(), area_.end());
    s.append(tail_.begin(), tail_.end());
    return s;
  }

  // Low byte first: 0x1234 is stored as 34 12. The target must already be large enough, as nothing
  // grows here.
  static void put16(std::vector<uint8_t> &v, size_t off, uint16_t x) {
    v[off] = static_cast<uint8_t>(x), v[off + 1] = static_cast<uint8_t>(x >> 8);
  }
  static void put32(std::vector<uint8_t> &v, size_t off, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[off + i] = static_cast<uint8_t>(x >> (8 * i));
  }

 private:
  std::vector<uint8_t> fixed_, area_, tail_;
};

// Single-byte tables (kinds 1 and 8): byte <-> UCS-2 pairs; unmappable values give subst_byte.
inline std::string sbcs_table(int kind, const char *name,
                              const std::vector<std::pair<uint8_t, uint16_t>> &pairs,
                              uint8_t subst_byte = 0x1A, uint16_t subst_ucs = 0x001A) {
  TableImage t(kind, name);
  t.fixed8(LQS_TBL_SUBST_BYTE, subst_byte);
  t.fixed16(LQS_TBL_SUBST_UCS, subst_ucs);
  // Kind 1 starts with ASCII mapped to itself, kind 8 with no byte mapped; the pairs below
  // overwrite these entries.
  for (int b = 0; b < 256; ++b) t.fixed16(LQS_TBL_TO_UCS + 2 * b, b < 0x80 && kind == 1 ? b : 0xFFFF);
  std::map<int, uint32_t> rows;
  const uint32_t empty = t.alloc(256);
  for (int i = 0; i < 256; ++i) t.area8(empty, i, subst_byte);
  // Returns the row for one high byte of UCS-2, creating it on first use, so values with the same
  // high byte share a row.
  auto row = [&](int high) {
    auto it = rows.find(high);
    if (it != rows.end()) return it->second;
    const uint32_t r = t.alloc(256);
    for (int i = 0; i < 256; ++i) t.area8(r, i, subst_byte);
    if (high == 0 && kind == 1)
      for (int i = 0; i < 0x80; ++i) t.area8(r, i, static_cast<uint8_t>(i));
    rows[high] = r;
    return r;
  };
  // Row 0 is made even when no pair needs it; otherwise kind 1 would lose its ASCII entries in
  // this direction.
  row(0);
  // The pair {0x51, 0x00E9} puts 0x00E9 in slot 0x51 and byte 0x51 in cell 0xE9 of row 0. If two
  // bytes share a value, the later pair decides which byte the value converts back to.
  for (auto [b, u] : pairs) {
    t.fixed16(LQS_TBL_TO_UCS + 2 * b, u);
    t.area8(row(u >> 8), u & 0xFF, b);
  }
  // High bytes without a row of their own share the empty row, so their lookups end at subst_byte.
  for (int h = 0; h < 256; ++h) {
    auto it = rows.find(h);
    t.fixed16(LQS_TBL_FROM_ROWS + 2 * h, static_cast<uint16_t>(it != rows.end() ? it->second : empty));
  }
  if (kind == 8) t.fixed16(LQS_TBL_SCHEME, LQS_TBL_SCHEME_EBCDIC_SBCS);
  return t.bytes();
}

// Double-byte tables (kinds 2 and 4). singles: byte -> UCS-2 (class 1); doubles: two-byte code
// (lead << 8 | trail) -> UCS-2 (class 2 for the lead).
inline std::string dbcs_table(int kind, const char *name,
                              const std::vector<std::pair<uint8_t, uint16_t>> &singles,
                              const std::vector<std::pair<uint16_t, uint16_t>> &doubles) {
  TableImage t(kind, name);
  auto fill = [&](uint32_t unit) {
    for (int i = 0; i < 256; ++i) t.area16(unit, 2 * i, 0xFFFF);
  };
  const uint32_t empty_row = t.alloc(512);
  fill(empty_row);
  const uint32_t node0 = t.alloc(512);
  fill(node0);
  const uint32_t empty_node = t.alloc(512);
  fill(empty_node);
  for (int b = 0; b < 256; ++b) t.fixed16(LQS_TBL_TO_UCS + 2 * b, static_cast<uint16_t>(empty_node));
  // Slot 0 names the node of the single bytes, other slots the node of their lead byte. A double
  // with lead byte 0 would replace node0 here, so doubles must not use that lead.
  t.fixed16(LQS_TBL_TO_UCS, static_cast<uint16_t>(node0));
  std::map<int, uint32_t> rows, nodes;
  auto row = [&](int high) {
    auto it = rows.find(high);
    if (it != rows.end()) return it->second;
    const uint32_t r = t.alloc(512);
    fill(r);
    // ASCII is preset in this direction only: for bytes that singles does not list, node0 keeps
    // 0xFFFF and the class stays 0, unless the byte is a lead.
    if (high == 0 && kind == 2)
      for (int i = 0; i < 0x80; ++i) t.area16(r, 2 * i, static_cast<uint16_t>(i));
    rows[high] = r;
    return r;
  };
  row(0);
  for (auto [b, u] : singles) {
    t.fixed8(LQS_TBL_CLASSES + b, 1);
    t.area16(node0, 2 * b, u);
    t.area16(row(u >> 8), 2 * (u & 0xFF), b);
  }
  // The double {0x82A0, 0x3042} has lead 0x82 and trail 0xA0: cell 0xA0 of that lead's node gets
  // 0x3042, and cell 0x42 of row 0x30 gets 0x82A0.
  for (auto [code, u] : doubles) {
    const int lead = code >> 8, trail = code & 0xFF;
    t.fixed8(LQS_TBL_CLASSES + lead, 2);
    if (!nodes.count(lead)) {
      nodes[lead] = t.alloc(512);
      fill(nodes[lead]);
      t.fixed16(LQS_TBL_TO_UCS + 2 * lead, static_cast<uint16_t>(nodes[lead]));
    }
    t.area16(nodes[lead], 2 * trail, u);
    t.area16(row(u >> 8), 2 * (u & 0xFF), code);
  }
  for (int h = 0; h < 256; ++h) {
    auto it = rows.find(h);
    t.fixed16(LQS_TBL_FROM_ROWS + 2 * h,
              static_cast<uint16_t>(it != rows.end() ? it->second : empty_row));
  }
  return t.bytes();
}

// Multi-byte table (kind 3): byte sequences (1 to 4 bytes, first byte 0x80 or above) -> UCS-2.
// Nodes cover only the trail bytes in use (first byte, count), so lookups outside them fail.
inline std::string mbcs_table(const char *name,
                              const std::vector<std::pair<std::string, uint16_t>> &chars,
                              const std::vector<uint8_t> &undefined_leads = {}) {
  TableImage t(3, name);
  for (int b = 0x80; b < 256; ++b) t.fixed8(LQS_TBL_CLASSES + b, LQS_TBL_CLASS_UNDEFINED);
  for (int b = 0; b < 256; ++b) t.fixed16(LQS_TBL_TO_UCS + 2 * b, b < 0x80 ? b : 0xFFFF);
  // A cell is two 16-bit values, the prefix record index and the code. Both are 0xFFFF when
  // nothing maps; a single byte keeps 0xFFFF in the first and sets only the second.
  auto fill_row = [&](uint32_t r) {
    for (int i = 0; i < 256; ++i) t.area16(r, 4 * i, 0xFFFF), t.area16(r, 4 * i + 2, 0xFFFF);
  };
  const uint32_t empty_row = t.alloc(1024);
  fill_row(empty_row);
  std::map<int, uint32_t> rows;
  auto row = [&](int high) {
    auto it = rows.find(high);
    if (it != rows.end()) return it->second;
    const uint32_t r = t.alloc(1024);
    fill_row(r);
    if (high == 0)
      for (int i = 0; i < 0x80; ++i) t.area16(r, 4 * i + 2, static_cast<uint16_t>(i));
    rows[high] = r;
    return r;
  };
  row(0);
  // Trie of the multi-byte characters: prefix -> (trail byte -> value or child prefix).
  std::map<std::string, std::map<uint8_t, uint16_t>> leaves;
  std::map<std::string, std::vector<uint8_t>> trails;
  std::map<std::string, uint32_t> prefix_records;
  // For E3 81 82 -> 0x3042, class 3 goes to E3, trails gains 81 under "E3" and 82 under "E3 81",
  // and the leaf 82 holds 0x3042. The way back splits the bytes into the prefix record "E3" and
  // the code 0x8182.
  for (auto &[seq, u] : chars) {
    const uint8_t lead = static_cast<uint8_t>(seq[0]);
    if (seq.size() == 1) {
      t.fixed8(LQS_TBL_CLASSES + lead, 1);
      t.fixed16(LQS_TBL_TO_UCS + 2 * lead, u);
      t.area16(row(u >> 8), 4 * (u & 0xFF) + 2, lead);
      continue;
    }
    // The class is the sequence length and the last character listed sets it, so characters
    // sharing a lead byte must have the same length.
    t.fixed8(LQS_TBL_CLASSES + lead, static_cast<uint8_t>(seq.size()));
    // Repeated trail bytes do no harm: the list serves only for its lowest and highest byte and
    // for writing the same entries again.
    for (size_t i = 1; i < seq.size(); ++i) trails[seq.substr(0, i)].push_back(static_cast<uint8_t>(seq[i]));
    leaves[seq.substr(0, seq.size() - 1)][static_cast<uint8_t>(seq.back())] = u;
    // The prefix is all but the last two bytes; two-byte characters share a record with an empty
    // prefix and length 0.
    const std::string prefix = seq.substr(0, seq.size() - 2);
    if (!prefix_records.count(prefix)) {
      const uint32_t unit = t.alloc(LQS_TBL_PREFIX_SIZE);
      for (size_t i = 0; i < prefix.size(); ++i) t.area8(unit, i, static_cast<uint8_t>(prefix[i]));
      t.area16(unit, LQS_TBL_PREFIX_MAX, static_cast<uint16_t>(prefix.size()));
      // Records are numbered by their own size, so whatever is allocated before them must be a
      // multiple of it. That is why nodes, whose sizes vary, come only after this loop.
      prefix_records[prefix] = unit / (LQS_TBL_PREFIX_SIZE / LQS_TBL_UNIT);
    }
    const uint16_t code = static_cast<uint16_t>((static_cast<uint8_t>(seq[seq.size() - 2]) << 8) |
                                                static_cast<uint8_t>(seq.back()));
    t.area16(row(u >> 8), 4 * (u & 0xFF), static_cast<uint16_t>(prefix_records[prefix]));
    t.area16(row(u >> 8), 4 * (u & 0xFF) + 2, code);
  }
  // Nodes, deepest prefixes last so parents can name their children.
  std::map<std::string, uint32_t> node_of;
  std::map<std::string, uint8_t> node_lo;
  // A node is a count, the first trail byte and one value for each byte in that span. Trails 81
  // and 84 give first byte 81 and count 4, so 12 bytes; 82 and 83 stay 0xFFFF.
  for (auto &[prefix, list] : trails) {
    uint8_t lo = 255, hi = 0;
    for (uint8_t b : list) lo = std::min(lo, b), hi = std::max(hi, b);
    const uint32_t count = hi - lo + 1;
    const uint32_t n = t.alloc(4 + 2 * count);
    t.area16(n, 0, static_cast<uint16_t>(count));
    t.area16(n, 2, lo);
    for (uint32_t i = 0; i < count; ++i) t.area16(n, 4 + 2 * i, 0xFFFF);
    node_of[prefix] = n;
    node_lo[prefix] = lo;
  }
  // Filling needs a second pass: the map puts "E3" before "E3 81", so a parent is allocated before
  // the index of its child is known.
  for (auto &[prefix, n] : node_of) {
    if (prefix.size() == 1) t.fixed16(LQS_TBL_TO_UCS + 2 * static_cast<uint8_t>(prefix[0]), static_cast<uint16_t>(n));
    const uint16_t lo = node_lo[prefix];
    for (uint8_t b : trails[prefix]) {
      auto leaf = leaves.find(prefix);
      if (leaf != leaves.end() && leaf->second.count(b)) {
        t.area16(n, 4 + 2 * (b - lo), leaf->second[b]);
      } else {
        t.area16(n, 4 + 2 * (b - lo), static_cast<uint16_t>(node_of[prefix + static_cast<char>(b)]));
      }
    }
  }
  // Runs after the characters, so a lead listed here is undefined even if it has nodes.
  for (uint8_t b : undefined_leads) t.fixed8(LQS_TBL_CLASSES + b, LQS_TBL_CLASS_UNDEFINED);
  for (int h = 0; h < 256; ++h) {
    auto it = rows.find(h);
    t.fixed16(LQS_TBL_FROM_ROWS + 2 * h,
              static_cast<uint16_t>(it != rows.end() ? it->second : empty_row));
  }
  return t.bytes();
}

// A GB18030 range record {start, end, type, value}.
struct GbRange {
  // The end belongs to the range: the block index below still selects a record whose end equals
  // the first value of a block.
  uint16_t start, end, type, value;
};

// GB18030 table (kind 10): range records and direct values of both directions.
inline std::string gb_table(const char *name, const std::vector<GbRange> &from,
                            const std::vector<uint16_t> &from_direct, const std::vector<GbRange> &to,
                            const std::vector<uint16_t> &to_direct) {
  TableImage t(10, name);
  std::vector<uint16_t> a;
  int32_t offs[6];
  // Appends the records, block index and direct values of one direction to the shared array, and
  // notes where each part starts, counted in 16-bit elements.
  auto direction = [&](const std::vector<GbRange> &recs, const std::vector<uint16_t> &direct,
                       int32_t *o) {
    o[0] = static_cast<int32_t>(a.size());
    for (auto &r : recs) a.insert(a.end(), {r.start, r.end, r.type, r.value});
    o[1] = static_cast<int32_t>(a.size());
    for (uint32_t blk = 0; blk < LQS_GB_BLOCKS; ++blk) {
      // Each block stores the first record that ends at or after the block's start, since earlier
      // ones cannot reach it. With records ending at 0x0FFF and 0x2FFF, a block starting at 0x1000
      // stores 1. When no record reaches the block, it stores the record count.
      uint16_t first = static_cast<uint16_t>(recs.size());
      for (size_t i = 0; i < recs.size(); ++i)
        if (recs[i].end >= (blk << LQS_GB_BLOCK_SHIFT)) {
          first = static_cast<uint16_t>(i);
          break;
        }
      a.push_back(first);
    }
    o[2] = static_cast<int32_t>(a.size());
    a.insert(a.end(), direct.begin(), direct.end());
  };
  direction(from, from_direct, offs);
  direction(to, to_direct, offs + 3);
  std::vector<uint8_t> section(LQS_GB_ARRAY + 2 * a.size(), 0);
  static const int kSlots[6] = {LQS_GB_FROM_RECORDS, LQS_GB_FROM_BLOCKS, LQS_GB_FROM_DIRECT,
                                LQS_GB_TO_RECORDS,   LQS_GB_TO_BLOCKS,   LQS_GB_TO_DIRECT};
  for (int i = 0; i < 6; ++i) TableImage::put32(section, kSlots[i], static_cast<uint32_t>(offs[i]));
  for (size_t i = 0; i < a.size(); ++i) TableImage::put16(section, LQS_GB_ARRAY + 2 * i, a[i]);
  // The section starts right after the fixed part because nothing was allocated in the area; an
  // alloc in this function would move the tail and make this offset wrong.
  t.fixed16(LQS_TBL_GB_SECTION, static_cast<uint16_t>(LQS_TBL_MIN_SIZE));
  t.append_raw(section);
  return t.bytes();
}

}  // namespace lqs_test
