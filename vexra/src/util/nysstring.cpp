// String wrappers of the logging library over the standard string functions.
#include "vexra/src/util/nysstring.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vexra/src/util/nysmemory.h"

namespace {
// The NULL rule of every comparison; true when it decided the result.
bool nullOrder(const char *a, const char *b, int *result) {
  if (a == nullptr) *result = 1;
  else if (b == nullptr) *result = -1;
  else return false;
  return true;
}
}  // namespace

int NysStringCmp(const char *a, const char *b) {
  int r;
  // r is set only when nullOrder returns true; on false both texts are non-NULL and strcmp may
  // read them.
  return nullOrder(a, b, &r) ? r : std::strcmp(a, b);
}

int NysStringNCmp(const char *a, const char *b, std::size_t n) {
  int r;
  return nullOrder(a, b, &r) ? r : std::strncmp(a, b, n);
}

int NysStringICmp(const char *a, const char *b) {
  int r;
  return nullOrder(a, b, &r) ? r : strcasecmp(a, b);
}

int NysStringNICmp(const char *a, const char *b, std::size_t n) {
  int r;
  return nullOrder(a, b, &r) ? r : strncasecmp(a, b, n);
}

// Nothing bounds the copy, so dst must have room for src and its terminator.
char *NysStringCpy(char *dst, const char *src) {
  if (dst == nullptr) return nullptr;
  return std::strcpy(dst, src == nullptr ? "" : src);
}

// Keeps the strncpy rules: a shorter src is padded with NULs up to n, but "abc" with n = 3 leaves
// dst without a terminator.
char *NysStringNCpy(char *dst, const char *src, std::size_t n) {
  if (dst == nullptr) return nullptr;
  return std::strncpy(dst, src == nullptr ? "" : src, n);
}

char *NysStringCat(char *dst, const char *src) {
  if (dst == nullptr) return nullptr;
  return src == nullptr ? dst : std::strcat(dst, src);
}

char *NysStringNCat(char *dst, const char *src, std::size_t n) {
  if (dst == nullptr) return nullptr;
  if (src == nullptr) return dst;
  // strnlen reads at most n bytes, so src needs no terminator within them. Appending "cdef" to
  // "ab" with n = 2 gives "abcd", for which dst needs 5 bytes.
  const std::size_t len = strnlen(src, n);
  char *end = dst + std::strlen(dst);
  std::memcpy(end, src, len);
  end[len] = '\0';
  return dst;
}

// The result points into s, and searching for 0 finds its terminator.
char *NysStringChr(const char *s, int c) {
  return s == nullptr ? nullptr : const_cast<char *>(std::strchr(s, c));
}

char *NysStringRChr(const char *s, int c) {
  return s == nullptr ? nullptr : const_cast<char *>(std::strrchr(s, c));
}

char *NysStringStr(const char *s, const char *pattern) {
  return s == nullptr || pattern == nullptr ? nullptr : const_cast<char *>(std::strstr(s, pattern));
}

char *NysStringStrpbrk(const char *s, const char *set) {
  return s == nullptr || set == nullptr ? nullptr : const_cast<char *>(std::strpbrk(s, set));
}

long NysStringStrcspn(const char *s, const char *set) {
  if (s == nullptr) return -1;
  // With no set nothing stops the span, so it covers the whole text.
  return static_cast<long>(set == nullptr ? std::strlen(s) : std::strcspn(s, set));
}

long NysStringStrspn(const char *s, const char *set) {
  if (s == nullptr) return -1;
  // With no set nothing can match, so the span is 0, the opposite of the case above.
  return set == nullptr ? 0 : static_cast<long>(std::strspn(s, set));
}

std::size_t NysStringLen(const char *s) { return s == nullptr ? 0 : std::strlen(s); }

char *NysStringDup(const char *s) {
  if (s == nullptr) return nullptr;
  // The extra byte lets memcpy carry the terminator along.
  std::size_t size = std::strlen(s) + 1;
  char *copy = static_cast<char *>(NysMemoryMalloc(size));
  if (copy != nullptr) std::memcpy(copy, s, size);
  return copy;
}

int NysStringSprintf(char *buf, std::size_t size, const char *format, ...) {
  if (buf == nullptr || size == 0 || format == nullptr) return -1;
  va_list args;
  va_start(args, format);
  // A result of size or more means the text was cut: "hello" into 4 bytes leaves "hel" and returns
  // 5.
  int n = std::vsnprintf(buf, size, format, args);
  va_end(args);
  return n;
}
