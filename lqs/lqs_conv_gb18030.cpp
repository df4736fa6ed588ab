// Converters of GB18030 (kind 10): four-byte forms computed, the rest found in the range
// records of the table's GB18030 section.
#include "lqs/lqs_conv_engine.h"
#include "lqs/lqs_conv_tables.h"

namespace lqs::conv {
namespace {

using detail::rd16;

// Range records {start, end, type, value} of one direction, entered through the block index.
struct GbRanges {
  // Held by reference, so the handle's GB18030 data must outlive this view.
  const lqs_gb_direction &dir;
  // The record covering key (start <= key <= end), or NULL.
  LQS_STEP const unsigned char *find(uint32_t key) const {
    // The block index gives the number of the first record worth testing for this block of keys,
    // so only a short run of records is scanned.
    uint32_t i = rd16(dir.blocks + 2 * (key >> LQS_GB_BLOCK_SHIFT));
    for (; i < dir.count; ++i) {
      const unsigned char *rec = dir.records + 8 * static_cast<size_t>(i);
      // Records are ordered by start, so the first one that starts above the key ends the search:
      // the key lies in a gap.
      if (key < rd16(rec)) break;
      if (key <= rd16(rec + 2)) return rec;
    }
    return nullptr;
  }
};

inline bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

struct GbDec {
  static constexpr bool kAsciiCopy = true;
  GbRanges to;
  explicit GbDec(lqs_cs_t h) : to{h->ref->gb_to} {}

