// Layout of a code-set table file ("ucv" magic): shared by the loader, the converters and the
// table generator. All integers in a table file are little-endian.
#pragma once

// ---- Fixed part (byte offsets from the start of the file) ----
#define LQS_TBL_MAP_OFFSET 0       // int32: offset of the mapping area M from the file start
#define LQS_TBL_MAGIC 8            // 3 bytes "ucv"
#define LQS_TBL_MAGIC_TEXT "ucv"
#define LQS_TBL_MAGIC_LEN 3
#define LQS_TBL_NAME 16            // char[32], NUL-terminated
#define LQS_TBL_GB_SECTION 38      // uint16: GB18030 tables only, offset of the GB18030 section
#define LQS_TBL_GB_NAME_SIZE 22    // a GB18030 table's name (with NUL) ends before that field
#define LQS_TBL_KIND 48            // int16
#define LQS_TBL_SCHEME 50          // uint16: LQS_TBL_SCHEME_EBCDIC_SBCS forces kind 8
#define LQS_TBL_SCHEME_EBCDIC_SBCS 0x1100
#define LQS_TBL_SUBST_UCS 58       // uint16: the table's substitution character
#define LQS_TBL_SUBST_BYTE 60      // byte: what single-byte rows hold for unmappable characters
#define LQS_TBL_FROM_ROWS 224      // uint16[256]: row index by high byte of a UCS-2 value
#define LQS_TBL_TO_UCS 736         // uint16[256]: by first byte of a character
#define LQS_TBL_CLASSES 1248       // byte[256]: lead-byte classes
#define LQS_TBL_MIN_SIZE 1760      // a table file is at least this long

// ---- Mapping area (references count from M) ----
// Rows and nodes are addressed in units of 4 bytes: row h starts at M + 4 * index[h].
#define LQS_TBL_UNIT 4
// Multi-byte prefix record p: at M + 16 * p, bytes 0..13 the prefix, uint16 at 14 its length.
#define LQS_TBL_PREFIX_SIZE 16
#define LQS_TBL_PREFIX_MAX 14
// Undefined entry of rows and nodes.
#define LQS_TBL_UNDEFINED 0xFFFF
// Multi-byte lead class of an undefined byte (0 is treated the same way).
#define LQS_TBL_CLASS_UNDEFINED 255

// Every reference is checked against the file size when the table is loaded, and a table with a
// reference outside the file is refused. The loader checks:
//   kinds 1, 8: every row (256 bytes);  kinds 2, 4: every row (256 uint16);
//   kind 3: every row (256 x {prefix, value}), every prefix record a row names, every node reached
//     from a lead byte of class 2 or more (0x80-0xFF);
//   kind 2: node to-UCS[0] when a byte 0x80-0xFF has class 1, node to-UCS[b] for each b 0x80-0xFF
//     of class 2;
//   kind 4: node to-UCS[0], and node to-UCS[b] for every b from 0x40 to 0xFE (inside a
//     double-byte run each of them starts a two-byte character), so unused leads must name a
//     node inside the file too (for example one of all LQS_TBL_UNDEFINED);
//   kind 10: the GB18030 section below.

// ---- GB18030 section (byte offsets from the section start) ----
// Its indexes count in uint16 elements of the array A that starts LQS_GB_ARRAY bytes in; A runs
// to the end of the file. The records of a direction run from their first element up to the
// next larger of the six element offsets (or the end of A), in whole records of 4 elements
// {start, end, type, value}. A block index has LQS_GB_BLOCKS entries (keys and values below
// 0x10000, 512 per block), each the number of the first record to examine, at most the number
// of records. A direction's direct values run from their first element to the end of A; every
// type-1 record must stay inside them.
#define LQS_GB_FROM_RECORDS 0
#define LQS_GB_FROM_BLOCKS 4
#define LQS_GB_FROM_DIRECT 8
#define LQS_GB_TO_RECORDS 16
#define LQS_GB_TO_BLOCKS 20
#define LQS_GB_TO_DIRECT 24
#define LQS_GB_ARRAY 32
#define LQS_GB_BLOCKS 128
#define LQS_GB_BLOCK_SHIFT 9
#define LQS_GB_TYPE_TABLE 1
#define LQS_GB_TYPE_LINEAR 2
// Key arithmetic of the two- and four-byte forms.
#define LQS_GB_TWO_BYTE_LAST 24066
#define LQS_GB_FOUR_BYTE_FIRST 24067
#define LQS_GB_SUPP_FIRST_KEY 213067
#define LQS_GB_SUPP_LAST_KEY 1261642
#define LQS_GB_SUPP_KEY_DELTA 147531   // key - delta = code point (U+10000..U+10FFFF)
#define LQS_GB_SUPP_LINEAR_DELTA 123464  // code point + delta = linear four-byte index K
