// Shared helpers of lqs's multibyte string functions (library-private).
#pragma once

#include <stddef.h>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_limits.h"
#include "lqs/lqs_wstring.h"

namespace lqs::mb {

// Code sets whose bytes below 0x80 are always ASCII characters of their own.
inline bool asciiCompatible(const lqs_cs_handle *cs) {
  switch (cs->kind) {
    case LQS_CS_SBCS:
    case LQS_CS_DBCS:
    case LQS_CS_MBCS:
    case LQS_CS_UTF8:
    case LQS_CS_GB18030:
      return true;
    default:
      return false;
  }
}

// Walks one string from its start with a shift state of its own, so that walking a second
// string with the same handle (a set, the other side of a comparison) cannot disturb it.
class Walker {
 public:
  explicit Walker(lqs_cs_t cs) : cs_(lqs_cs_resolve(cs)) {}

  lqs_cs_t handle() const { return cs_; }

  // Byte length of the character at p as lqs_mblen gives it within LQS_MB_MAX bytes.
  int length(const char *p) { return run([&] { return lqs_mblen(cs_, p, LQS_MB_MAX); }); }
  // Length of the character at p; a NUL, or bytes that read as no character, count as 1 byte.
  size_t step(const char *p) {
    int len = length(p);
    return len > 0 ? static_cast<size_t>(len) : 1;
  }
  // The character at p as one value (lqs_mbtowc32 within n bytes).
  int read(uint32_t *wc, const char *p, size_t n) {
    return run([&] { return lqs_mbtowc32(cs_, wc, p, n); });
  }

 private:
  template <class F>
  int run(F f) {
    const unsigned char saved = cs_->to_state;
    lqs_cs_put_state(cs_->to_state, state_);
    int result = f();
    state_ = cs_->to_state;
    lqs_cs_put_state(cs_->to_state, saved);
    return result;
  }

  lqs_cs_t cs_;
  unsigned char state_ = 0;
};

}  // namespace lqs::mb
