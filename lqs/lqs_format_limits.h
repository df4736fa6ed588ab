// Fixed sizes and counts of lqs's formatted output and message catalogues.
#pragma once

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
