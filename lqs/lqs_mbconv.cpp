// One-character and whole-string conversions between UCS-2 and the multibyte text of a code set.
#include <string.h>

#include "lqs/lqs_mb_internal.h"

using lqs::mb::asciiCompatible;

namespace {

// The restartable conversion of at most n bytes at s into room for `room` units.
struct ToUnits {
  int status;
  int consumed;
  int written;
};

ToUnits toUnits(lqs_cs_t cs, const char *s, size_t n, lqs_ucs2_t *units, int room) {
  const char *src = s;
  int srclen = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
  const int given = srclen;
  lqs_ucs2_t *dst = units;
  int dstlen = room;
  int status = lqs_to_ucs2_r(cs, &src, &srclen, &dst, &dstlen);
  return {status, given - srclen, room - dstlen};
}

// readChar without its care for the shift state on failure.
int readCharFrom(lqs_cs_t cs, uint32_t *wc, const char *s, size_t n, bool pairs) {
  cs = lqs_cs_resolve(cs);
  if (s == nullptr) {
    lqs_cs_put_state(cs->to_state, 0);
    return cs->kind == LQS_CS_EBCDIC_DBCS ? 1 : 0;
  }
  if (n == 0) return -1;
  const unsigned char first = static_cast<unsigned char>(*s);
  if (first == 0 || (asciiCompatible(cs) && first < 0x80)) {
    *wc = first;
    return first != 0 ? 1 : 0;
  }
  // A character never takes the terminator with it: no converter is shown bytes behind it.
  const size_t limit = strnlen(s, n);
  const unsigned char state = cs->to_state;
  lqs_ucs2_t units[2];
  ToUnits r = toUnits(cs, s, limit, units, 1);
  if (r.written == 1) {
    *wc = units[0];
    return units[0] == 0 ? 0 : r.consumed;
  }
  // Only shift bytes before the terminator: what is read is the end of the text.
  if (r.written == 0 && r.status == LQS_CONV_OK && static_cast<size_t>(r.consumed) == limit &&
      limit < n) {
    *wc = 0;
    return 0;
  }
  if (!pairs || r.status != LQS_CONV_FULL) return -1;
  lqs_cs_put_state(cs->to_state, state);
  r = toUnits(cs, s, limit, units, 2);
  if (r.written == 0) return -1;
  if (r.written == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
      units[1] <= 0xDFFF) {
    *wc = 0x10000 + ((static_cast<uint32_t>(units[0] & 0x3FF) << 10) | (units[1] & 0x3FF));
  } else {
    *wc = '?';
    cs->subs.fetch_add(1);
  }
  return r.consumed;
}

// One character at s within n bytes; a character that needs a surrogate pair is read as one
// value when `pairs` allows it, else it reads as no character (-1). A read that finds no
// character leaves the shift state as it was, so that a retry with more bytes starts alike.
int readChar(lqs_cs_t cs, uint32_t *wc, const char *s, size_t n, bool pairs) {
  cs = lqs_cs_resolve(cs);
  const unsigned char state = cs->to_state;
  const int len = readCharFrom(cs, wc, s, n, pairs);
  if (len < 0) lqs_cs_put_state(cs->to_state, state);
  return len;
}

}  // namespace

int lqs_wctomb(lqs_cs_t cs, char *dst, lqs_ucs2_t c) {
  cs = lqs_cs_resolve(cs);
  if (dst == nullptr) {
    lqs_cs_put_state(cs->from_state, 0);
    return cs->kind == LQS_CS_EBCDIC_DBCS ? 1 : 0;
  }
  const lqs_ucs2_t unit = c;
  const lqs_ucs2_t *src = &unit;
  int srclen = 1;
  char *out = dst;
  int room = LQS_MB_MAX;
  int status = lqs_from_ucs2_r(cs, &src, &srclen, &out, &room);
  if (status != LQS_CONV_OK || srclen != 0) return -1;
  return LQS_MB_MAX - room;
}

