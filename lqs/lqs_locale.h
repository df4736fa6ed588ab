// Locale names, the UCS-2 character classes and case mappings of lqs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_limits.h"

// Locale names. Results are copied into the caller's buffer (at most size - 1 characters and a
// NUL; a size of 0 writes nothing); each returns 0.
int lqs_os_lang_name(char *buffer, std::size_t size);
int lqs_canonical_loc(const char *name, char *buffer, std::size_t size);
int lqs_canonical_lang(const char *name, char *buffer, std::size_t size);

// Sets the process locale of the category to the name or to a known alternative of it and returns
// the name that was accepted ("C" when none was); a NULL locale queries the category.
const char *lqs_setlocale(int category, const char *locale);

// A new LQS_LOC_SIZE-byte buffer holding the canonical locale of the name (NULL without memory).
char *lqs_loc_new(const char *name);
void lqs_loc_free(char *locale);

// Character classes of Unicode 3.0; the character is taken modulo 65536. Each returns 1 or 0.
int lqs_iswalnum(unsigned int c);
int lqs_iswalpha(unsigned int c);
int lqs_iswblank(unsigned int c);
int lqs_iswcntrl(unsigned int c);
int lqs_iswdigit(unsigned int c);
int lqs_iswgraph(unsigned int c);
int lqs_iswlower(unsigned int c);
int lqs_iswprint(unsigned int c);
int lqs_iswpunct(unsigned int c);
int lqs_iswspace(unsigned int c);
int lqs_iswupper(unsigned int c);
int lqs_iswxdigit(unsigned int c);

// The class word of a character and the test of all bits of a mask in it.
std::uint16_t uniQueryCharType(unsigned int c);
int uniQueryChar(unsigned int c, std::uint16_t mask);

// Class bits of the class word.
constexpr std::uint16_t LQS_CT_UPPER = 0x0001;
constexpr std::uint16_t LQS_CT_LOWER = 0x0002;
constexpr std::uint16_t LQS_CT_DIGIT = 0x0004;
constexpr std::uint16_t LQS_CT_SPACE = 0x0008;
constexpr std::uint16_t LQS_CT_PUNCT = 0x0010;
constexpr std::uint16_t LQS_CT_CNTRL = 0x0020;
constexpr std::uint16_t LQS_CT_BLANK = 0x0040;
constexpr std::uint16_t LQS_CT_XDIGIT = 0x0080;
constexpr std::uint16_t LQS_CT_ALPHA = 0x0100;
constexpr std::uint16_t LQS_CT_ALNUM = 0x0200;
constexpr std::uint16_t LQS_CT_GRAPH = 0x0400;
constexpr std::uint16_t LQS_CT_PRINT = 0x0800;

// Case of UCS-2 characters and strings; the locale arguments are accepted and ignored.
std::uint16_t lqs_towupper(const char *locale, unsigned int c);
std::uint16_t lqs_towlower(const char *locale, unsigned int c);
lqs_ucs2_t *lqs_wcsupper(const char *locale, lqs_ucs2_t *s);
lqs_ucs2_t *lqs_wcslower(const char *locale, lqs_ucs2_t *s);
// In place; the multibyte forms change a character only where its case form has the same length.
char *lqs_strupper(lqs_cs_t cs, const char *locale, char *s);
char *lqs_strlower(lqs_cs_t cs, const char *locale, char *s);

// Comparisons without regard to case, negative, 0 or positive like strcmp. The UCS-2 forms
// ignore the code set; lqs_strnicmp looks at most at count bytes of s1.
int lqs_wcsicmp(lqs_cs_t cs, const char *locale, const lqs_ucs2_t *s1, const lqs_ucs2_t *s2);
int lqs_wcsnicmp(const char *locale, const lqs_ucs2_t *s1, const lqs_ucs2_t *s2, std::size_t count);
int lqs_stricmp(lqs_cs_t cs, const char *locale, const char *s1, const char *s2);
int lqs_strnicmp(lqs_cs_t cs, const char *locale, const char *s1, const char *s2, std::size_t count);
