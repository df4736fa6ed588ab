// Code-set handles, library start-up and the conversion of text between a code set, UTF-8 and
// UCS-2 (whole-string, allocating and restartable calls).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "lqs/lqs_limits.h"

// ---- Types ----

// One UCS-2 unit, host byte order; UCS-2 text ends with a 0 unit.
typedef uint16_t lqs_ucs2_t;

// Converter family of a handle (any other value converts bytes unchanged).
enum lqs_cs_kind {
  LQS_CS_SBCS = 1,         // ASCII-based single-byte
  LQS_CS_DBCS = 2,         // ASCII-based double-byte
  LQS_CS_MBCS = 3,         // ASCII-based multi-byte
  LQS_CS_EBCDIC_DBCS = 4,  // EBCDIC double-byte, stateful (shift-out 0x0E, shift-in 0x0F)
  LQS_CS_UTF8 = 6,
  LQS_CS_EBCDIC_SBCS = 8,
  LQS_CS_PASS = 9,         // byte pass-through (the built-in "OS" handle, "INTERNAL37")
  LQS_CS_GB18030 = 10,
};

// Status of a restartable conversion.
enum lqs_conv_status {
  LQS_CONV_OK = 0,          // source consumed, or a reset / flush
  LQS_CONV_FULL = 1,        // destination full; the character that did not fit is unconsumed
  LQS_CONV_INCOMPLETE = 2,  // source ends inside a character; the cursor is on its first unit
};

// Shift-out and shift-in bytes of the stateful EBCDIC kind.
#define LQS_EBCDIC_SO 0x0E
#define LQS_EBCDIC_SI 0x0F

// The table image shared by a handle and its duplicates (library-private).
struct lqs_table_ref;

// A code-set handle. The caller owns what lqs_cs_new and lqs_dup_handle return.
struct lqs_cs_handle {
  const unsigned char *table;   // the whole table file in memory; NULL without table
  int16_t kind;                 // enum lqs_cs_kind
  char name[LQS_CS_NAME_SIZE];  // name stored in the table, "UTF8" / "OS" for the built-ins
  std::atomic<uint16_t> subs;   // substitutions made, modulo 65536 (lqs_check_subs takes it)
  unsigned char shared;         // 1 for a duplicate: the table belongs to another handle too
  unsigned char from_state;     // 1 while output into this code set is inside a double-byte run
  unsigned char to_state;       // 1 while input from this code set is inside a double-byte run
  int32_t table_size;           // bytes of the table image, 0 without table
  lqs_table_ref *ref;           // library-private owner of the table image (reference counted)
};

// A NULL handle means the default code set everywhere (and starts the library when needed).
typedef lqs_cs_handle *lqs_cs_t;

// ---- Process-wide state ----

extern std::atomic<int> lqs_initialized;   // 1 once lqs_init has started its work
extern lqs_cs_handle utf8_uc_ch_t;         // built-in UTF-8 handle (kind 6, "UTF8"), never freed
extern lqs_cs_handle os_uc_ch_t;           // built-in pass-through handle (kind 9, "OS")
extern lqs_cs_t const utf8_cs;             // what lqs_cs_new gives for UTF-8 names
extern lqs_cs_t const os_cs;               // fallback of the default and OS-locale handles
extern std::atomic<lqs_cs_t> def_cs;       // the default code set
extern std::atomic<lqs_cs_t> os_loc_cs;    // code set of the operating system's locale
extern const char lqs_version[LQS_VERSION_SIZE];  // "LQS Version 2.3"

// ---- Start-up and handles ----

// Starts the library once per process (later calls return at once); always 0. Safe to race.
int lqs_init(void);
// Ends the library: frees the default and OS-locale handles the library created itself (a handle
// the caller made default stays the caller's), both fall back to "OS"; always 0.
int lqs_uninit(void);
// Normalised name of the operating system's code set (at most size - 1 characters and a NUL);
// sets the process locale from the environment. Always 0.
int lqs_os_cs_name(char *buffer, int size);
// Handle of a code set by name; a name with '/' or '\\' is a path used unchanged, any other name
// is normalised ("utf-8" gives the built-in UTF-8 handle). NULL when nothing is found.
lqs_cs_t lqs_cs_new(const char *name);
// As lqs_cs_new for names that come from outside the program (environment, configuration
// files): a name holding '/', '\\' or ".." is refused (NULL), so it never acts as a path.
lqs_cs_t lqs_cs_new_by_name(const char *name);
// Frees a handle (NULL and the built-ins are ignored); the default / OS-locale handle falls
// back to "OS" first. The table is freed with the last handle that shares it. Always 0.
int lqs_cs_free(lqs_cs_t handle);
// A new handle sharing the table (shared 1, substitution count and shift states 0); NULL means
// the default. NULL when memory runs out. Either handle may be freed first.
lqs_cs_t lqs_dup_handle(lqs_cs_t handle);
// The table image and its byte size (NULL and 0 without table); size may be NULL.
const unsigned char *lqs_cs_table(lqs_cs_t handle, int *size);
// Makes the handle the default code set (NULL: the built-in "OS" handle). Always 0.
int lqs_set_def_cs(lqs_cs_t handle);
// The default handle (starts the library when needed).
lqs_cs_t lqs_get_def_cs(void);
// The handle's name, valid as long as the handle.
const char *lqs_get_cs_name(lqs_cs_t handle);

