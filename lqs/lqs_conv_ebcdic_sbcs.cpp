// Converters of the EBCDIC single-byte code sets (kind 8): the invariant characters through the
// built-in EBCDIC data, everything else through the table.
#include "lqs/lqs_conv_engine.h"
#include "lqs/lqs_conv_tables.h"
#include "lqs/lqs_ebcdic_data.h"

namespace lqs::conv {
namespace {

// Passed to encode as the replacement byte, because the ASCII code of '?' would be a different
// character in EBCDIC.
constexpr byte kEbcdicQuestion = 0x6F;

struct EbcdicSbcsDec : SbcsRows {
  // Byte values differ from ASCII, so input cannot be copied through unchanged as in the
  // ASCII-based families.
  static constexpr bool kAsciiCopy = false;
  explicit EbcdicSbcsDec(lqs_cs_t h) : SbcsRows(h) {}
  LQS_STEP int read(const byte *&p, const byte *, uint32_t &cp, unsigned &subs) const {
    // One byte is one character, so the end pointer is not needed and no input is ever incomplete.
    const unsigned b = *p++;
    // For an invariant byte the built-in data wins and the handle's table is not consulted, so
    // only decode can add to subs.
    cp = ebcdic::invar_eb_to_ucs[b] ? ebcdic::def_eb_to_ucs[b] : decode(b, subs);
    return kChar;
  }
};

struct EbcdicSbcsEnc : SbcsRows, StatelessFlush {
  static constexpr bool kAsciiCopy = false;
  explicit EbcdicSbcsEnc(lqs_cs_t h) : SbcsRows(h), StatelessFlush{h} {}
  // Writes exactly one byte without checking for room, so the caller must ensure it. The test cp <
  // 0x100 must come first because it bounds the index into the invariant data.
  LQS_STEP bool write(uint32_t cp, byte *&d, byte *, unsigned &subs) const {
    *d++ = (cp < 0x100 && ebcdic::invar_ucs_to_eb[cp]) ? ebcdic::def_ucs_to_eb[cp]
                                                       : encode(cp, kEbcdicQuestion, subs);
    return true;
  }
};

typedef FamilyOf<EbcdicSbcsDec, EbcdicSbcsEnc, Ucs2In> EbcdicSbcs;

}  // namespace

constexpr ToUtf8Fn ebcdic_sbcs_to_utf8_r = EbcdicSbcs::to_utf8;
constexpr FromUtf8Fn ebcdic_sbcs_from_utf8_r = EbcdicSbcs::from_utf8;
constexpr ToUcs2Fn ebcdic_sbcs_to_ucs2_r = EbcdicSbcs::to_ucs2;
constexpr FromUcs2Fn ebcdic_sbcs_from_ucs2_r = EbcdicSbcs::from_ucs2;

// The last two slots hold the converters that reserve room for a closing shift-in; without shift
// states there is nothing to close.
const Family ebcdic_sbcs_family = {ebcdic_sbcs_to_utf8_r,  ebcdic_sbcs_from_utf8_r,
                                   ebcdic_sbcs_to_ucs2_r,  ebcdic_sbcs_from_ucs2_r,
                                   nullptr, nullptr};

}  // namespace lqs::conv
