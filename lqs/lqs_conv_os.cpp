// Pass-through converters (the built-in "OS" handle, "INTERNAL37" and any kind without a
// family of its own): bytes are taken as they are.
#include <string.h>

#include "lqs/lqs_conv_engine.h"

namespace lqs::conv {
namespace {

// Copies as much as fits; status 1 when the destination fills before the source ends.
template <class S, class D, class Map>
int copy_units(const S **sp, const S *se, D **dp, D *de, Map map) {
  const S *s = *sp;
  D *d = *dp;
  while (s < se && d < de) *d++ = map(*s++);
  *sp = s;
  *dp = d;
  // An exact fit counts as success, because only unread source makes the result "full".
  return s < se ? LQS_CONV_FULL : LQS_CONV_OK;
}

int os_to_utf8_r(lqs_cs_t h, const byte **sp, const byte *se, byte **dp, byte *de) {
  if (sp == nullptr || *sp == nullptr) {
    detail::clear_state(h->to_state);
    return LQS_CONV_OK;
  }
  // The smaller of the two remaining lengths. Both cursors must not be past their ends, or the
  // casts to size_t would wrap.
  const size_t n = static_cast<size_t>(se - *sp) < static_cast<size_t>(de - *dp)
                       ? static_cast<size_t>(se - *sp)
                       : static_cast<size_t>(de - *dp);
  memcpy(*dp, *sp, n);
  *sp += n;
  *dp += n;
  return *sp < se ? LQS_CONV_FULL : LQS_CONV_OK;
}

// The reset has to be handled here: passing a NULL source on to os_to_utf8_r would clear the
// to-state instead of the from-state. The copying itself is the same in both directions.
int os_from_utf8_r(lqs_cs_t h, const byte **sp, const byte *se, byte **dp, byte *de) {
  if (sp == nullptr || *sp == nullptr) {
    detail::clear_state(h->from_state);
    return LQS_CONV_OK;
  }
  return os_to_utf8_r(h, sp, se, dp, de);
}

int os_to_ucs2_r(lqs_cs_t h, const byte **sp, const byte *se, lqs_ucs2_t **dp, lqs_ucs2_t *de) {
  if (sp == nullptr || *sp == nullptr) {
    detail::clear_state(h->to_state);
    return LQS_CONV_OK;
  }
  // Each byte becomes the unit of equal value, for example 0xE9 becomes 0x00E9, so nothing is ever
  // substituted.
  return copy_units(sp, se, dp, de, [](byte b) { return static_cast<lqs_ucs2_t>(b); });
}

int os_from_ucs2_r(lqs_cs_t h, const lqs_ucs2_t **sp, const lqs_ucs2_t *se, byte **dp,
                   byte *de) {
  if (sp == nullptr || *sp == nullptr) {
    detail::clear_state(h->from_state);
    return LQS_CONV_OK;
  }
  unsigned subs = 0;
  // The map runs only when there is room for its result, so each '?' counted is also written, and
  // a call resumed after a full destination does not count it again.
  const int status = copy_units(sp, se, dp, de, [&subs](lqs_ucs2_t u) {
    if (u < 0x100) return static_cast<byte>(u);
    ++subs;
    return static_cast<byte>('?');
  });
  add_subs(h, subs);
  return status;
}

}  // namespace

const Family os_family = {os_to_utf8_r, os_from_utf8_r, os_to_ucs2_r, os_from_ucs2_r, nullptr,
                          nullptr};

}  // namespace lqs::conv
