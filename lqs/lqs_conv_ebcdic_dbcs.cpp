// Converters of the stateful EBCDIC double-byte code sets (kind 4): double-byte runs between
// shift-out and shift-in, the invariant characters through the built-in EBCDIC data.
#include "lqs/lqs_conv_engine.h"
#include "lqs/lqs_conv_tables.h"
#include "lqs/lqs_ebcdic_data.h"

namespace lqs::conv {
namespace {

constexpr byte kEbcdicQuestion = 0x6F;

struct EbcdicDbcsDec : TableView {
  static constexpr bool kAsciiCopy = false;
  lqs_cs_t h;
  explicit EbcdicDbcsDec(lqs_cs_t handle) : TableView(handle), h(handle) {}
  // Inside a run, the bytes that stand for themselves (shift-in included), never a trail.
  static LQS_STEP bool isRunSingle(unsigned b) { return !can_trail(b) || b == 0xFF; }
  LQS_STEP int read(const byte *&p, const byte *e, uint32_t &cp, unsigned &subs) const {
    const unsigned b = *p;
    uint16_t v;
    if (!h->to_state) {
      if (b == LQS_EBCDIC_SO) {
        h->to_state = 1, ++p;
        return kShift;
      }
      v = ebcdic::invar_eb_to_ucs[b] ? ebcdic::def_eb_to_ucs[b] : node16(to_ucs(0), b);
      ++p;
    } else if (isRunSingle(b)) {
      if (b == LQS_EBCDIC_SI) {
        h->to_state = 0, ++p;
        return kShift;
      }
      v = ebcdic::def_eb_to_ucs[b];
      ++p;
    } else {
      if (p + 1 >= e) return kIncomplete;
      if (isRunSingle(p[1])) {
        // The lead alone: its next byte, a shift-in perhaps, is read on its own.
        v = LQS_TBL_UNDEFINED;
        ++p;
      } else {
        v = node16(to_ucs(b), p[1]);
        p += 2;
      }
    }
    if (v == LQS_TBL_UNDEFINED) {
      cp = kQuestion, ++subs;
    } else {
      cp = v;
    }
    return kChar;
  }
};

// KeepClosingRoom: a character that leaves the output inside a run is written only when one
// more byte stays free for the shift-in that will close the run.
template <bool KeepClosingRoom>
struct EbcdicDbcsEnc : TableView {
  static constexpr bool kAsciiCopy = false;
  static constexpr size_t kClose = KeepClosingRoom ? 1 : 0;
  lqs_cs_t h;
  explicit EbcdicDbcsEnc(lqs_cs_t handle) : TableView(handle), h(handle) {}

  LQS_STEP bool write(uint32_t cp, byte *&d, byte *e, unsigned &subs) const {
    const size_t room = static_cast<size_t>(e - d);
    if (cp < 0x100 && ebcdic::invar_ucs_to_eb[cp]) {
      const byte eb = ebcdic::def_ucs_to_eb[cp];
      const bool opens = (cp == LQS_EBCDIC_SO);  // U+000E written as 0x0E: a run follows
      if (h->from_state) {
        if (room < 2 + (opens ? kClose : 0)) return false;
        d[0] = LQS_EBCDIC_SI, d[1] = eb, d += 2;
      } else {
        if (room < 1 + (opens ? kClose : 0)) return false;
        *d++ = eb;
      }
      h->from_state = opens ? 1 : 0;
      return true;
    }
    uint16_t v = row16(cp);
    unsigned sub = 0;
    if (v == LQS_TBL_UNDEFINED) v = kEbcdicQuestion, sub = 1;
    if (v > 0xFF) {
      const size_t need = (h->from_state ? 2 : 3) + kClose;
      if (room < need) return false;
      if (!h->from_state) *d++ = LQS_EBCDIC_SO;
      d[0] = static_cast<byte>(v >> 8), d[1] = static_cast<byte>(v), d += 2;
      h->from_state = 1;
    } else if (h->from_state) {
      if (room < 2) return false;
      d[0] = LQS_EBCDIC_SI, d[1] = static_cast<byte>(v), d += 2;
      h->from_state = 0;
    } else {
      *d++ = static_cast<byte>(v);
    }
    subs += sub;
    return true;
  }

  // Closes an open run.
  int flush(byte *&d, byte *e) const {
    if (h->from_state) {
      if (d == nullptr || d >= e) return LQS_CONV_FULL;
      *d++ = LQS_EBCDIC_SI;
    }
    h->from_state = 0;
    return LQS_CONV_OK;
  }
};

typedef FamilyOf<EbcdicDbcsDec, EbcdicDbcsEnc<false>, Ucs2In> EbcdicDbcs;
typedef FamilyOf<EbcdicDbcsDec, EbcdicDbcsEnc<true>, Ucs2In> EbcdicDbcsClosing;

}  // namespace

constexpr ToUtf8Fn ebcdic_dbcs_to_utf8_r = EbcdicDbcs::to_utf8;
constexpr FromUtf8Fn ebcdic_dbcs_from_utf8_r = EbcdicDbcs::from_utf8;
constexpr ToUcs2Fn ebcdic_dbcs_to_ucs2_r = EbcdicDbcs::to_ucs2;
constexpr FromUcs2Fn ebcdic_dbcs_from_ucs2_r = EbcdicDbcs::from_ucs2;

const Family ebcdic_dbcs_family = {ebcdic_dbcs_to_utf8_r,  ebcdic_dbcs_from_utf8_r,
                                   ebcdic_dbcs_to_ucs2_r,  ebcdic_dbcs_from_ucs2_r,
                                   EbcdicDbcsClosing::from_utf8, EbcdicDbcsClosing::from_ucs2};

}  // namespace lqs::conv
