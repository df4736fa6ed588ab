// The loops shared by every converter family: a family supplies how one character of its code
// set is read or written, the loops supply UTF-8 / UCS-2 on the other side, cursor handling,
// the statuses and the substitution count.
#pragma once

#include <stdint.h>

#include <algorithm>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_codeset_internal.h"

namespace lqs::conv {

typedef unsigned char byte;

// Converter signatures: (handle, &source cursor, source end, &destination cursor, end).
typedef int (*ToUtf8Fn)(lqs_cs_t, const byte **, const byte *, byte **, byte *);
typedef int (*FromUtf8Fn)(lqs_cs_t, const byte **, const byte *, byte **, byte *);
typedef int (*ToUcs2Fn)(lqs_cs_t, const byte **, const byte *, lqs_ucs2_t **, lqs_ucs2_t *);
typedef int (*FromUcs2Fn)(lqs_cs_t, const lqs_ucs2_t **, const lqs_ucs2_t *, byte **, byte *);

// The four converters of a family. The closing variants (stateful kind only, else NULL) keep
// room for the shift-in that ends an open double-byte run; the whole-string calls use them.
struct Family {
  ToUtf8Fn to_utf8;
  FromUtf8Fn from_utf8;
  ToUcs2Fn to_ucs2;
  FromUcs2Fn from_ucs2;
  FromUtf8Fn from_utf8_closing;
  FromUcs2Fn from_ucs2_closing;
};

extern const Family sbcs_family, dbcs_family, mbcs_family, ebcdic_dbcs_family, utf8_family,
    ebcdic_sbcs_family, gb18030_family, os_family;
const Family &family_for(int kind);

constexpr uint32_t kQuestion = 0x3F;

// No table-driven multibyte code set has a trail byte below this: control characters, digits and
// the punctuation that texts are split at. A lead byte before such a byte is a broken character
// of its own, so that the byte is read anew and never swallowed.
constexpr unsigned kLowestTrailByte = 0x40;
inline bool can_trail(unsigned byte) { return byte >= kLowestTrailByte; }

// Outcome of reading one character.
enum Read { kChar, kShift, kIncomplete };  // kShift: consumed, nothing to write

inline void add_subs(lqs_cs_t h, unsigned n) {
  if (n) h->subs.fetch_add(static_cast<uint16_t>(n), std::memory_order_relaxed);
}

// UTF-8 reader: a lead byte whose continuation bytes are missing is one '?' and consumes only
// itself; overlong forms (except C0 80 for U+0000), encoded surrogates and values above
// U+10FFFF are one '?' for the whole sequence.
// Per-character steps are small and run once per character: keep them inside the loop.
#define LQS_STEP inline __attribute__((always_inline))

struct Utf8In {
  typedef byte Unit;
  static LQS_STEP int read(const byte *&p, const byte *e, uint32_t &cp, unsigned &subs) {
    const unsigned b = *p;
    if (b < 0x80) {
      cp = b;
      ++p;
      return kChar;
    }
    // Well-formed two- and three-byte forms first: almost all non-ASCII text.
    if (b >= 0xE0 && b < 0xF0 && e - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      const uint32_t v = ((b & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      p += 3;
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
      } else {
        cp = kQuestion, ++subs;
      }
      return kChar;
    }
    if (b >= 0xC2 && b < 0xE0 && e - p >= 2 && (p[1] & 0xC0) == 0x80) {
      cp = ((b & 0x1F) << 6) | (p[1] & 0x3Fu);
      p += 2;
      return kChar;
    }
    return read_other(p, e, cp, subs);
  }

  // Everything else: four-byte forms, C0 and C1 leads, missing or cut continuation bytes.
  static inline int read_other(const byte *&p, const byte *e, uint32_t &cp, unsigned &subs) {
    const unsigned b = *p;
    unsigned n;
    uint32_t v, min;
    if (b < 0xC0 || b >= 0xF8) {
      n = 0, v = 0, min = 0;
    } else if (b < 0xE0) {
      n = 1, v = b & 0x1F, min = 0x80;
    } else if (b < 0xF0) {
      n = 2, v = b & 0x0F, min = 0x800;
    } else {
      n = 3, v = b & 0x07, min = 0x10000;
    }
    if (n == 0) {
      cp = kQuestion, ++subs, ++p;
      return kChar;
    }
    for (unsigned i = 1; i <= n; ++i) {
      if (p + i >= e) return kIncomplete;
      const unsigned c = p[i];
      if ((c & 0xC0) != 0x80) {
        cp = kQuestion, ++subs, ++p;
        return kChar;
      }
      v = (v << 6) | (c & 0x3F);
    }
    p += n + 1;
    if ((v < min && !(n == 1 && v == 0)) || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
      cp = kQuestion, ++subs;
    } else {
      cp = v;
    }
    return kChar;
  }
};

// UCS-2 reader for the families that take every unit as one character.
struct Ucs2In {
  typedef lqs_ucs2_t Unit;
  static LQS_STEP int read(const lqs_ucs2_t *&p, const lqs_ucs2_t *, uint32_t &cp, unsigned &) {
    cp = *p++;
    return kChar;
  }
};

// UTF-16 reader: surrogate pairs are one character; a lone low surrogate, and a high surrogate
// followed by anything but a low one (both units consumed), are '?'.
struct Utf16In {
  typedef lqs_ucs2_t Unit;
  static LQS_STEP int read(const lqs_ucs2_t *&p, const lqs_ucs2_t *e, uint32_t &cp,
                           unsigned &subs) {
    const uint32_t u = *p;
    if (u < 0xD800 || u > 0xDFFF) {
      cp = u, ++p;
      return kChar;
    }
    if (u >= 0xDC00) {
      cp = kQuestion, ++subs, ++p;
      return kChar;
    }
    if (p + 1 >= e) return kIncomplete;
    const uint32_t l = p[1];
    p += 2;
    if (l >= 0xDC00 && l <= 0xDFFF) {
      cp = 0x10000 + (((u & 0x3FF) << 10) | (l & 0x3FF));
    } else {
      cp = kQuestion, ++subs;
    }
    return kChar;
  }
};

// Unicode writers; false (nothing written) when the whole character does not fit.
LQS_STEP bool put_utf8(uint32_t cp, byte *&d, byte *e) {
  if (cp < 0x80) {
    *d++ = static_cast<byte>(cp);
    return true;
  }
  if (cp < 0x800) {
    if (e - d < 2) return false;
    d[0] = static_cast<byte>(0xC0 | (cp >> 6));
    d[1] = static_cast<byte>(0x80 | (cp & 0x3F));
    d += 2;
    return true;
  }
  if (cp < 0x10000) {
    if (e - d < 3) return false;
    d[0] = static_cast<byte>(0xE0 | (cp >> 12));
    d[1] = static_cast<byte>(0x80 | ((cp >> 6) & 0x3F));
    d[2] = static_cast<byte>(0x80 | (cp & 0x3F));
    d += 3;
    return true;
  }
  if (e - d < 4) return false;
  d[0] = static_cast<byte>(0xF0 | (cp >> 18));
  d[1] = static_cast<byte>(0x80 | ((cp >> 12) & 0x3F));
  d[2] = static_cast<byte>(0x80 | ((cp >> 6) & 0x3F));
  d[3] = static_cast<byte>(0x80 | (cp & 0x3F));
  d += 4;
  return true;
}

LQS_STEP bool put_ucs2(uint32_t cp, lqs_ucs2_t *&d, lqs_ucs2_t *e) {
  if (cp < 0x10000) {
    *d++ = static_cast<lqs_ucs2_t>(cp);
    return true;
  }
  if (e - d < 2) return false;
  d[0] = static_cast<lqs_ucs2_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
  d[1] = static_cast<lqs_ucs2_t>(0xDC00 | (cp & 0x3FF));
  d += 2;
  return true;
}

struct Utf8Out {
  typedef byte Unit;
  LQS_STEP bool write(uint32_t cp, byte *&d, byte *e, unsigned &) const {
    return put_utf8(cp, d, e);
  }
};
struct Ucs2Out {
  typedef lqs_ucs2_t Unit;
  LQS_STEP bool write(uint32_t cp, lqs_ucs2_t *&d, lqs_ucs2_t *e, unsigned &) const {
    return put_ucs2(cp, d, e);
  }
};

// The loop of every converter. Reader: `int read(const S *&p, const S *e, uint32_t &cp,
// unsigned &subs)` giving kChar, kShift (consumed, nothing to write; only then may it change
// the handle's state) or kIncomplete. Writer: `bool write(uint32_t cp, D *&d, D *e, unsigned
// &subs)`, false with nothing written and no state changed when the character does not fit.
// AsciiCopy: source units below 0x80 are written as themselves without a lookup. Substitutions
// count only once their character is written, so a retried character is not counted twice.
template <bool AsciiCopy, class Reader, class Writer, class S, class D>
int convert(lqs_cs_t h, const Reader &reader, const Writer &writer, const S **sp, const S *se,
            D **dp, D *de) {
  const S *s = *sp;
  D *d = *dp;
  unsigned subs = 0;
  int status = LQS_CONV_OK;
  while (s < se) {
    if (AsciiCopy) {
      const size_t n = std::min(static_cast<size_t>(se - s), static_cast<size_t>(de - d));
      const S *const stop = s + n;
      while (s < stop && *s < 0x80) *d++ = static_cast<D>(*s++);
      if (s >= se) break;
    }
    if (d >= de) {
      status = LQS_CONV_FULL;
      break;
    }
    const S *p = s;
    uint32_t cp;
    unsigned sub = 0;
    const int r = reader.read(p, se, cp, sub);
    if (r == kIncomplete) {
      status = LQS_CONV_INCOMPLETE;
      break;
    }
    if (r == kChar && !writer.write(cp, d, de, sub)) {
      status = LQS_CONV_FULL;
      break;
    }
    s = p;
    subs += sub;
  }
  *sp = s;
  *dp = d;
  add_subs(h, subs);
  return status;
}

// Code set -> Unicode with the family's decoder; a NULL source cursor resets the to-state.
template <class Dec, class Out>
int to_unicode(lqs_cs_t h, const Dec &dec, const byte **sp, const byte *se,
               typename Out::Unit **dp, typename Out::Unit *de) {
  if (sp == nullptr || *sp == nullptr) {
    detail::clear_state(h->to_state);
    return LQS_CONV_OK;
  }
  return convert<Dec::kAsciiCopy>(h, dec, Out(), sp, se, dp, de);
}

// Unicode -> code set with the family's encoder (`int flush(byte *&d, byte *e)` as well); a
// NULL source cursor flushes.
template <class In, class Enc>
int from_unicode(lqs_cs_t h, const Enc &enc, const typename In::Unit **sp,
                 const typename In::Unit *se, byte **dp, byte *de) {
  if (sp == nullptr || *sp == nullptr) {
    byte *d = (dp != nullptr) ? *dp : nullptr;
    const int status = enc.flush(d, d != nullptr ? de : d);
    if (dp != nullptr) *dp = d;
    return status;
  }
  return convert<Enc::kAsciiCopy>(h, In(), enc, sp, se, dp, de);
}

// Stateless encoders reset nothing but the from-state on a flush.
struct StatelessFlush {
  lqs_cs_t h;
  int flush(byte *&, byte *) const {
    detail::clear_state(h->from_state);
    return LQS_CONV_OK;
  }
};

// The four converters of a family from its decoder and encoder types, each made from a handle.
template <class Dec, class Enc, class UcsIn>
struct FamilyOf {
  static int to_utf8(lqs_cs_t h, const byte **s, const byte *se, byte **d, byte *de) {
    Dec dec(h);
    return to_unicode<Dec, Utf8Out>(h, dec, s, se, d, de);
  }
  static int to_ucs2(lqs_cs_t h, const byte **s, const byte *se, lqs_ucs2_t **d, lqs_ucs2_t *de) {
    Dec dec(h);
    return to_unicode<Dec, Ucs2Out>(h, dec, s, se, d, de);
  }
  static int from_utf8(lqs_cs_t h, const byte **s, const byte *se, byte **d, byte *de) {
    Enc enc(h);
    return from_unicode<Utf8In, Enc>(h, enc, s, se, d, de);
  }
  static int from_ucs2(lqs_cs_t h, const lqs_ucs2_t **s, const lqs_ucs2_t *se, byte **d,
                       byte *de) {
    Enc enc(h);
    return from_unicode<UcsIn, Enc>(h, enc, s, se, d, de);
  }
};

}  // namespace lqs::conv
