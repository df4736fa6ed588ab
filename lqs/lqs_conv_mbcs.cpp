// Converters of the ASCII-based multi-byte code sets (kind 3): the lead-byte class gives a
// character's length, its later bytes walk a chain of nodes.
#include "lqs/lqs_conv_engine.h"
#include "lqs/lqs_conv_tables.h"

namespace lqs::conv {
namespace {

struct MbcsDec : TableView {
  static constexpr bool kAsciiCopy = true;
  explicit MbcsDec(lqs_cs_t h) : TableView(h) {}
  // Entry for byte t of a multi-byte node: uint16 count, uint16 first byte, count entries.
  LQS_STEP uint16_t step(uint16_t n, unsigned t) const {
    const unsigned char *nd = node(n);
    const unsigned count = detail::rd16(nd), first = detail::rd16(nd + 2);
    if (t < first || t >= first + count) return LQS_TBL_UNDEFINED;
    return detail::rd16(nd + 4 + 2 * (t - first));
  }
  // False when a byte of the character that is already present cannot trail its lead.
  static LQS_STEP bool trailsPresent(const byte *p, const byte *e, unsigned len) {
    for (unsigned i = 1; i < len && p + i < e; ++i)
      if (!can_trail(p[i])) return false;
    return true;
  }
  LQS_STEP int read(const byte *&p, const byte *e, uint32_t &cp, unsigned &subs) const {
    const unsigned b = *p;
    const unsigned len = lead_class(b);
    uint16_t v = LQS_TBL_UNDEFINED;
    if (len == 0 || len == LQS_TBL_CLASS_UNDEFINED) {
      ++p;
    } else if (len == 1) {
      v = to_ucs(b);
      ++p;
    } else if (!trailsPresent(p, e, len)) {
      ++p;
    } else {
      if (static_cast<size_t>(e - p) < len) return kIncomplete;
      v = to_ucs(b);
      for (unsigned i = 1; i < len && v != LQS_TBL_UNDEFINED; ++i) v = step(v, p[i]);
      p += len;
    }
    if (v == LQS_TBL_UNDEFINED) {
      cp = kQuestion, ++subs;
    } else {
      cp = v;
    }
    return kChar;
  }
};

struct MbcsEnc : TableView, StatelessFlush {
  static constexpr bool kAsciiCopy = true;
  explicit MbcsEnc(lqs_cs_t h) : TableView(h), StatelessFlush{h} {}
  // Row entries are {prefix index, value}; the prefix bytes come before the value's two bytes.
  LQS_STEP bool write(uint32_t cp, byte *&d, byte *e, unsigned &subs) const {
    uint16_t prefix = LQS_TBL_UNDEFINED, v = LQS_TBL_UNDEFINED;
    if (cp <= 0xFFFF) {
      const unsigned char *entry = row(cp >> 8) + 4 * (cp & 0xFF);
      prefix = detail::rd16(entry);
      v = detail::rd16(entry + 2);
    }
    if (v <= 0xFF) {
      *d++ = static_cast<byte>(v);
      return true;
    }
    if (prefix == LQS_TBL_UNDEFINED) {
      *d++ = '?', ++subs;
      return true;
    }
    const unsigned char *rec = map + LQS_TBL_PREFIX_SIZE * static_cast<size_t>(prefix);
    const unsigned n = detail::rd16(rec + LQS_TBL_PREFIX_MAX);
    if (static_cast<size_t>(e - d) < n + 2) return false;
    memcpy(d, rec, n);
    d[n] = static_cast<byte>(v >> 8);
    d[n + 1] = static_cast<byte>(v);
    d += n + 2;
    return true;
  }
};

typedef FamilyOf<MbcsDec, MbcsEnc, Ucs2In> Mbcs;

}  // namespace

constexpr ToUtf8Fn ascii_mbcs_to_utf8_r = Mbcs::to_utf8;
constexpr FromUtf8Fn ascii_mbcs_from_utf8_r = Mbcs::from_utf8;
constexpr ToUcs2Fn ascii_mbcs_to_ucs2_r = Mbcs::to_ucs2;
constexpr FromUcs2Fn ascii_mbcs_from_ucs2_r = Mbcs::from_ucs2;

const Family mbcs_family = {ascii_mbcs_to_utf8_r, ascii_mbcs_from_utf8_r, ascii_mbcs_to_ucs2_r,
                            ascii_mbcs_from_ucs2_r, nullptr, nullptr};

}  // namespace lqs::conv
