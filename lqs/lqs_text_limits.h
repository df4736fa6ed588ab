// Fixed sizes of lqs's string, locale-name and time functions.
#pragma once

// Longest multibyte character that one conversion reads or writes, shift bytes included.
#define LQS_MB_MAX 4
// Bytes of a name that the canonical-locale rules look at.
#define LQS_LOC_SHAPE_BYTES 6
// Bytes (with the NUL) of the canonical locale behind the language and OS-locale lookups.
#define LQS_LOC_SHORT_SIZE 6
// Result bytes per source byte of the whole-string helpers: into UTF-8, into a code set from
// UTF-8, and between two code sets.
#define LQS_S2U_FACTOR 3
#define LQS_U2S_FACTOR 2
#define LQS_STRCONV_FACTOR 4
// Bytes of OS-locale text per character of the caller's format and result in the date functions.
#define LQS_TIME_FACTOR 4
// Bytes of the canonical locale buffer that lqs_loc_new hands out.
#define LQS_LOC_SIZE 32
