// Passwords in memory: copies that are wiped before their memory is given back.
#pragma once

#include <stddef.h>

namespace qor::security {

// Overwrites the bytes with zeros in a way the compiler keeps.
void wipeSecret(void *data, size_t size);
// A heap copy of the text (NULL when memory runs out); release it with freeSecret.
char *copySecret(const char *text);
// Wipes and frees a copySecret text (NULL allowed).
void freeSecret(char *text);

// A fixed buffer that is wiped when it goes out of scope.
template <size_t N>
struct SecretBuffer {
  char text[N] = "";
  SecretBuffer() = default;
  SecretBuffer(const SecretBuffer &) = delete;
  SecretBuffer &operator=(const SecretBuffer &) = delete;
  ~SecretBuffer() { wipeSecret(text, sizeof text); }
};

}  // namespace qor::security
