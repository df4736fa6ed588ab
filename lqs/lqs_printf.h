// The lqs printf family: positional arguments (%2$s), wide arguments converted into a code set,
// and digit grouping with the locale's thousands separator.
//
// Every function takes a code set (NULL: the default) for the wide conversions %C %lc %S %ls and a
// locale argument that is ignored. Narrow text is copied byte for byte. Each returns the bytes
// produced (without the NUL), or -1: NULL format or destination, an argument position that no
// conversion names or that is above 4096, a wide string that cannot be converted, a failed write.
// Invalid conversions are printed literally.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "lqs/lqs_codeset.h"

int lqs_printf(lqs_cs_t cs, const char *locale, const char *format, ...);
int lqs_vprintf(lqs_cs_t cs, const char *locale, const char *format, va_list ap);
int lqs_fprintf(lqs_cs_t cs, const char *locale, FILE *stream, const char *format, ...);
int lqs_vfprintf(lqs_cs_t cs, const char *locale, FILE *stream, const char *format, va_list ap);

// UNSAFE: no size is passed, the caller must have room for the whole result and its NUL.
// Kept for old callers; use lqs_snprintf.
int lqs_sprintf(lqs_cs_t cs, const char *locale, char *buffer, const char *format, ...);
int lqs_vsprintf(lqs_cs_t cs, const char *locale, char *buffer, const char *format, va_list ap);

// Writes at most size - 1 bytes and always a NUL when size > 0 (buffer may be NULL with size 0);
// returns the length the whole result has, as C99 snprintf does, or -1.
int lqs_snprintf(lqs_cs_t cs, const char *locale, char *buffer, size_t size, const char *format, ...);
int lqs_vsnprintf(lqs_cs_t cs, const char *locale, char *buffer, size_t size, const char *format,
                  va_list ap);

// Destination modes of dofmt.
enum lqs_fmt_mode {
  LQS_FMT_BUFFER = 0,   // destination: char *, unbounded
  LQS_FMT_STREAM = 1,   // destination: FILE *
  LQS_FMT_BOUNDED = 2,  // destination: struct lqs_fmt_bounded *
};

struct lqs_fmt_bounded {
  char *buffer;
  size_t size;
};

// The engine behind the family: parses the format, takes the arguments, writes the output.
int dofmt(lqs_cs_t cs, int mode, void *destination, const char *format, va_list ap);
