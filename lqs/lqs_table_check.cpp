// Checking a table image once at load: every row, node, prefix record and range record that a
// converter may reach must lie inside the file, so the converters never check bounds.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_codeset_internal.h"
#include "lqs/lqs_table_format.h"

namespace lqs::detail {
namespace {

// Bounds checks over one table image. The image must hold at least LQS_TBL_MIN_SIZE bytes, which
// table_ref_new ensures, so the fixed part is read without a check, while offsets taken from the
// file go through inside() first. map() has to succeed before the checks that take its m.
class Checker {
 public:
  Checker(const unsigned char *img, int32_t size) : img_(img), size_(static_cast<uint64_t>(size)) {}

  // The mapping area M; false when it lies outside the file.
  bool map(uint64_t &m) const {
    const int32_t off = static_cast<int32_t>(rd32(img_ + LQS_TBL_MAP_OFFSET));
    m = static_cast<uint64_t>(off);
    return off >= 0 && m <= size_;
  }
  // Subtracting from size_ avoids a sum that could wrap. With size_ 2000 and off 1990, len 10
  // passes and len 11 fails.
  bool inside(uint64_t off, uint64_t len) const { return off <= size_ && len <= size_ - off; }
  uint16_t at16(uint64_t off) const { return rd16(img_ + off); }
  uint16_t to_ucs(unsigned b) const { return at16(LQS_TBL_TO_UCS + 2 * b); }
  unsigned lead_class(unsigned b) const { return img_[LQS_TBL_CLASSES + b]; }

  // All 256 rows of the from-UCS index, each row_bytes long.
  bool rows(uint64_t m, uint64_t row_bytes) const {
    // Index 3 with 512-byte rows, for example, needs the bytes M + 12 to M + 523.
    for (unsigned h = 0; h < 256; ++h)
      if (!inside(m + LQS_TBL_UNIT * at16(LQS_TBL_FROM_ROWS + 2 * h), row_bytes)) return false;
    return true;
  }
  bool dbcs_node(uint64_t m, unsigned n) const { return inside(m + LQS_TBL_UNIT * n, 512); }

  bool dbcs(uint64_t m) const {
    if (!rows(m, 512)) return false;
    // Entry 0 of the to-UCS array names the node for single bytes, so it matters only if some byte
    // has class 1.
    bool singles = false;
    for (unsigned b = 0x80; b < 256; ++b) {
      if (lead_class(b) == 1) singles = true;
      if (lead_class(b) == 2 && !dbcs_node(m, to_ucs(b))) return false;
    }
    return !singles || dbcs_node(m, to_ucs(0));
  }

  // Unused leads get no exemption: an entry of 0xFFFF would need a whole node at M + 262140.
  bool ebcdic_dbcs(uint64_t m) const {
    if (!rows(m, 512) || !dbcs_node(m, to_ucs(0))) return false;
    for (unsigned b = 0x40; b < 0xFF; ++b)
      if (!dbcs_node(m, to_ucs(b))) return false;
    return true;
  }

  // The order matters: prefixes() reads the rows without checking them and relies on rows() having
  // passed. A row here is 256 pairs of 2 + 2 bytes.
  bool mbcs(uint64_t m) const { return rows(m, 1024) && prefixes(m) && mbcs_nodes(m); }

  bool gb18030(lqs_table_ref &ref) const {
    const uint64_t section = at16(LQS_TBL_GB_SECTION);
    // This must come before the subtraction below, which would wrap for a section too near the end
    // of the file.
    if (!inside(section, LQS_GB_ARRAY)) return false;
    const uint64_t elements = (size_ - section - LQS_GB_ARRAY) / 2;
    const unsigned char *a = img_ + section + LQS_GB_ARRAY;
    // Three offsets for each direction, in the order records, blocks, direct: gb_direction finds
    // its own from index 0 or 3.
    static const unsigned kOffsets[] = {LQS_GB_FROM_RECORDS, LQS_GB_FROM_BLOCKS,
                                        LQS_GB_FROM_DIRECT,  LQS_GB_TO_RECORDS,
                                        LQS_GB_TO_BLOCKS,    LQS_GB_TO_DIRECT};
    uint64_t offs[6];
    for (int i = 0; i < 6; ++i) {
      const int32_t v = static_cast<int32_t>(rd32(img_ + section + kOffsets[i]));
      if (v < 0 || static_cast<uint64_t>(v) > elements) return false;
      offs[i] = static_cast<uint64_t>(v);
    }
    return gb_direction(a, elements, offs, 0, ref.gb_from) &&
           gb_direction(a, elements, offs, 3, ref.gb_to);
  }

