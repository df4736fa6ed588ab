// Converters of the ASCII-based double-byte code sets (kind 2): single bytes and two-byte
// characters told apart by the lead-byte class.
#include "lqs/lqs_conv_engine.h"
#include "lqs/lqs_conv_tables.h"

namespace lqs::conv {
namespace {

// The first byte of a character decides how it is read: a single goes through row 0 of the to-UCS
// map, a lead selects the row that its trail byte indexes, and any other class becomes '?'.
// Writing goes by the size of the mapped value instead.
enum { kClassSingle = 1, kClassLead = 2 };

struct DbcsDec : TableView {
  static constexpr bool kAsciiCopy = true;
  explicit DbcsDec(lqs_cs_t h) : TableView(h) {}
  LQS_STEP int read(const byte *&p, const byte *e, uint32_t &cp, unsigned &subs) const {
    const unsigned b = *p;
    uint16_t v = LQS_TBL_UNDEFINED;
    switch (lead_class(b)) {
      case kClassSingle:
        v = node16(to_ucs(0), b);
        ++p;
        break;
      case kClassLead:
        // p stays on the lead byte, so the caller can supply the character again once its trail
        // byte has arrived.
        if (p + 1 >= e) return kIncomplete;
        // Only the lead is consumed and replaced; the byte after it is read next as a character of
        // its own.
        if (!can_trail(p[1])) {
          ++p;
          break;
        }
        v = node16(to_ucs(b), p[1]);
        p += 2;
        break;
      default:
        ++p;
        break;
    }
    if (v == LQS_TBL_UNDEFINED) {
      cp = kQuestion, ++subs;
    } else {
      cp = v;
    }
    return kChar;
  }
};

struct DbcsEnc : TableView, StatelessFlush {
  static constexpr bool kAsciiCopy = true;
  explicit DbcsEnc(lqs_cs_t h) : TableView(h), StatelessFlush{h} {}
  LQS_STEP bool write(uint32_t cp, byte *&d, byte *e, unsigned &subs) const {
    const uint16_t v = row16(cp);
    if (v == LQS_TBL_UNDEFINED) {
      *d++ = '?', ++subs;
    } else if (v > 0xFF) {
      // Refused before d or subs changes, so the character can be retried whole. The one-byte
      // cases do not check, so the caller must guarantee one free byte.
      if (e - d < 2) return false;
      // The high byte goes first: 0x8140 is written as 0x81, 0x40.
      d[0] = static_cast<byte>(v >> 8);
      d[1] = static_cast<byte>(v);
      d += 2;
    } else {
      *d++ = static_cast<byte>(v);
    }
    return true;
  }
};

typedef FamilyOf<DbcsDec, DbcsEnc, Ucs2In> Dbcs;

}  // namespace

constexpr ToUtf8Fn ascii_dbcs_to_utf8_r = Dbcs::to_utf8;
constexpr FromUtf8Fn ascii_dbcs_from_utf8_r = Dbcs::from_utf8;
constexpr ToUcs2Fn ascii_dbcs_to_ucs2_r = Dbcs::to_ucs2;
constexpr FromUcs2Fn ascii_dbcs_from_ucs2_r = Dbcs::from_ucs2;

const Family dbcs_family = {ascii_dbcs_to_utf8_r, ascii_dbcs_from_utf8_r, ascii_dbcs_to_ucs2_r,
                            ascii_dbcs_from_ucs2_r, nullptr, nullptr};

}  // namespace lqs::conv
