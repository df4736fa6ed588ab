// Whole-string conversions into caller slots or fresh buffers, byte kinds of multibyte text,
// substitution counts, and strftime / strptime for text in any code set.
#pragma once

#include <stddef.h>
#include <time.h>

#include "lqs/lqs_codeset.h"

// Slot convention of the three conversions: a NULL slot returns a new buffer that the caller
// frees with lqs_free; the address of a NULL pointer also stores the new buffer there; the
// address of a non-NULL pointer writes into that buffer, which the caller sized for the worst
// case (3, 2 and 4 bytes per source byte, plus the NUL). A NULL text converts as "". The result
// is terminated; NULL when memory runs out.
char *lqs_s2u(lqs_cs_t cs, const char *text, char **slot);                 // code set -> UTF-8
char *lqs_u2s(lqs_cs_t cs, const char *utf8, char **slot);                 // UTF-8 -> code set
char *lqs_strconv(lqs_cs_t from, lqs_cs_t to, const char *text, char **slot);  // via UCS-2

// The handle's substitution count (characters replaced by '?'), which it then clears.
int lqs_check_subs(lqs_cs_t cs);

// Kind of the byte at offset n of a multibyte text: 0 single-byte character, 1 first byte of a
// multibyte character, 2 a later byte of one, -1 an invalid byte or an offset beyond the text.
int lqs_mbsbtype(lqs_cs_t cs, const char *text, size_t n);
// 1 when the byte at position (inside start) is the first byte of a multibyte character.
int lqs_ismbs1st(lqs_cs_t cs, const char *start, const char *position);

// strftime with format and result in the code set (the locale argument is ignored): the bytes
// of the result without its NUL, or 0 when it is empty or does not fit in size bytes.
size_t lqs_strftime(lqs_cs_t cs, const char *locale, char *buffer, size_t size, const char *format,
                    const struct tm *time);
// strptime with text and format in the code set: the position in text behind the parsed part,
// or NULL when parsing fails.
char *lqs_strptime(lqs_cs_t cs, const char *locale, const char *text, const char *format,
                   struct tm *time);
