// Small helpers shared by the Stream kinds.
#include "agent/common/utility/stream/stream_util.h"

#include <stdlib.h>
#include <string.h>

namespace stream_util {

char *copyText(const char *text, int32_t length) {
  if (length < 0) return nullptr;
  char *copy = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

}  // namespace stream_util
