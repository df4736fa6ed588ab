// Multibyte string functions that step through text character by character in its code set, so
// that they never match at, or cut inside, a multibyte character.
#include <stdlib.h>
#include <string.h>

#include "lqs/lqs_mb_internal.h"

using lqs::mb::Walker;

namespace {

// Whether the character of `len` bytes at p is one of the characters of the set.
bool inSet(lqs_cs_t cs, const char *p, size_t len, const char *set) {
  Walker walk(cs);
  while (*set != '\0') {
    size_t setLen = walk.step(set);
    if (setLen == len && memcmp(set, p, len) == 0) return true;
    set += setLen;
  }
  return false;
}

// Bytes of the initial characters of s that are (or are not) in the set.
size_t span(lqs_cs_t cs, const char *s, const char *set, bool wanted) {
  Walker walk(cs);
  const char *p = s;
  while (*p != '\0') {
    size_t len = walk.step(p);
    if (inSet(cs, p, len, set) != wanted) break;
    p += len;
  }
  return static_cast<size_t>(p - s);
}

// Round trip through UCS-2: the stateful kind must close a double-byte run it cuts.
bool copyThroughUnits(lqs_cs_t cs, char *dst, const char *src, size_t n) {
  const size_t units = strlen(src) + 1;
  lqs_ucs2_t *buffer = static_cast<lqs_ucs2_t *>(malloc(units * sizeof(lqs_ucs2_t)));
  if (buffer == nullptr) return false;
  bool ok = lqs_mbstowcs(cs, buffer, src, units) >= 0 && lqs_wcstombs(cs, dst, buffer, n) >= 0;
  free(buffer);
  return ok;
}

}  // namespace

char *lqs_strncpy(lqs_cs_t cs, char *dst, const char *src, size_t n) {
  cs = lqs_cs_resolve(cs);
  if (cs->kind == LQS_CS_SBCS || cs->kind == LQS_CS_EBCDIC_SBCS) return strncpy(dst, src, n);
  const size_t length = strlen(src);
  if (length < n) {
    memcpy(dst, src, length + 1);
    return dst;
  }
  if (cs->kind == LQS_CS_EBCDIC_DBCS) {
    if (!copyThroughUnits(cs, dst, src, n)) strncpy(dst, src, n);
    return dst;
  }
  // Whole characters only, whatever their length (also those beyond the BMP).
  const size_t used = lqs_strnlen(cs, src, n);
  memcpy(dst, src, used);
  if (used < n) dst[used] = '\0';
  return dst;
}

char *lqs_strncat(lqs_cs_t cs, char *dst, const char *src, size_t n) {
  lqs_strncpy(cs, dst + strlen(dst), src, n);
  return dst;
}

size_t lqs_strnlen(lqs_cs_t cs, const char *s, size_t n) {
  Walker walk(cs);
  size_t used = 0;
  while (s[used] != '\0') {
    size_t len = walk.step(s + used);
    if (used + len > n) break;
    used += len;
  }
  return used;
}

char *lqs_strchr(lqs_cs_t cs, const char *s, int c) {
  const char byte = static_cast<char>(c);
  Walker walk(cs);
  for (;; s += walk.step(s)) {
    if (*s == byte) return const_cast<char *>(s);
    if (*s == '\0') return nullptr;
  }
}

char *lqs_strrchr(lqs_cs_t cs, const char *s, int c) {
  const char byte = static_cast<char>(c);
  const char *last = nullptr;
  Walker walk(cs);
  // One walk over the character starts: a hit never restarts the search inside its character.
  for (;; s += walk.step(s)) {
    if (*s == byte) last = s;
    if (*s == '\0') return const_cast<char *>(last);
  }
}

size_t lqs_strspn(lqs_cs_t cs, const char *s, const char *accept) {
  return span(cs, s, accept, true);
}

size_t lqs_strcspn(lqs_cs_t cs, const char *s, const char *reject) {
  return span(cs, s, reject, false);
}

char *lqs_strpbrk(lqs_cs_t cs, const char *s, const char *accept) {
  s += span(cs, s, accept, false);
  return *s != '\0' ? const_cast<char *>(s) : nullptr;
}

char *lqs_strtok(lqs_cs_t cs, char *s, const char *delimiters, char **save) {
  if (s == nullptr) s = *save;
  s += lqs_strspn(cs, s, delimiters);
  if (*s == '\0') {
    *save = s;
    return nullptr;
  }
  char *end = s + lqs_strcspn(cs, s, delimiters);
  if (*end != '\0') {
    // Continue behind the whole delimiter character, not inside a multibyte one.
    Walker walk(cs);
    size_t len = walk.step(end);
    *end = '\0';
    end += len;
  }
  *save = end;
  return s;
}

char *lqs_strstr(lqs_cs_t cs, const char *s, const char *sub) {
  const size_t subLen = strlen(sub);
  Walker walk(cs);
  for (;; s += walk.step(s)) {
    if (strncmp(s, sub, subLen) == 0) return const_cast<char *>(s);
    if (*s == '\0') return nullptr;
  }
}
