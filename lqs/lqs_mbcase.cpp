// Case change in place and comparison without regard to case of multibyte strings in a code set.
#include <stdint.h>
#include <string.h>

#include "lqs/lqs_locale.h"
#include "lqs/lqs_mb_internal.h"

using lqs::mb::asciiCompatible;
using lqs::mb::Walker;

namespace {

char *changeCase(lqs_cs_t cs, char *s, lqs_ucs2_t (*map)(const char *, unsigned int)) {
  cs = lqs_cs_resolve(cs);
  const bool ascii = asciiCompatible(cs);
  const unsigned char savedTo = cs->to_state, savedFrom = cs->from_state;
  lqs_cs_put_state(cs->to_state, 0);
  char *p = s;
  while (*p != '\0') {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (ascii && byte < 0x80) {
      *p = static_cast<char>(map(nullptr, byte));
      ++p;
      continue;
    }
    // The encoded form must start in the shift state the original character starts in.
    const unsigned char stateBefore = cs->to_state;
    uint32_t wc;
    int len = lqs_mbtowc32(cs, &wc, p, LQS_MB_MAX);
    if (len < 0) break;
    if (len == 0) len = 1;
    // The case tables cover the BMP: a character beyond it keeps its bytes.
    const uint32_t mapped = wc <= 0xFFFF ? map(nullptr, wc) : wc;
    if (mapped != wc) {
      char encoded[LQS_MB_MAX];
      lqs_cs_put_state(cs->from_state, stateBefore);
      if (lqs_wctomb(cs, encoded, static_cast<lqs_ucs2_t>(mapped)) == len) memcpy(p, encoded, static_cast<size_t>(len));
    }
    p += len;
  }
  lqs_cs_put_state(cs->to_state, savedTo);
  lqs_cs_put_state(cs->from_state, savedFrom);
  return s;
}

int compare(lqs_cs_t cs, const char *s1, const char *s2, size_t count, bool counted) {
  if (counted && count == 0) return 0;
  cs = lqs_cs_resolve(cs);
  const bool ascii = asciiCompatible(cs);
  Walker walk1(cs), walk2(cs);
  while (*s1 != '\0' && *s2 != '\0') {
    const unsigned char b1 = static_cast<unsigned char>(*s1), b2 = static_cast<unsigned char>(*s2);
    size_t advanced1 = 1, advanced2 = 1;
    if (ascii && b1 < 0x80 && b2 < 0x80) {
      int d = lqs_towlower(nullptr, b1) - lqs_towlower(nullptr, b2);
      if (d != 0) return d;
    } else {
      uint32_t c1, c2;
      // Both sides read within the same reach, so that equal texts read as equal characters and
      // keep equal shift states (a longer reach takes in shift bytes a shorter one stops at).
      const size_t reach = counted && count < LQS_MB_MAX ? count : LQS_MB_MAX;
      int len1 = walk1.read(&c1, s1, reach);
      int len2 = walk2.read(&c2, s2, reach);
      if (len1 <= 0 || len2 <= 0) {
        if (b1 != b2) return static_cast<int>(b1) - static_cast<int>(b2);
      } else {
        uint32_t l1 = c1 < 0x10000 ? lqs_towlower(nullptr, c1) : c1;
        uint32_t l2 = c2 < 0x10000 ? lqs_towlower(nullptr, c2) : c2;
        if (l1 != l2) return l1 < l2 ? -1 : 1;
        // Each side moves by its own character: equal letters may differ in length.
        advanced1 = static_cast<size_t>(len1);
        advanced2 = static_cast<size_t>(len2);
      }
    }
    s1 += advanced1;
    s2 += advanced2;
    if (counted) {
      if (advanced1 >= count) return 0;
      count -= advanced1;
    }
  }
  return static_cast<int>(static_cast<unsigned char>(*s1)) -
         static_cast<int>(static_cast<unsigned char>(*s2));
}

}  // namespace

char *lqs_strupper(lqs_cs_t cs, const char *, char *s) { return changeCase(cs, s, lqs_towupper); }
char *lqs_strlower(lqs_cs_t cs, const char *, char *s) { return changeCase(cs, s, lqs_towlower); }

int lqs_wcsicmp(lqs_cs_t, const char *locale, const lqs_ucs2_t *s1, const lqs_ucs2_t *s2) {
  return lqs_wcsnicmp(locale, s1, s2, SIZE_MAX);
}

int lqs_stricmp(lqs_cs_t cs, const char *, const char *s1, const char *s2) {
  return compare(cs, s1, s2, 0, false);
}

int lqs_strnicmp(lqs_cs_t cs, const char *, const char *s1, const char *s2, size_t count) {
  return compare(cs, s1, s2, count, true);
}