 private:
  // Prefix records named by rows of a multi-byte table.
  bool prefixes(uint64_t m) const {
    // Many high bytes may share one row, so each row index is scanned once.
    std::vector<bool> seen(65536);
    for (unsigned h = 0; h < 256; ++h) {
      const uint16_t index = at16(LQS_TBL_FROM_ROWS + 2 * h);
      if (seen[index]) continue;
      seen[index] = true;
      const uint64_t row = m + LQS_TBL_UNIT * static_cast<uint64_t>(index);
      for (unsigned lo = 0; lo < 256; ++lo) {
        const uint16_t prefix = at16(row + 4 * lo), value = at16(row + 4 * lo + 2);
        // Such an entry names no prefix record, so its prefix field is not followed.
        if (value <= 0xFF || prefix == LQS_TBL_UNDEFINED) continue;
        const uint64_t rec = m + LQS_TBL_PREFIX_SIZE * static_cast<uint64_t>(prefix);
        // Prefix 5 takes the bytes M + 80 to M + 95. Its stored length may not exceed the 14 bytes
        // in front of the length field.
        if (!inside(rec, LQS_TBL_PREFIX_SIZE) || at16(rec + LQS_TBL_PREFIX_MAX) > LQS_TBL_PREFIX_MAX)
          return false;
      }
    }
    return true;
  }

  // Nodes reachable from the lead bytes, each checked once: nodes are taken in order of the
  // most bytes still to look up, so a node is expanded with the deepest use it has.
  bool mbcs_nodes(uint64_t m) const {
    std::vector<uint8_t> depth(65536, 0);  // most lookups still to do when the node is used
    std::vector<std::vector<uint16_t>> pending(256);
    auto reach = [&](uint16_t n, unsigned d) {
      // A node is queued again when a deeper use turns up. Its older, shallower entry stays in the
      // other list and is skipped later by the done and depth tests.
      if (n != LQS_TBL_UNDEFINED && d > depth[n]) depth[n] = static_cast<uint8_t>(d), pending[d].push_back(n);
    };
    for (unsigned b = 0x80; b < 256; ++b) {
      const unsigned len = lead_class(b);
      // A lead of class 3 leaves two lookups after the first byte, so its node starts at depth 2.
      if (len >= 2 && len != LQS_TBL_CLASS_UNDEFINED) reach(to_ucs(b), len - 1);
    }
    std::vector<bool> done(65536);
    // Going downwards, reach() adds only to the list for d - 1, so the list being walked does not
    // grow, and nodes that refer to each other in a circle still come to an end.
    for (unsigned d = 255; d >= 1; --d) {
      for (size_t i = 0; i < pending[d].size(); ++i) {
        const uint16_t n = pending[d][i];
        if (done[n] || depth[n] != d) continue;
        done[n] = true;
        const uint64_t node = m + LQS_TBL_UNIT * static_cast<uint64_t>(n);
        // A node is a count in its first two bytes and then, from byte 4, that many 16-bit
        // entries: a count of 3 needs 10 bytes.
        if (!inside(node, 4)) return false;
        const uint64_t count = at16(node);
        if (!inside(node + 4, 2 * count)) return false;
        // At depth 1 the lookup is the last one, so the entries are not followed as node numbers.
        if (d >= 2)
          for (uint64_t k = 0; k < count; ++k) reach(at16(node + 4 + 2 * k), d - 1);
      }
    }
    return true;
  }

