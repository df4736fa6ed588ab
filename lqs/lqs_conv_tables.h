// Read access to the mapping data of a loaded table image, shared by the table-driven families.
#pragma once

#include "lqs/lqs_codeset_internal.h"
#include "lqs/lqs_table_format.h"

namespace lqs::conv {

// Every reference used here was checked against the image size when the table was loaded.
struct TableView {
  const unsigned char *img;
  const unsigned char *map;

  explicit TableView(lqs_cs_t h) : img(h->table), map(h->ref->map) {}

  uint16_t to_ucs(unsigned b) const { return detail::rd16(img + LQS_TBL_TO_UCS + 2 * b); }
  unsigned lead_class(unsigned b) const { return img[LQS_TBL_CLASSES + b]; }
  // The from-UCS row of the high byte of a UCS-2 value.
  const unsigned char *row(unsigned high) const {
    return map + LQS_TBL_UNIT * detail::rd16(img + LQS_TBL_FROM_ROWS + 2 * high);
  }
  const unsigned char *node(unsigned n) const { return map + LQS_TBL_UNIT * n; }
  // Entry t of a double-byte node (uint16[256]).
  uint16_t node16(unsigned n, unsigned t) const { return detail::rd16(node(n) + 2 * t); }
  // Entry of a double-byte row for a UCS-2 value (0xFFFF above U+FFFF).
  uint16_t row16(uint32_t cp) const {
    if (cp > 0xFFFF) return LQS_TBL_UNDEFINED;
    return detail::rd16(row(cp >> 8) + 2 * (cp & 0xFF));
  }
};

// Single-byte mapping shared by the ASCII-based and the EBCDIC single-byte families.
struct SbcsRows : TableView {
  unsigned char subst_byte;
  uint16_t subst_ucs;

  explicit SbcsRows(lqs_cs_t h)
      : TableView(h),
        subst_byte(img[LQS_TBL_SUBST_BYTE]),
        subst_ucs(detail::rd16(img + LQS_TBL_SUBST_UCS)) {}

  // Byte b through the to-UCS array; undefined gives '?', counted.
  uint32_t decode(unsigned b, unsigned &subs) const {
    const uint16_t v = to_ucs(b);
    if (v != LQS_TBL_UNDEFINED) return v;
    ++subs;
    return '?';
  }
  // A value through its row. A row byte equal to the substitution byte means "unmappable",
  // except for the table's own substitution character; unmappable gives repl, counted.
  unsigned char encode(uint32_t cp, unsigned char repl, unsigned &subs) const {
    if (cp < 0xFFFF) {
      const unsigned char out = row(cp >> 8)[cp & 0xFF];
      if (out != subst_byte || cp == subst_ucs) return out;
    }
    ++subs;
    return repl;
  }
};

}  // namespace lqs::conv
