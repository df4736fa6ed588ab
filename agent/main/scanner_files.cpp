// Path helpers of the scanner files.
#include "agent/main/scanner_files.h"

#include <string.h>

void stripOsSepChar(char *path) {
  if (path == nullptr) return;
  size_t n = strlen(path);
  while (n > 0 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = '\0';
}
