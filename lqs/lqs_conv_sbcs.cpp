// Converters of the ASCII-based single-byte code sets (kind 1).
#include "lqs/lqs_conv_engine.h"
#include "lqs/lqs_conv_tables.h"

namespace lqs::conv {
namespace {

struct SbcsDec : SbcsRows {
  static constexpr bool kAsciiCopy = true;
  explicit SbcsDec(lqs_cs_t h) : SbcsRows(h) {}
  LQS_STEP int read(const byte *&p, const byte *, uint32_t &cp, unsigned &subs) const {
    // One byte is a whole character, so this reader has no incomplete case and needs no end
    // pointer.
    const unsigned b = *p++;
    cp = (b < 0x80) ? b : decode(b, subs);
    return kChar;
  }
};

struct SbcsEnc : SbcsRows, StatelessFlush {
  static constexpr bool kAsciiCopy = true;
  explicit SbcsEnc(lqs_cs_t h) : SbcsRows(h), StatelessFlush{h} {}
  // The end is unused: each character gives exactly one byte, and convert has checked for that
  // room.
  LQS_STEP bool write(uint32_t cp, byte *&d, byte *, unsigned &subs) const {
    *d++ = encode(cp, '?', subs);
    return true;
  }
};

// Ucs2In passes each half of a surrogate pair on as a separate value, whereas a four-byte UTF-8
// character arrives as one value that encode rejects with a single '?'.
typedef FamilyOf<SbcsDec, SbcsEnc, Ucs2In> Sbcs;

}  // namespace

constexpr ToUtf8Fn ascii_sbcs_to_utf8_r = Sbcs::to_utf8;
constexpr FromUtf8Fn ascii_sbcs_from_utf8_r = Sbcs::from_utf8;
constexpr ToUcs2Fn ascii_sbcs_to_ucs2_r = Sbcs::to_ucs2;
constexpr FromUcs2Fn ascii_sbcs_from_ucs2_r = Sbcs::from_ucs2;

const Family sbcs_family = {ascii_sbcs_to_utf8_r, ascii_sbcs_from_utf8_r, ascii_sbcs_to_ucs2_r,
                            ascii_sbcs_from_ucs2_r, nullptr, nullptr};

}  // namespace lqs::conv
