// Fixed sizes and counts of the internationalisation library, in one place.
#pragma once

// ---- Code-set handles, names and table files ----

// Bytes of a handle's name, with its NUL.
#define LQS_CS_NAME_SIZE 32
// Work buffer of name normalisation (upper-cased name, with its NUL).
#define LQS_NAME_WORK_SIZE 128
// Longest path of a table or alias file, in characters (the path buffer holds one more).
#define LQS_PATH_MAX 254
// A search directory is tried only while its length plus its suffix stays below this.
#define LQS_DIR_LIMIT 255
// Files in one alias chain, the table included (so at most 4 alias files).
#define LQS_ALIAS_CHAIN_MAX 5
// Bytes of converted alias-file text that name the next file.
#define LQS_ALIAS_TEXT_SIZE 32
// Largest table or alias file that is read (anything larger is refused).
#define LQS_TABLE_FILE_CAP (16 * 1024 * 1024)
// Bytes of the identification text with its NUL.
#define LQS_VERSION_SIZE 16

// ---- Multibyte text and whole-string conversions ----

// Longest multibyte character that one conversion reads or writes, shift bytes included.
#define LQS_MB_MAX 4
// One character as a text of its own: its bytes and the shift-in that closes its run.
#define LQS_MB_TEXT_MAX (LQS_MB_MAX + 1)
// Result bytes per source byte of the whole-string helpers: into UTF-8, into a code set from
// UTF-8, and between two code sets.
#define LQS_S2U_FACTOR 3
#define LQS_U2S_FACTOR 2
#define LQS_STRCONV_FACTOR 4

// ---- Locale names ----

// Bytes of a name that the canonical-locale rules look at.
#define LQS_LOC_SHAPE_BYTES 6
// Bytes (with the NUL) of the canonical locale behind the language and OS-locale lookups.
#define LQS_LOC_SHORT_SIZE 6
// Bytes of the canonical locale buffer that lqs_loc_new hands out.
#define LQS_LOC_SIZE 32

// ---- Dates ----

// Bytes of OS-locale text per character of the caller's format and result in the date functions.
#define LQS_TIME_FACTOR 4

// ---- Formatted output ----

// Highest argument position a format may name (%4096$d); a higher one fails the call.
#define LQS_FMT_MAX_POSITION 4096
// Largest width or precision written in a format; a longer digit run fails the call.
#define LQS_FMT_MAX_FIELD 1000000000
// Format items allocated at first and added at each growth.
#define LQS_FMT_ITEMS_STEP 20
// Bytes collected before one fwrite of the stream writer.
#define LQS_FMT_STREAM_BUFFER 496

// ---- Message catalogues ----

// Bytes of the locale taken for the catalogue search, with its NUL.
#define LQS_CAT_LOCALE_SIZE 32
// Bytes of a catalogue path built from the template, with its NUL.
#define LQS_CAT_PATH_SIZE 1024
// Cache slots made on first use; later growth doubles them.
#define LQS_CAT_CACHE_FIRST 10
// Bytes of the file header and of one set record, and of one message record.
#define LQS_CAT_HEADER_SIZE 28
#define LQS_CAT_SET_SIZE 28
#define LQS_CAT_MSG_SIZE 12
