// Code-set names: normalisation to a table name and the operating system's code-set name.
#include <ctype.h>
#include <string.h>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_codeset_internal.h"

namespace lqs::detail {

namespace {

// The names that stand for the operating system's own code set.
bool names_os_codeset(const char *upper) {
  // The comparison is exact, so the caller must pass a name already in upper case.
  return strcmp(upper, "DOS") == 0 || strcmp(upper, "WIN") == 0 || strcmp(upper, "OS") == 0;
}

void upper_into(const char *src, char *work) {
  size_t i = 0;
  // Stops one short of the buffer size to leave room for the NUL; a longer name is cut silently.
  for (; i < LQS_NAME_WORK_SIZE - 1 && src[i] != '\0'; ++i)
    work[i] = static_cast<char>(toupper(static_cast<unsigned char>(src[i])));
  work[i] = '\0';
}

const char kVendorPrefix[] = "KELVAD";

}  // namespace

int normalise_name(const char *name, char *dst, size_t size) {
  if (size == 0) return 1;
  char work[LQS_NAME_WORK_SIZE];
  upper_into(name, work);
  // The three aliases are replaced by the platform's own name, which is not tested against them
  // again, so there is no loop.
  if (names_os_codeset(work)) {
    char os_name[LQS_NAME_WORK_SIZE];
    platform_codeset(os_name, sizeof os_name);
    upper_into(os_name, work);
  }
  const char *p = work;
  // The prefix is skipped before punctuation is dropped, so it must match letter for letter at the
  // very start.
  if (strncmp(p, kVendorPrefix, sizeof kVendorPrefix - 1) == 0) p += sizeof kVendorPrefix - 1;
  size_t n = 0;
  // Only letters and digits survive: "utf-8" arrives as "UTF-8" and leaves as "UTF8". With size 4
  // it would be cut to "UTF".
  for (; *p != '\0' && n < size - 1; ++p)
    if (isalnum(static_cast<unsigned char>(*p))) dst[n++] = *p;
  dst[n] = '\0';
  return 0;
}

bool name_is_plain(const char *name) {
  return strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr &&
         strstr(name, "..") == nullptr;
}

}  // namespace lqs::detail

int lqs_os_cs_name(char *buffer, int size) {
  // A missing buffer or a size of 0 or less writes nothing and still returns 0.
  if (buffer == nullptr || size <= 0) return 0;
  char raw[LQS_NAME_WORK_SIZE];
  lqs::detail::platform_codeset(raw, sizeof raw);
  lqs::detail::normalise_name(raw, buffer, static_cast<size_t>(size));
  return 0;
}
