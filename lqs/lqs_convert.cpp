// The public conversion calls: whole-string, allocating and restartable, each handing the work
// to the converters of the handle's kind.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_conv_engine.h"

namespace lqs::conv {

// Unknown kinds fall back to the pass-through family, so callers need no check for a missing one.
const Family &family_for(int kind) {
  switch (kind) {
    case LQS_CS_SBCS: return sbcs_family;
    case LQS_CS_DBCS: return dbcs_family;
    case LQS_CS_MBCS: return mbcs_family;
    case LQS_CS_EBCDIC_DBCS: return ebcdic_dbcs_family;
    case LQS_CS_UTF8: return utf8_family;
    case LQS_CS_EBCDIC_SBCS: return ebcdic_sbcs_family;
    case LQS_CS_GB18030: return gb18030_family;
    default: return os_family;
  }
}

namespace {

using detail::ucs2_len;

// Source length of a whole-string call: -1 means "up to the terminator"; any other negative
// length converts nothing.
template <class U>
size_t source_length(const U *src, int len) {
  if (src == nullptr) return 0;
  // The length is in units of U and leaves out the terminator, which whole adds itself.
  if (len == -1) {
    if constexpr (sizeof(U) == 1) return strlen(reinterpret_cast<const char *>(src));
    else return ucs2_len(src);
  }
  return len > 0 ? static_cast<size_t>(len) : 0;
}

// One whole-string conversion: Run(handle, &s, s_end, &d, d_end) does the work (and for the
// from-directions the flush), the caller's counting rule is applied here.
template <class S, class D, class Run>
int whole(lqs_cs_t cs, const S *src, int len, D *dst, int size, bool to_direction, Run run) {
  // Without a destination nothing happens at all: the handle is not resolved and its state stays
  // as it was.
  if (size <= 0 || dst == nullptr) return 0;
  lqs_cs_t h = lqs_cs_resolve(cs);
  // Drops whatever an earlier restartable call left behind. A whole-string call therefore also
  // ends a restartable sequence in progress on the same handle and direction.
  detail::clear_state(to_direction ? h->to_state : h->from_state);
  const bool terminate = (len == -1);
  const size_t n = source_length(src, len);
  // One unit is held back for the terminator: with len -1 and size 10 at most 9 units are
  // converted, and with size 1 only the terminator is written.
  const size_t capacity = static_cast<size_t>(size) - (terminate ? 1 : 0);
  const S *s = src;
  D *d = dst;
  // The status of run is not passed on; the caller sees only the number of units written.
  if (src != nullptr) run(h, &s, s + n, &d, dst + capacity);
  if (terminate) *d++ = 0;
  if (to_direction) detail::clear_state(h->to_state);
  // The count includes the terminator when len was -1: an ASCII "abc" returns 4, but 3 when called
  // with len 3.
  return static_cast<int>(d - dst);
}

const byte *bytes(const char *p) { return reinterpret_cast<const byte *>(p); }
byte *bytes(char *p) { return reinterpret_cast<byte *>(p); }

// A restartable call over any converter: cursors and remaining lengths in, status out.
template <class S, class D, class Fn>
int restartable(lqs_cs_t cs, Fn fn, const S **src, int *srclen, D **dst, int *dstlen) {
  lqs_cs_t h = lqs_cs_resolve(cs);
  D *d0 = (dst != nullptr) ? *dst : nullptr;
  D *d = d0;
  // A missing destination, or a missing or non-positive length, means no room.
  const size_t room = (d0 != nullptr && dstlen != nullptr && *dstlen > 0)
                          ? static_cast<size_t>(*dstlen) : 0;
  if (src == nullptr || *src == nullptr) {
    // A NULL source asks the converter to reset or flush. A flush may write bytes, so the
    // destination cursor and length are updated here too.
    const int status = fn(h, nullptr, nullptr, &d, d0 + room);
    if (dst != nullptr) *dst = d;
    if (dstlen != nullptr) *dstlen -= static_cast<int>(d - d0);
    return status;
  }
  const S *s0 = *src;
  const S *s = s0;
  // Unlike in the whole-string calls, -1 does not mean "up to the terminator" here; any negative
  // length is an empty source.
  const size_t n = (srclen != nullptr && *srclen > 0) ? static_cast<size_t>(*srclen) : 0;
  const int status = fn(h, &s, s0 + n, &d, d0 + room);
  *src = s;
  // The lengths shrink as the cursors advance, so the same variables can go straight into the next
  // call: 3 of 5 bytes consumed leaves 2, and the bytes of an incomplete character remain for the
  // caller to complete.
  if (srclen != nullptr) *srclen -= static_cast<int>(s - s0);
  if (dst != nullptr) *dst = d;
  if (dstlen != nullptr) *dstlen -= static_cast<int>(d - d0);
  return status;
}

// Converters by direction, for the whole-string calls (the from-directions end with a flush,
// and a stateful kind keeps room for the shift-in that closes its last run).
struct RunToUtf8 {
  int operator()(lqs_cs_t h, const byte **s, const byte *se, byte **d, byte *de) const {
    return family_for(h->kind).to_utf8(h, s, se, d, de);
  }
};
struct RunToUcs2 {
  int operator()(lqs_cs_t h, const byte **s, const byte *se, lqs_ucs2_t **d,
                 lqs_ucs2_t *de) const {
    return family_for(h->kind).to_ucs2(h, s, se, d, de);
  }
};
struct RunFromUtf8 {
  int operator()(lqs_cs_t h, const byte **s, const byte *se, byte **d, byte *de) const {
    // h is the handle already resolved by whole, so its kind selects the real family.
    const Family &f = family_for(h->kind);
    (f.from_utf8_closing ? f.from_utf8_closing : f.from_utf8)(h, s, se, d, de);
    // The NULL source flushes through the same destination cursor, so closing bytes land right
    // after the converted text. The closing variant above has kept room for them.
    return f.from_utf8(h, nullptr, nullptr, d, de);
  }
};
struct RunFromUcs2 {
  int operator()(lqs_cs_t h, const lqs_ucs2_t **s, const lqs_ucs2_t *se, byte **d,
                 byte *de) const {
    const Family &f = family_for(h->kind);
    (f.from_ucs2_closing ? f.from_ucs2_closing : f.from_ucs2)(h, s, se, d, de);
    return f.from_ucs2(h, nullptr, nullptr, d, de);
  }
};

// Allocating form: a buffer of factor * len + 1 bytes, the count in *rlen.
template <class Whole>
char *alloc_convert(lqs_cs_t cs, const char *src, int len, int *rlen, int factor, Whole whole_fn) {
  // Set first, so that every failing return reports a length of 0.
  if (rlen != nullptr) *rlen = 0;
  // -1 is refused here, since the buffer size is computed from len.
  if (len < 0 || (src == nullptr && len > 0)) return nullptr;
  // Computed in long long, because the product may exceed int: 800,000,000 bytes times 3 gives
  // NULL rather than a wrapped size.
  if (static_cast<long long>(len) * factor + 1 > INT_MAX) return nullptr;
  const int size = len * factor + 1;
  char *buf = static_cast<char *>(malloc(static_cast<size_t>(size)));
  if (buf == nullptr) return nullptr;
  // A positive len makes whole write no terminator. Zero length skips the conversion and still
  // returns an allocated empty string.
  const int n = (len > 0) ? whole_fn(cs, src, len, buf, size) : 0;
  // The terminator is not counted in *rlen; the clamp keeps this write inside the buffer.
  buf[n < size ? n : size - 1] = 0;
  if (rlen != nullptr) *rlen = n;
  return buf;
}

}  // namespace
}  // namespace lqs::conv

