// Converters of the UTF-8 kind (kind 6): UTF-8 is checked and rewritten in its shortest form,
// UCS-2 is read and written as UTF-16.
#include "lqs/lqs_conv_engine.h"

namespace lqs::conv {
namespace {

struct Utf8Dec {
  static constexpr bool kAsciiCopy = true;
  explicit Utf8Dec(lqs_cs_t) {}
  LQS_STEP int read(const byte *&p, const byte *e, uint32_t &cp, unsigned &subs) const {
    return Utf8In::read(p, e, cp, subs);
  }
};

struct Utf8Enc : StatelessFlush {
  static constexpr bool kAsciiCopy = true;
  explicit Utf8Enc(lqs_cs_t h) : StatelessFlush{h} {}
  LQS_STEP bool write(uint32_t cp, byte *&d, byte *e, unsigned &) const { return put_utf8(cp, d, e); }
};

typedef FamilyOf<Utf8Dec, Utf8Enc, Utf16In> Utf8;

}  // namespace

// One converter serves both directions between UTF-8 and a UTF-8 handle.
constexpr ToUtf8Fn utf8_to_utf8_r = Utf8::to_utf8;
constexpr ToUcs2Fn utf8_to_ucs2_r = Utf8::to_ucs2;
constexpr FromUcs2Fn utf8_from_ucs2_r = Utf8::from_ucs2;

const Family utf8_family = {utf8_to_utf8_r, utf8_to_utf8_r, utf8_to_ucs2_r, utf8_from_ucs2_r,
                            nullptr, nullptr};

}  // namespace lqs::conv
