// The operating system's locale services that the code-set layer needs, in one place.
#include <langinfo.h>
#include <locale.h>
#include <string.h>

#include "lqs/lqs_codeset_internal.h"

namespace lqs::detail {

void platform_codeset(char *buf, size_t size) {
  if (size == 0) return;
  setlocale(LC_ALL, "");
  const char *name = nl_langinfo(CODESET);
  if (name == nullptr || name[0] == '\0') name = "ISO88591";
  const size_t n = strnlen(name, size - 1);
  memcpy(buf, name, n);
  buf[n] = '\0';
}

}  // namespace lqs::detail
