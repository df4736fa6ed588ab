// Splitting a command text into argument words: white space separates, quotes keep a word whole.
#include <string.h>

#include "agent/common/os_utils/zyl_process.h"

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isQuote(char c) { return c == '\'' || c == '"'; }

// A quoted word from start up to the closing quote (or the end); returns where scanning goes on.
char *quotedWord(char *start, char quote) {
  char *end = strchr(start, quote);
  if (end == nullptr) return start + strlen(start);
  *end = '\0';
  return end + 1;
}

}  // namespace

int zyl_split_command(char *text, char *words[ZYL_MAX_COMMAND_WORDS + 1]) {
  int count = 0;
  char *p = text;
  char pendingQuote = '\0';  // an unquoted word ended at this quote, which opens the next word
  for (;;) {
    if (pendingQuote == '\0') {
      while (isSpace(*p)) ++p;
      if (*p == '\0') break;
    }
    if (count == ZYL_MAX_COMMAND_WORDS) return -1;
    if (pendingQuote != '\0' || isQuote(*p)) {
      char quote = pendingQuote != '\0' ? pendingQuote : *p++;
      pendingQuote = '\0';
      words[count++] = p;
      p = quotedWord(p, quote);
      continue;
    }
    words[count++] = p;
    while (*p != '\0' && !isSpace(*p) && !isQuote(*p)) ++p;
    if (*p == '\0') break;
    if (isQuote(*p)) pendingQuote = *p;
    *p++ = '\0';
  }
  words[count] = nullptr;
  return count;
}
