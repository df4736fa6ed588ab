// Restartable conversions driven to the end, in one call or in pieces, for tests and the fuzz
// target: pieces must give what one call gives.
#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include "lqs/lqs_codeset.h"

namespace lqs_test {

template <class S, class D>
using RestartFn = int (*)(lqs_cs_t, const S **, int *, D **, int *);

template <class D>
struct Outcome {
  std::basic_string<D> out;
  int status;     // of the last conversion call (0 or 2 once the source is seen)
  unsigned subs;  // substitutions counted in the handle meanwhile
  bool operator==(const Outcome &o) const {
    return out == o.out && status == o.status && subs == o.subs;
  }
};

// Converts `in`, going on from the handle's shift state. Without `next`: one call with ample room. With it: the
// visible source grows by 1 + next() % 5 units at a time and each call gets 1 + next() % 3 units
// of room (more only while one character needs more). From-directions end with flushes.
template <class S, class D>
Outcome<D> convert(lqs_cs_t h, RestartFn<S, D> fn, const std::basic_string<S> &in, bool flush,
                   const std::function<unsigned()> &next = nullptr) {
  lqs_cs_take_subs(h);
  std::basic_string<D> out;
  const size_t ample = in.size() * 6 + 8;
  D small[24];  // room of a piece: at most 3 + 17 units
  std::basic_string<D> whole(next ? 0 : ample, 0);
  size_t pos = 0, visible = next ? 0 : in.size();
  int status = LQS_CONV_OK, extra = 0;
  for (;;) {
    if (visible < in.size() && (status != LQS_CONV_FULL || next() % 4 == 0))
      visible = std::min(in.size(), visible + 1 + next() % 5);
    const int room = next ? 1 + static_cast<int>(next() % 3) + extra : static_cast<int>(ample);
    D *const buf = next ? small : &whole[0];
    const S *s = in.data() + pos;
    int sl = static_cast<int>(visible - pos);
    D *d = buf;
    int dl = room;
    status = fn(h, &s, &sl, &d, &dl);
    pos = static_cast<size_t>(s - in.data());
    out.append(buf, d);
    extra = (status == LQS_CONV_FULL && d == buf) ? extra + 1 : 0;
    if (extra > 16 || (visible == in.size() && status != LQS_CONV_FULL)) break;
  }
  for (int flushes = 0; flush && flushes < 8; ++flushes) {
    D buf[8];
    D *d = buf;
    int dl = next ? 1 + static_cast<int>(next() % 3) : 8;
    const int f = fn(h, nullptr, nullptr, &d, &dl);
    out.append(buf, d);
    if (f == LQS_CONV_OK) break;
  }
  return {out, status, lqs_cs_take_subs(h)};
}

}  // namespace lqs_test
