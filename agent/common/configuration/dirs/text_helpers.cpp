// Small text helpers and the virtual-machine probes of the setup tool.
#include <string.h>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/configuration/dirs/dirs_limits.h"

namespace {
// A fixed set of six characters, so the result does not depend on the locale.
bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

// The list is consumed: strtok_r writes terminators over its separators, so a caller who needs it
// afterwards must pass a copy.
int s1_contains_s2(char *list, const char *entry, const char *separators) {
  if (list == nullptr || entry == nullptr || separators == nullptr) return 0;
  char *state = nullptr;
  for (char *item = strtok_r(list, separators, &state); item != nullptr;
       item = strtok_r(nullptr, separators, &state)) {
    if (strcmp(item, entry) == 0) return 1;
  }
  return 0;
}

void zyl_trim(char *text) {
  if (text == nullptr) return;
  size_t start = 0;
  while (text[start] != '\0' && isAsciiSpace(text[start])) ++start;
  size_t length = strlen(text + start);
  // Source and target overlap, hence memmove; the extra byte carries the terminator along. Text of
  // blanks only has length 0 here and becomes empty.
  memmove(text, text + start, length + 1);
  while (length > 0 && isAsciiSpace(text[length - 1])) text[--length] = '\0';
}

int checkVMType(void) { return qor::dirs::kVMTypeThisPlatform; }
int checkVMPrereq(void) { return qor::dirs::kVMPrereqThisPlatform; }
