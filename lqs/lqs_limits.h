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