// For the library's other parts: the handle itself, or for NULL the default (starting the
// library when needed). Never NULL.
lqs_cs_t lqs_cs_resolve(lqs_cs_t handle);
// The OS-locale handle as it stands (does not start the library).
lqs_cs_t lqs_get_os_loc_cs(void);
// Takes and clears a handle's substitution count (NULL: the default); lqs_check_subs's core.
uint16_t lqs_cs_take_subs(lqs_cs_t handle);

// Sets a handle's shift state, writing only when it changes: only the stateful kind ever sets a
// state, so handles of the other kinds (the built-in ones among them, shared by every thread)
// are then only read, never written.
inline void lqs_cs_put_state(unsigned char &state, unsigned char value) {
  if (state != value) state = value;
}

// ---- Environment settings owned by the library ----

// Puts "NLSPATH=<template>" into the environment; 0, or -1 with nothing changed.
int lqs_set_nlspath(const char *path_template);
// Puts "NLSPATH=<template>:<current value>" into the environment; 0 or -1.
int lqs_prepend_nlspath(const char *path_template);
// The value of NLSPATH, or "".
const char *lqs_get_nlspath(void);
// Puts "LQSDIR=<directory>" (where table files are searched) into the environment; 0 or -1.
int lqs_set_dir(const char *directory);
// The value of LQSDIR, or "".
const char *lqs_get_dir(void);

// ---- Whole-string conversions ----
// (code set or NULL, source, source length or -1 for NUL-terminated, destination, its size in
// units) -> units written. With -1 the output is terminated and the count includes the
// terminator. Bad or unmappable input becomes '?' and is counted in the handle; a full
// destination or a character cut at the end of the source ends the output silently.

int lqs_to_utf8(lqs_cs_t cs, const char *src, int len, char *dst, int size);
int lqs_from_utf8(lqs_cs_t cs, const char *src, int len, char *dst, int size);
int lqs_to_ucs2(lqs_cs_t cs, const char *src, int len, lqs_ucs2_t *dst, int size);
int lqs_from_ucs2(lqs_cs_t cs, const lqs_ucs2_t *src, int len, char *dst, int size);

// ---- Allocating conversions ----
// len must be 0 or more; the output has no terminator beyond the counted bytes (the buffer has
// one spare byte, set to 0). NULL and *rlen 0 when memory runs out. Free with lqs_free.

char *lqs_tou_alloc(lqs_cs_t cs, const char *src, int len, int *rlen);    // 3 * len + 1 bytes
char *lqs_fromu_alloc(lqs_cs_t cs, const char *src, int len, int *rlen);  // 2 * len + 1 bytes
void lqs_free(void *buffer);

// ---- Restartable conversions ----
// (code set or NULL, &source cursor, &remaining source length, &destination cursor, &remaining
// destination size) -> enum lqs_conv_status; the cursors advance and the lengths shrink by what
// was consumed and written. A NULL source cursor resets the direction's shift state; for the
// from-calls on the stateful EBCDIC kind this flush first closes an open double-byte run.

int lqs_to_utf8_r(lqs_cs_t cs, const char **src, int *srclen, char **dst, int *dstlen);
int lqs_from_utf8_r(lqs_cs_t cs, const char **src, int *srclen, char **dst, int *dstlen);
int lqs_to_ucs2_r(lqs_cs_t cs, const char **src, int *srclen, lqs_ucs2_t **dst, int *dstlen);
int lqs_from_ucs2_r(lqs_cs_t cs, const lqs_ucs2_t **src, int *srclen, char **dst, int *dstlen);