int lqs_wctomb_within(lqs_cs_t cs, char *dst, lqs_ucs2_t c, size_t room) {
  cs = lqs_cs_resolve(cs);
  const unsigned char state = cs->from_state;
  const int len = lqs_wctomb(cs, dst, c);
  if (len < 0) return -1;
  if (static_cast<size_t>(len) + (cs->from_state != 0 ? 1 : 0) > room) {
    lqs_cs_put_state(cs->from_state, state);
    return 0;
  }
  return len;
}

int lqs_wctomb_close(lqs_cs_t cs, char *dst) {
  char *out = dst;
  int room = 1;
  lqs_from_ucs2_r(cs, nullptr, nullptr, &out, &room);
  return static_cast<int>(out - dst);
}

int lqs_wctext(lqs_cs_t cs, char *dst, lqs_ucs2_t c) {
  lqs_wctomb(cs, nullptr, 0);
  const int len = lqs_wctomb(cs, dst, c);
  if (len < 0) return -1;
  return len + lqs_wctomb_close(cs, dst + len);
}

int lqs_mbtowc(lqs_cs_t cs, lqs_ucs2_t *wc, const char *s, size_t n) {
  uint32_t value = 0;
  int len = readChar(cs, &value, s, n, false);
  if (len >= 0 && wc != nullptr && s != nullptr) *wc = static_cast<lqs_ucs2_t>(value);
  return len;
}

int lqs_mbtowc32(lqs_cs_t cs, uint32_t *wc, const char *s, size_t n) {
  uint32_t scratch;
  return readChar(cs, wc != nullptr ? wc : &scratch, s, n, true);
}

int lqs_mblen(lqs_cs_t cs, const char *s, size_t n) {
  if (*s == '\0') return 0;
  cs = lqs_cs_resolve(cs);
  if (cs->kind == LQS_CS_SBCS || cs->kind == LQS_CS_EBCDIC_SBCS) return 1;
  return lqs_mbtowc32(cs, nullptr, s, n);
}

int lqs_wcstombs(lqs_cs_t cs, char *dst, const lqs_ucs2_t *src, size_t n) {
  cs = lqs_cs_resolve(cs);
  lqs_cs_put_state(cs->from_state, 0);
  if (dst == nullptr) {
    int total = 0;
    for (;; ++src) {
      char scratch[LQS_MB_MAX];
      int len = lqs_wctomb(cs, scratch, *src);
      if (len < 0) {
        lqs_cs_put_state(cs->from_state, 0);
        return -1;
      }
      total += len;
      if (*src == 0) {
        lqs_cs_put_state(cs->from_state, 0);
        return total - 1;
      }
    }
  }
  char *out = dst;
  int room = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
  for (; *src != 0; ++src) {
    // A cut text never ends inside a double-byte run.
    char bytes[LQS_MB_MAX];
    const int len = lqs_wctomb_within(cs, bytes, *src, static_cast<size_t>(room));
    if (len < 0) {
      lqs_cs_put_state(cs->from_state, 0);
      return -1;
    }
    if (len == 0) break;
    memcpy(out, bytes, static_cast<size_t>(len));
    out += len;
    room -= len;
  }
  lqs_from_ucs2_r(cs, nullptr, nullptr, &out, &room);
  const int written = static_cast<int>(out - dst);
  if (room > 0) *out = '\0';
  return written;
}

int lqs_mbstowcs(lqs_cs_t cs, lqs_ucs2_t *dst, const char *src, size_t n) {
  cs = lqs_cs_resolve(cs);
  lqs_cs_put_state(cs->to_state, 0);
  int count = 0;
  lqs_ucs2_t scratch;
  for (;;) {
    if (dst != nullptr && static_cast<size_t>(count) >= n) break;
    lqs_ucs2_t *wc = dst != nullptr ? dst + count : &scratch;
    int len = lqs_mbtowc(cs, wc, src, LQS_MB_MAX);
    if (len < 0) {
      count = -1;
      break;
    }
    if (len == 0) break;
    src += len;
    ++count;
  }
  lqs_cs_put_state(cs->to_state, 0);
  return count;
}
