// Whole-string conversions into caller slots, byte kinds of multibyte text and substitution counts.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "lqs/lqs_mb_internal.h"
#include "lqs/lqs_util.h"

namespace {

// The buffer a conversion writes into under the slot convention; NULL without memory.
char *slotBuffer(char **slot, size_t size) {
  if (slot != nullptr && *slot != nullptr) return *slot;
  char *buffer = static_cast<char *>(malloc(size));
  if (slot != nullptr) *slot = buffer;
  return buffer;
}

// Result size for a text of `length` bytes and `factor` result bytes per byte, kept in int.
int resultSize(size_t length, size_t factor) {
  const size_t size = factor * length + 1;
  return size > INT_MAX || length > INT_MAX / factor ? -1 : static_cast<int>(size);
}

// `text` (NULL: "") converted by `convert` into the slot's buffer, which is made for `factor`
// result bytes a source byte when the slot brings none.
char *convertIntoSlot(lqs_cs_t cs, const char *text, size_t factor,
                      int (*convert)(lqs_cs_t, const char *, int, char *, int), char **slot) {
  if (text == nullptr) text = "";
  int size = resultSize(strlen(text), factor);
  char *out = size > 0 ? slotBuffer(slot, static_cast<size_t>(size)) : nullptr;
  if (out != nullptr) convert(cs, text, -1, out, size);
  return out;
}

}  // namespace

char *lqs_s2u(lqs_cs_t cs, const char *text, char **slot) {
  return convertIntoSlot(cs, text, LQS_S2U_FACTOR, lqs_to_utf8, slot);
}

char *lqs_u2s(lqs_cs_t cs, const char *utf8, char **slot) {
  return convertIntoSlot(cs, utf8, LQS_U2S_FACTOR, lqs_from_utf8, slot);
}

char *lqs_strconv(lqs_cs_t from, lqs_cs_t to, const char *text, char **slot) {
  if (text == nullptr) text = "";
  const size_t length = strlen(text);
  int size = resultSize(length, LQS_STRCONV_FACTOR);
  if (size < 0) return nullptr;
  lqs_ucs2_t *units = static_cast<lqs_ucs2_t *>(malloc((length + 1) * sizeof(lqs_ucs2_t)));
  if (units == nullptr) return nullptr;
  char *out = slotBuffer(slot, static_cast<size_t>(size));
  if (out != nullptr) {
    lqs_to_ucs2(from, text, -1, units, static_cast<int>(length + 1));
    lqs_from_ucs2(to, units, -1, out, size);
  }
  free(units);
  return out;
}

int lqs_check_subs(lqs_cs_t cs) { return lqs_cs_take_subs(cs); }

int lqs_mbsbtype(lqs_cs_t cs, const char *text, size_t n) {
  lqs::mb::Walker walk(cs);
  size_t at = 0;
  for (;;) {
    // The walk never passes the terminator: an offset behind it names no byte of the text.
    if (text[at] == '\0' && at < n) return -1;
    int len = walk.length(text + at);
    if (at == n) return len == 1 ? 0 : len >= 2 ? 1 : -1;
    size_t step = len > 0 ? static_cast<size_t>(len) : 1;
    if (at + step > n) return 2;
    at += step;
  }
}

int lqs_ismbs1st(lqs_cs_t cs, const char *start, const char *position) {
  if (position < start) return 0;
  return lqs_mbsbtype(cs, start, static_cast<size_t>(position - start)) == 1 ? 1 : 0;
}
