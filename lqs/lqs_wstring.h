// UCS-2 string functions, one-character and whole-string conversions between UCS-2 and a code
// set, and multibyte string functions that step through text character by character.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lqs/lqs_codeset.h"

// ---- UCS-2 strings (unsigned 16-bit units, ended by a 0 unit) ----

size_t lqs_wcslen(const lqs_ucs2_t *s);
size_t lqs_wcsnlen(const lqs_ucs2_t *s, size_t n);
lqs_ucs2_t *lqs_wcscpy(lqs_ucs2_t *dst, const lqs_ucs2_t *src);
lqs_ucs2_t *lqs_wcscat(lqs_ucs2_t *dst, const lqs_ucs2_t *src);
// Appends at most n units and always a terminator.
lqs_ucs2_t *lqs_wcsncat(lqs_ucs2_t *dst, const lqs_ucs2_t *src, size_t n);
// Copies at most n units, fills the rest of them with 0; no terminator when src has n or more.
lqs_ucs2_t *lqs_wcsncpy(lqs_ucs2_t *dst, const lqs_ucs2_t *src, size_t n);
int lqs_wcsncmp(const lqs_ucs2_t *s1, const lqs_ucs2_t *s2, size_t n);
lqs_ucs2_t *lqs_wcschr(const lqs_ucs2_t *s, unsigned int c);
lqs_ucs2_t *lqs_wcsrchr(const lqs_ucs2_t *s, unsigned int c);
size_t lqs_wcsspn(const lqs_ucs2_t *s, const lqs_ucs2_t *accept);
size_t lqs_wcscspn(const lqs_ucs2_t *s, const lqs_ucs2_t *reject);
lqs_ucs2_t *lqs_wcspbrk(const lqs_ucs2_t *s, const lqs_ucs2_t *accept);
lqs_ucs2_t *lqs_wcswcs(const lqs_ucs2_t *s, const lqs_ucs2_t *sub);
lqs_ucs2_t *lqs_wcstok(lqs_ucs2_t *s, const lqs_ucs2_t *delimiters, lqs_ucs2_t **save);

// ---- Characters and strings between UCS-2 and a code set (NULL: the default) ----

// Bytes (1 to LQS_MB_MAX) written for one unit into dst (room for LQS_MB_MAX bytes), or -1 for
// the first half of a surrogate pair or a form longer than LQS_MB_MAX. The shift state carries
// over to the next call; a NULL dst resets it and returns 1 for the stateful kind, else 0.
int lqs_wctomb(lqs_cs_t cs, char *dst, lqs_ucs2_t c);
// One unit of a text that must be able to end outside a shift run: as lqs_wctomb when its
// bytes and the shift-in that may have to close them fit in room; 0 and the shift state as it was
// when they do not.
int lqs_wctomb_within(lqs_cs_t cs, char *dst, lqs_ucs2_t c, size_t room);
// Ends an open double-byte run: the shift-in (0 or 1 bytes written into dst), state reset.
int lqs_wctomb_close(lqs_cs_t cs, char *dst);
// One character as a text of its own, starting and ending outside a shift run: bytes written
// into dst (room for LQS_MB_TEXT_MAX bytes), or -1 as lqs_wctomb.
int lqs_wctext(lqs_cs_t cs, char *dst, lqs_ucs2_t c);
// Bytes (at most n) of the character at s, its value in *wc (may be NULL); 0 for the NUL; -1
// when no character is read within n bytes or it needs a surrogate pair. Bytes behind a NUL are
// never read. A NULL s resets the shift state and returns 1 for the stateful kind, else 0.
int lqs_mbtowc(lqs_cs_t cs, lqs_ucs2_t *wc, const char *s, size_t n);
// As lqs_mbtowc, reading a character beyond the BMP as one value.
int lqs_mbtowc32(lqs_cs_t cs, uint32_t *wc, const char *s, size_t n);
// Byte length of the character at s (s not NULL): 0 for the NUL, -1 when none is read in n bytes.
int lqs_mblen(lqs_cs_t cs, const char *s, size_t n);
// Bytes of the converted string without its NUL (a NULL dst measures), or -1.
int lqs_wcstombs(lqs_cs_t cs, char *dst, const lqs_ucs2_t *src, size_t n);
// Units of the converted string without its 0 (a NULL dst counts), or -1.
int lqs_mbstowcs(lqs_cs_t cs, lqs_ucs2_t *dst, const char *src, size_t n);

// ---- Multibyte strings in a code set; positions and lengths in bytes ----

// Copies the whole characters of src that fit into n bytes and a NUL when room remains (the
// single-byte code sets pad the n bytes with NULs, as strncpy does).
char *lqs_strncpy(lqs_cs_t cs, char *dst, const char *src, size_t n);
char *lqs_strncat(lqs_cs_t cs, char *dst, const char *src, size_t n);
size_t lqs_strnlen(lqs_cs_t cs, const char *s, size_t n);
// Character starts whose byte is c (0 finds the terminator); lqs_strrchr goes on behind the
// whole character of each hit.
char *lqs_strchr(lqs_cs_t cs, const char *s, int c);
char *lqs_strrchr(lqs_cs_t cs, const char *s, int c);
size_t lqs_strspn(lqs_cs_t cs, const char *s, const char *accept);
size_t lqs_strcspn(lqs_cs_t cs, const char *s, const char *reject);
char *lqs_strpbrk(lqs_cs_t cs, const char *s, const char *accept);
// Reentrant tokenizer; the NUL goes over the first byte of the delimiter character that ends a
// token, and the next call goes on behind that whole character.
char *lqs_strtok(lqs_cs_t cs, char *s, const char *delimiters, char **save);
char *lqs_strstr(lqs_cs_t cs, const char *s, const char *sub);
