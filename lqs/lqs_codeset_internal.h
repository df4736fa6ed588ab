// Library-private pieces shared by the start-up, table loading and converter files of lqs.
#pragma once

#include <stdint.h>
#include <string.h>

#include <atomic>

#include "lqs/lqs_codeset.h"

// One direction of a GB18030 section, checked against the file at load.
struct lqs_gb_direction {
  const unsigned char *records;  // count records of {start, end, type, value} (uint16 each)
  uint32_t count;
  const unsigned char *blocks;   // LQS_GB_BLOCKS uint16 record numbers, each <= count
  const unsigned char *direct;   // direct values (uint16), direct_count of them
  uint32_t direct_count;
};

// A table image and what the loader derived from it; shared by a handle and its duplicates.
struct lqs_table_ref {
  std::atomic<int> refs;
  unsigned char *data;       // malloc'd file image
  int32_t size;
  int16_t kind;              // kind after the encoding-scheme rule
  const unsigned char *map;  // mapping area M
  lqs_gb_direction gb_from, gb_to;
};

namespace lqs::detail {

// Little-endian reads at any alignment (a table image is only byte-aligned at its references).
inline uint16_t rd16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t rd32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The kind a table image declares (an EBCDIC single-byte scheme word forces kind 8).
int16_t table_kind(const unsigned char *data);

// Checks every reference of the image against its size and builds the shared record (one
// reference). NULL for a bad table or when memory runs out; data then stays the caller's.
lqs_table_ref *table_ref_new(unsigned char *data, int32_t size);
void table_ref_retain(lqs_table_ref *ref);
// A new handle over a malloc'd table image, which it takes in every case (freed when refused).
lqs_cs_t handle_from_image(unsigned char *image, int32_t size);
void table_ref_release(lqs_table_ref *ref);

// Name normalisation into dst (size bytes): 0, or 1 for a size of 0.
int normalise_name(const char *name, char *dst, size_t size);
// The operating system's code-set name as the C library reports it, never empty, read without
// changing the process locale: the code set of the locale that start-up adopted, or before
// start-up the environment's.
void platform_codeset(char *buf, size_t size);
// Sets the process locale from the environment and notes its code set; only at start-up, before
// threads use the locale.
void platform_adopt_locale();
// True for a name that cannot act as a path: no '/', no '\\', no "..".
bool name_is_plain(const char *name);

// Searches the table directories for a table file under the (already normalised or path)
// name, following alias files. The malloc'd image and its size, or NULL.
unsigned char *find_table(const char *name, int32_t *size);

// Resets a shift state without writing an already clear one (see lqs_cs_put_state).
inline void clear_state(unsigned char &state) { lqs_cs_put_state(state, 0); }

// Length of a 0-terminated UCS-2 text.
inline size_t ucs2_len(const lqs_ucs2_t *s) {
  const lqs_ucs2_t *p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

}  // namespace lqs::detail