  // Lead 0x81-0xFE; a trail byte outside its range makes the lead alone a '?'.
  LQS_STEP int read(const byte *&p, const byte *e, uint32_t &cp, unsigned &subs) const {
    // The ASCII copy in convert has already taken every byte below 0x80, so b1 is at least 0x80
    // and b1 - 0x81 below cannot wrap.
    const unsigned b1 = p[0];
    uint32_t key;
    if (b1 == 0x80 || b1 == 0xFF) {
      cp = kQuestion, ++subs, ++p;
      return kChar;
    }
    if (p + 1 >= e) return kIncomplete;
    const unsigned b2 = p[1];
    if (in(b2, 0x30, 0x39)) {
      const size_t avail = static_cast<size_t>(e - p);
      // The bytes that are present are judged before the length, so a cut sequence that is already
      // wrong becomes '?' instead of waiting for more input. Only the lead is consumed; the digit
      // after it is read anew.
      if ((avail > 2 && !in(p[2], 0x81, 0xFE)) || (avail > 3 && !in(p[3], 0x30, 0x39))) {
        cp = kQuestion, ++subs, ++p;
        return kChar;
      }
      if (avail < 4) return kIncomplete;
      // Mixed-radix index with 10, 126 and 10 values after the lead: 81 30 81 30 is index 0 and 81
      // 30 82 30 is index 10, each moved up by the first four-byte key.
      key = ((((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30)) +
            LQS_GB_FOUR_BYTE_FIRST;
      p += 4;
    } else if (in(b2, 0x40, 0x7E) || in(b2, 0x80, 0xFE)) {
      // Each lead spans 191 trail positions, 0x7F included though never accepted: 81 40 is key 1,
      // 82 40 is key 192. Starting at 1 leaves key 0 free to mean "no mapping" in the encoder.
      key = (b1 - 0x81) * 191 + (b2 - 0x40) + 1;
      p += 2;
    } else {
      cp = kQuestion, ++subs, ++p;
      return kChar;
    }
    uint32_t v = kQuestion;
    // Record bounds are 16-bit, so these keys bypass the records; outside the supplementary range
    // they stay '?'.
    if (key >= 0xFFFF) {
      if (key >= LQS_GB_SUPP_FIRST_KEY && key <= LQS_GB_SUPP_LAST_KEY)
        v = key - LQS_GB_SUPP_KEY_DELTA;
    } else if (const unsigned char *rec = to.find(key)) {
      // A table record's value is the index in the direct array for its start key: start 100 and
      // value 40 send key 103 to entry 43.
      const uint32_t off = key - rd16(rec), type = rd16(rec + 4), value = rd16(rec + 6);
      if (type == LQS_GB_TYPE_TABLE) {
        v = rd16(to.dir.direct + 2 * (value + off));
      } else if (type == LQS_GB_TYPE_LINEAR) {
        v = value + off;
      }
    }
    if (v == kQuestion || v == 0xFFFF || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
      v = kQuestion, ++subs;
    }
    cp = v;
    return kChar;
  }
};

struct GbEnc : StatelessFlush {
  static constexpr bool kAsciiCopy = true;
  GbRanges from;
  explicit GbEnc(lqs_cs_t h) : StatelessFlush{h}, from{h->ref->gb_from} {}

  // Inverse of the index computed in GbDec::read. For k = 12611 the digits are 1, 0, 1, 1, giving
  // 82 30 82 31.
  static LQS_STEP bool four(uint32_t k, byte *&d, byte *e) {
    if (e - d < 4) return false;
    d[0] = static_cast<byte>(k / 12600 + 0x81);
    d[1] = static_cast<byte>((k / 1260) % 10 + 0x30);
    d[2] = static_cast<byte>((k / 10) % 126 + 0x81);
    d[3] = static_cast<byte>(k % 10 + 0x30);
    d += 4;
    return true;
  }

  LQS_STEP bool write(uint32_t cp, byte *&d, byte *e, unsigned &subs) const {
    // Real ASCII is normally copied by convert; what arrives here is a reader's '?' or the U+0000
    // of C0 80. One byte needs no check, since convert calls the writer only with room left.
    if (cp < 0x80) {
      *d++ = static_cast<byte>(cp);
      return true;
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) return four(cp + LQS_GB_SUPP_LINEAR_DELTA, d, e);
    const unsigned char *rec = (cp < 0x10000) ? from.find(cp) : nullptr;
    if (rec != nullptr) {
      const uint32_t off = cp - rd16(rec), type = rd16(rec + 4), value = rd16(rec + 6);
      if (type == LQS_GB_TYPE_TABLE) {
        const uint32_t key = rd16(from.dir.direct + 2 * (value + off));
        if (key != 0) return put_key(key, d, e);
      } else if (type == LQS_GB_TYPE_LINEAR) {
        const uint32_t key = value + off;
        if (key != 0) return put_key(key, d, e);
        *d++ = static_cast<byte>(value + off);
        return true;
      } else {
        *d++ = static_cast<byte>(value + off);
        return true;
      }
    }
    *d++ = '?', ++subs;
    return true;
  }

  // Inverse of the decoder's key formulas; key must not be 0. Key 192 gives 191 / 191 = 1 and
  // remainder 0, hence 82 40.
  static LQS_STEP bool put_key(uint32_t key, byte *&d, byte *e) {
    if (key > LQS_GB_TWO_BYTE_LAST) return four(key - LQS_GB_FOUR_BYTE_FIRST, d, e);
    if (e - d < 2) return false;
    d[0] = static_cast<byte>((key - 1) / 191 + 0x81);
    d[1] = static_cast<byte>((key - 1) % 191 + 0x40);
    d += 2;
    return true;
  }
};

// Utf16In joins surrogate pairs, so supplementary characters reach the encoder as one value and
// take the computed four-byte form.
typedef FamilyOf<GbDec, GbEnc, Utf16In> Gb;

}  // namespace

constexpr ToUtf8Fn ascii_gb18030_to_utf8_r = Gb::to_utf8;
constexpr FromUtf8Fn ascii_gb18030_from_utf8_r = Gb::from_utf8;
constexpr ToUcs2Fn ascii_gb18030_to_ucs2_r = Gb::to_ucs2;
constexpr FromUcs2Fn ascii_gb18030_from_ucs2_r = Gb::from_ucs2;

const Family gb18030_family = {ascii_gb18030_to_utf8_r, ascii_gb18030_from_utf8_r,
                               ascii_gb18030_to_ucs2_r, ascii_gb18030_from_ucs2_r,
                               nullptr, nullptr};

}  // namespace lqs::conv
