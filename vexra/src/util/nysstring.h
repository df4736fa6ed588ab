// String wrappers of the logging library: the standard string functions with defined NULL cases.
#pragma once

#include <cstddef>

// Comparisons: a NULL first text gives 1 (also when both are NULL), a NULL second text -1.
int NysStringCmp(const char *a, const char *b);
int NysStringNCmp(const char *a, const char *b, std::size_t n);
int NysStringICmp(const char *a, const char *b);
int NysStringNICmp(const char *a, const char *b, std::size_t n);

// Copies and appends: a NULL destination gives NULL; a NULL source copies an empty text or
// leaves the destination unchanged.
char *NysStringCpy(char *dst, const char *src);
char *NysStringNCpy(char *dst, const char *src, std::size_t n);
char *NysStringCat(char *dst, const char *src);
// Appends at most n bytes of src (n cut to its length) and a NUL.
char *NysStringNCat(char *dst, const char *src, std::size_t n);

// Searches; NULL arguments give NULL.
char *NysStringChr(const char *s, int c);
char *NysStringRChr(const char *s, int c);
char *NysStringStr(const char *s, const char *pattern);
char *NysStringStrpbrk(const char *s, const char *set);
// Span lengths: -1 for a NULL text; a NULL set counts as empty.
long NysStringStrcspn(const char *s, const char *set);
long NysStringStrspn(const char *s, const char *set);
// Length, 0 for NULL.
std::size_t NysStringLen(const char *s);
// A new copy (NysMemoryMalloc), NULL for NULL or without memory.
char *NysStringDup(const char *s);
// Formats into buf of size bytes, always terminated when size > 0; the result is what vsnprintf
// gives (the untruncated length), -1 for a NULL buffer, a size of 0 or a NULL format.
int NysStringSprintf(char *buf, std::size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