using namespace lqs::conv;

int lqs_to_utf8(lqs_cs_t cs, const char *src, int len, char *dst, int size) {
  return whole(cs, bytes(src), len, bytes(dst), size, true, RunToUtf8());
}

int lqs_from_utf8(lqs_cs_t cs, const char *src, int len, char *dst, int size) {
  return whole(cs, bytes(src), len, bytes(dst), size, false, RunFromUtf8());
}

// size counts UCS-2 units, not bytes, while len counts source bytes.
int lqs_to_ucs2(lqs_cs_t cs, const char *src, int len, lqs_ucs2_t *dst, int size) {
  return whole(cs, bytes(src), len, dst, size, true, RunToUcs2());
}

int lqs_from_ucs2(lqs_cs_t cs, const lqs_ucs2_t *src, int len, char *dst, int size) {
  return whole(cs, src, len, bytes(dst), size, false, RunFromUcs2());
}

// Factor 3, because a single source byte can map to a value from U+0800 up, which takes three
// UTF-8 bytes.
char *lqs_tou_alloc(lqs_cs_t cs, const char *src, int len, int *rlen) {
  return alloc_convert(cs, src, len, rlen, 3, lqs_to_utf8);
}

// Factor 2 covers, for example, a two-byte UTF-8 character that becomes a four-byte GB18030 form.
char *lqs_fromu_alloc(lqs_cs_t cs, const char *src, int len, int *rlen) {
  return alloc_convert(cs, src, len, rlen, 2, lqs_from_utf8);
}

// Releases what the two allocating calls return; their buffers come from malloc.
void lqs_free(void *buffer) { free(buffer); }

// The family is looked up inside the lambda because only there is the resolved handle known.
int lqs_to_utf8_r(lqs_cs_t cs, const char **src, int *srclen, char **dst, int *dstlen) {
  return restartable(
      cs, [](lqs_cs_t h, const byte **s, const byte *se, byte **d, byte *de) {
        return family_for(h->kind).to_utf8(h, s, se, d, de);
      },
      reinterpret_cast<const byte **>(src), srclen, reinterpret_cast<byte **>(dst), dstlen);
}

int lqs_from_utf8_r(lqs_cs_t cs, const char **src, int *srclen, char **dst, int *dstlen) {
  return restartable(
      cs, [](lqs_cs_t h, const byte **s, const byte *se, byte **d, byte *de) {
        return family_for(h->kind).from_utf8(h, s, se, d, de);
      },
      reinterpret_cast<const byte **>(src), srclen, reinterpret_cast<byte **>(dst), dstlen);
}

int lqs_to_ucs2_r(lqs_cs_t cs, const char **src, int *srclen, lqs_ucs2_t **dst, int *dstlen) {
  return restartable(
      cs, [](lqs_cs_t h, const byte **s, const byte *se, lqs_ucs2_t **d, lqs_ucs2_t *de) {
        return family_for(h->kind).to_ucs2(h, s, se, d, de);
      },
      reinterpret_cast<const byte **>(src), srclen, dst, dstlen);
}

// *srclen counts UCS-2 units and *dstlen bytes. A call with a NULL source should end the text, so
// that a stateful kind can close its open run.
int lqs_from_ucs2_r(lqs_cs_t cs, const lqs_ucs2_t **src, int *srclen, char **dst, int *dstlen) {
  return restartable(
      cs, [](lqs_cs_t h, const lqs_ucs2_t **s, const lqs_ucs2_t *se, byte **d, byte *de) {
        return family_for(h->kind).from_ucs2(h, s, se, d, de);
      },
      src, srclen, reinterpret_cast<byte **>(dst), dstlen);
}
