// Passwords in memory: copies that are wiped before their memory is given back.
#include "agent/security/secret.h"

#include <stdlib.h>
#include <string.h>

namespace qor::security {

void wipeSecret(void *data, size_t size) {
  if (data != nullptr) explicit_bzero(data, size);
}

char *copySecret(const char *text) {
  if (text == nullptr) return nullptr;
  size_t size = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(size));
  if (copy != nullptr) memcpy(copy, text, size);
  return copy;
}

void freeSecret(char *text) {
  if (text == nullptr) return;
  wipeSecret(text, strlen(text));
  free(text);
}

}  // namespace qor::security
