// UCS-2 counterparts of the standard wide-character string functions.
#include "lqs/lqs_wstring.h"

namespace {

// The terminating 0 unit is never a member of the set, so span needs its own test for the end of
// s; without it, the inverted search would run past the terminator.
bool contains(const lqs_ucs2_t *set, lqs_ucs2_t c) {
  for (; *set != 0; ++set)
    if (*set == c) return true;
  return false;
}

// Length of the initial part of s whose units are (or are not) in the set.
size_t span(const lqs_ucs2_t *s, const lqs_ucs2_t *set, bool inSet) {
  size_t n = 0;
  while (s[n] != 0 && contains(set, s[n]) == inSet) ++n;
  return n;
}

}  // namespace

size_t lqs_wcslen(const lqs_ucs2_t *s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The bound is tested before the unit is read, so s needs no terminator within its first n units.
size_t lqs_wcsnlen(const lqs_ucs2_t *s, size_t n) {
  size_t len = 0;
  while (len < n && s[len] != 0) ++len;
  return len;
}

lqs_ucs2_t *lqs_wcscpy(lqs_ucs2_t *dst, const lqs_ucs2_t *src) {
  lqs_ucs2_t *d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

lqs_ucs2_t *lqs_wcscat(lqs_ucs2_t *dst, const lqs_ucs2_t *src) {
  lqs_wcscpy(dst + lqs_wcslen(dst), src);
  return dst;
}

// dst needs room for its old length plus n plus one units in the worst case.
lqs_ucs2_t *lqs_wcsncat(lqs_ucs2_t *dst, const lqs_ucs2_t *src, size_t n) {
  lqs_ucs2_t *d = dst + lqs_wcslen(dst);
  for (; n > 0 && *src != 0; --n) *d++ = *src++;
  *d = 0;
  return dst;
}

lqs_ucs2_t *lqs_wcsncpy(lqs_ucs2_t *dst, const lqs_ucs2_t *src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

int lqs_wcsncmp(const lqs_ucs2_t *s1, const lqs_ucs2_t *s2, size_t n) {
  for (; n > 0; --n, ++s1, ++s2) {
    if (*s1 != *s2) return static_cast<int>(*s1) - static_cast<int>(*s2);
    // The units are equal here, so one test finds the end of both strings.
    if (*s1 == 0) break;
  }
  return 0;
}

lqs_ucs2_t *lqs_wcschr(const lqs_ucs2_t *s, unsigned int c) {
  const lqs_ucs2_t unit = static_cast<lqs_ucs2_t>(c);
  for (;; ++s) {
    // Testing for the unit before the end lets c = 0 find the terminator. A c above 16 bits is cut
    // first, so 0x10041 finds 0x0041.
    if (*s == unit) return const_cast<lqs_ucs2_t *>(s);
    if (*s == 0) return nullptr;
  }
}

lqs_ucs2_t *lqs_wcsrchr(const lqs_ucs2_t *s, unsigned int c) {
  const lqs_ucs2_t unit = static_cast<lqs_ucs2_t>(c);
  const lqs_ucs2_t *last = nullptr;
  for (;; ++s) {
    if (*s == unit) last = s;
    if (*s == 0) return const_cast<lqs_ucs2_t *>(last);
  }
}

size_t lqs_wcsspn(const lqs_ucs2_t *s, const lqs_ucs2_t *accept) { return span(s, accept, true); }

size_t lqs_wcscspn(const lqs_ucs2_t *s, const lqs_ucs2_t *reject) { return span(s, reject, false); }

lqs_ucs2_t *lqs_wcspbrk(const lqs_ucs2_t *s, const lqs_ucs2_t *accept) {
  s += span(s, accept, false);
  return *s != 0 ? const_cast<lqs_ucs2_t *>(s) : nullptr;
}

// An empty sub compares zero units and matches at s at once. Near the end of s, the terminator
// differs from the next unit of sub, so the comparison does not read beyond it.
lqs_ucs2_t *lqs_wcswcs(const lqs_ucs2_t *s, const lqs_ucs2_t *sub) {
  const size_t subLen = lqs_wcslen(sub);
  for (;; ++s) {
    if (lqs_wcsncmp(s, sub, subLen) == 0) return const_cast<lqs_ucs2_t *>(s);
    if (*s == 0) return nullptr;
  }
}

lqs_ucs2_t *lqs_wcstok(lqs_ucs2_t *s, const lqs_ucs2_t *delimiters, lqs_ucs2_t **save) {
  if (s == nullptr) s = *save;
  s += span(s, delimiters, true);
  if (*s == 0) {
    *save = s;
    return nullptr;
  }
  lqs_ucs2_t *end = s + span(s, delimiters, false);
  // Stepping over the 0 just written starts the next call behind the delimiter; at the end of the
  // text, save stays on the terminator and the next call returns NULL.
  if (*end != 0) *end++ = 0;
  *save = end;
  return s;
}
