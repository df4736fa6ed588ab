// The operating system's locale services that the code-set layer needs, in one place.
#include <langinfo.h>
#include <locale.h>
#include <string.h>

#include <mutex>

#include "lqs/lqs_codeset_internal.h"

namespace lqs::detail {

namespace {

// The code set of the locale that start-up adopted; empty before. Later lookups read it here
// instead of asking the C library again: setlocale would change the locale under other threads,
// and a locale object of its own costs a load of the locale each time.
std::mutex adopted_mutex;
char adopted_codeset[LQS_NAME_WORK_SIZE];

void copy_name(const char *name, char *buf, size_t size) {
  if (name == nullptr || name[0] == '\0') name = "ISO88591";
  const size_t n = strnlen(name, size - 1);
  memcpy(buf, name, n);
  buf[n] = '\0';
}

}  // namespace

void platform_codeset(char *buf, size_t size) {
  if (size == 0) return;
  {
    std::lock_guard<std::mutex> lock(adopted_mutex);
    if (adopted_codeset[0] != '\0') {
      copy_name(adopted_codeset, buf, size);
      return;
    }
  }
  // Not started: the environment's locale, read into a locale object of its own. When the
  // environment names no usable locale, the process locale stands, as setlocale would leave it.
  locale_t own = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  copy_name(own != static_cast<locale_t>(0) ? nl_langinfo_l(CODESET, own) : nl_langinfo(CODESET), buf,
            size);
  if (own != static_cast<locale_t>(0)) freelocale(own);
}

void platform_adopt_locale() {
  setlocale(LC_ALL, "");
  std::lock_guard<std::mutex> lock(adopted_mutex);
  copy_name(nl_langinfo(CODESET), adopted_codeset, sizeof adopted_codeset);
}

}  // namespace lqs::detail
