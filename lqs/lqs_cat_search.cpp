// Finding a set and a message by number. Numbers are distinct and ascending, so the wanted one
// lies at most (wanted - found) positions after a probe: the first probe goes straight to the
// index a gap-free numbering would give, and each miss narrows the range by that distance.
#include "lqs/lqs_cat_internal.h"

namespace lqs::cat {

MCSetT *MCGetSet(lqs_catd cat, int setId) {
  if (cat == nullptr || setId < 0 || cat->sets.empty()) return nullptr;
  const int count = static_cast<int>(cat->sets.size());
  int lo = 0, hi, probe;  // hi inclusive
  if (setId < count) {
    probe = hi = setId;
  } else {
    hi = count - 1;
    probe = hi / 2;
  }
  for (;;) {
    MCSetT &s = cat->sets[static_cast<size_t>(probe)];
    if (s.setId == setId) {
      if (s.notLoaded && !loadSet(cat, s)) return nullptr;
      return &s;
    }
    bool up = s.setId < setId;
    if (up) {
      lo = probe + 1;
      int64_t reach = static_cast<int64_t>(probe) + (static_cast<int64_t>(setId) - s.setId);
      if (reach < hi) hi = static_cast<int>(reach);
    } else {
      hi = probe;
    }
    int next = lo + (hi - lo) / 2;
    if (next == probe) next = up ? probe + 1 : probe - 1;
    if (lo > hi || next < lo || next > hi) return nullptr;
    probe = next;
  }
}

MCMsgT *MCGetMsg(MCSetT *set, int msgId) {
  if (set == nullptr || set->notLoaded || msgId <= 0 || set->numMsgs <= 0) return nullptr;
  const int count = set->numMsgs;
  int lo = 0, hi, probe;  // hi exclusive
  if (msgId - 1 < count) {
    probe = msgId - 1;
    hi = msgId;
  } else {
    probe = count / 2;
    hi = count;
  }
  for (;;) {
    const MCMsgT &m = set->msgs[probe];
    if (m.msgId == msgId) return &set->msgs[probe];
    if (m.msgId < msgId) {
      lo = probe + 1;
      int64_t reach = static_cast<int64_t>(probe) + (static_cast<int64_t>(msgId) - m.msgId) + 1;
      if (reach < hi) hi = static_cast<int>(reach);
      if (lo >= hi) return nullptr;
      int step = (hi - lo) / 2;
      probe += step > 0 ? step : 1;
    } else {
      hi = probe;
      if (lo >= hi) return nullptr;
      int step = (hi - lo) / 2;
      probe -= step > 0 ? step : 1;
    }
  }
}

}  // namespace lqs::cat
