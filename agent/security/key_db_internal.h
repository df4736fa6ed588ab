// What the key database's sources share: text copies, dates and free labels.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "agent/security/kpz_api.h"
#include "agent/security/security_limits.h"

namespace qor::security {

// Copies text (NULL: empty) cut to size - 1 and terminated.
inline void copyCut(char *out, const char *text, int size) {
  if (out == nullptr || size <= 0) return;
  snprintf(out, static_cast<size_t>(size), "%s", text != nullptr ? text : "");
}

// Seconds since the epoch in the 32 bits the keystore's callers keep.
inline int32_t clampTime(int64_t seconds) {
  if (seconds > INT32_MAX) return INT32_MAX;
  if (seconds < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(seconds);
}

// Runs store(label) with base, then, while the toolkit answers that another entry has the label,
// with base + "_2", "_3" ... up to kMaxLabelSuffix; the label used is left in used (kLabelSize
// bytes). The last store result.
template <class Store>
int storeUnderFreeLabel(const char *base, char *used, Store store) {
  copyCut(used, base, kLabelSize);
  int rc = store(used);
  for (int suffix = 2; rc == KPZKM_ERR_LABEL_EXISTS && suffix <= kMaxLabelSuffix; ++suffix) {
    snprintf(used, kLabelSize, "%.*s_%d", kLabelSize - 4, base, suffix);
    rc = store(used);
  }
  return rc;
}

}  // namespace qor::security