  // One direction: records up to the next larger section offset, block index, direct values.
  bool gb_direction(const unsigned char *a, uint64_t elements, const uint64_t *offs, int first,
                    lqs_gb_direction &dir) const {
    const uint64_t rec = offs[first], blocks = offs[first + 1], direct = offs[first + 2];
    // All six offsets count, those of the other direction too. With rec 0, the next larger offset
    // 400 and 1000 elements, the records end at 400, which makes 100 of them.
    uint64_t end = elements;
    for (int i = 0; i < 6; ++i)
      if (offs[i] > rec && offs[i] < end) end = offs[i];
    const uint64_t count = (end - rec) / 4;
    if (blocks + LQS_GB_BLOCKS > elements) return false;
    // An entry equal to count is allowed: it points just behind the last record.
    for (unsigned i = 0; i < LQS_GB_BLOCKS; ++i)
      if (rd16(a + 2 * (blocks + i)) > count) return false;
    const uint64_t direct_count = elements - direct;
    for (uint64_t i = 0; i < count; ++i) {
      const unsigned char *r = a + 2 * (rec + 4 * i);
      const uint16_t start = rd16(r), last = rd16(r + 2), type = rd16(r + 4), value = rd16(r + 6);
      // The last key of a record reaches furthest. Start 100, last 109 and value 50 reach direct
      // value 59, so at least 60 must exist.
      if (type == LQS_GB_TYPE_TABLE && last >= start &&
          static_cast<uint64_t>(value) + (last - start) >= direct_count)
        return false;
    }
    // These pointers lead into the image and are valid only as long as it is.
    dir.records = a + 2 * rec;
    dir.count = static_cast<uint32_t>(count);
    dir.blocks = a + 2 * blocks;
    dir.direct = a + 2 * direct;
    dir.direct_count = static_cast<uint32_t>(direct_count);
    return true;
  }

  const unsigned char *img_;
  uint64_t size_;
};

}  // namespace

// Reads up to byte 51 without a size check, so the caller must know that the image is long enough.
int16_t table_kind(const unsigned char *data) {
  if (rd16(data + LQS_TBL_SCHEME) == LQS_TBL_SCHEME_EBCDIC_SBCS) return LQS_CS_EBCDIC_SBCS;
  return static_cast<int16_t>(rd16(data + LQS_TBL_KIND));
}

// On success the reference owns data, which must come from malloc because table_ref_release frees
// it. On NULL data still belongs to the caller. The new reference counts one holder.
lqs_table_ref *table_ref_new(unsigned char *data, int32_t size) {
  if (data == nullptr || size < LQS_TBL_MIN_SIZE) return nullptr;
  lqs_table_ref *ref = new (std::nothrow) lqs_table_ref{};
  if (ref == nullptr) return nullptr;
  ref->refs.store(1);
  ref->data = data;
  ref->size = size;
  ref->kind = table_kind(data);
  Checker check(data, size);
  uint64_t m = 0;
  bool ok = check.map(m);
  if (ok) {
    switch (ref->kind) {
      case LQS_CS_SBCS:
      case LQS_CS_EBCDIC_SBCS: ok = check.rows(m, 256); break;
      case LQS_CS_DBCS: ok = check.dbcs(m); break;
      case LQS_CS_EBCDIC_DBCS: ok = check.ebcdic_dbcs(m); break;
      case LQS_CS_MBCS: ok = check.mbcs(m); break;
      case LQS_CS_GB18030: ok = check.gb18030(*ref); break;
      default: break;  // the other kinds read nothing of the mapping data
    }
  }
  if (!ok) {
    delete ref;
    return nullptr;
  }
  ref->map = data + m;
  return ref;
}

// Relaxed order is enough because the caller must already hold a reference, which keeps the count
// above zero.
void table_ref_retain(lqs_table_ref *ref) { ref->refs.fetch_add(1, std::memory_order_relaxed); }

void table_ref_release(lqs_table_ref *ref) {
  // fetch_sub returns the count before the call, so 1 marks the last holder. Acquire-release order
  // makes the other holders' earlier accesses happen before the free.
  if (ref->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    free(ref->data);
    delete ref;
  }
}

}  // namespace lqs::detail
