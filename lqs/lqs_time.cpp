// strftime and strptime for text in any code set, run through the code set of the OS locale.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lqs/lqs_mb_internal.h"
#include "lqs/lqs_util.h"

namespace {

// The OS-locale handle, with the library started; `cs` resolved to a handle.
lqs_cs_t osLocaleHandle(lqs_cs_t &cs) {
  if (!lqs_initialized) lqs_init();
  cs = lqs_cs_resolve(cs);
  return lqs_get_os_loc_cs();
}

// Owns a buffer that lqs_strconv allocated.
struct Converted {
  char *text = nullptr;
  ~Converted() { free(text); }
};

}  // namespace

size_t lqs_strftime(lqs_cs_t cs, const char *, char *buffer, size_t size, const char *format,
                    const struct tm *time) {
  lqs_cs_t os = osLocaleHandle(cs);
  if (format == nullptr) return 0;
  if (cs == os) return strftime(buffer, size, format, time);
  if (size == 0) return 0;

  Converted osFormat;
  osFormat.text = lqs_strconv(cs, os, format, nullptr);
  if (osFormat.text == nullptr) return 0;
  std::string work(LQS_TIME_FACTOR * size, '\0');
  size_t length = strftime(&work[0], work.size(), osFormat.text, time);
  if (length == 0) return 0;

  Converted result;
  result.text = lqs_strconv(os, cs, work.c_str(), nullptr);
  if (result.text == nullptr) return 0;
  // Like strftime: a result that does not fit with its NUL gives 0, never a cut text.
  const size_t converted = strlen(result.text);
  if (converted + 1 > size) {
    buffer[0] = '\0';
    return 0;
  }
  memcpy(buffer, result.text, converted + 1);
  return converted;
}

char *lqs_strptime(lqs_cs_t cs, const char *, const char *text, const char *format,
                   struct tm *time) {
  lqs_cs_t os = osLocaleHandle(cs);
  if (text == nullptr || format == nullptr) return nullptr;
  if (cs == os) return strptime(text, format, time);

  Converted osFormat, osText;
  osFormat.text = lqs_strconv(cs, os, format, nullptr);
  osText.text = lqs_strconv(cs, os, text, nullptr);
  if (osFormat.text == nullptr || osText.text == nullptr) return nullptr;
  const char *end = strptime(osText.text, osFormat.text, time);
  if (end == nullptr) return nullptr;

  // Map the end of the parsed part back to the caller's text: the first character boundary
  // whose converted prefix is as long as the part that was parsed.
  const size_t parsed = static_cast<size_t>(end - osText.text);
  lqs::mb::Walker walk(cs);
  std::string prefix;
  const char *p = text;
  while (*p != '\0') {
    Converted head;
    prefix.assign(text, static_cast<size_t>(p - text));
    head.text = lqs_strconv(cs, os, prefix.c_str(), nullptr);
    if (head.text == nullptr) return nullptr;
    if (strlen(head.text) >= parsed) break;
    p += walk.step(p);
  }
  return const_cast<char *>(p);
}
