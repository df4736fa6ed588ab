// The two environment settings the library owns: NLSPATH (catalogue path template) and LQSDIR
// (directory of the table files).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lqs/lqs_codeset.h"

namespace {

// The strings last put into the environment; they must stay allocated while they are there.
char *nls_path = nullptr;
char *lqsdir = nullptr;

// Puts "<name>=<a><b><c>" into the environment and frees the string it replaces, only after
// the new one is in place.
int put_setting(char *&owned, const char *name, const char *a, const char *b = "",
                const char *c = "") {
  if (a == nullptr) a = "";
  const size_t len = strlen(name) + 1 + strlen(a) + strlen(b) + strlen(c) + 1;
  char *entry = static_cast<char *>(malloc(len));
  if (entry == nullptr) return -1;
  snprintf(entry, len, "%s=%s%s%s", name, a, b, c);
  if (putenv(entry) != 0) {
    free(entry);
    return -1;
  }
  free(owned);
  owned = entry;
  return 0;
}

const char *get_setting(const char *name) {
  const char *v = getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

int lqs_set_nlspath(const char *path_template) {
  return put_setting(nls_path, "NLSPATH", path_template);
}

// The current value is read from the entry that is freed only after the new one is in place.
int lqs_prepend_nlspath(const char *path_template) {
  return put_setting(nls_path, "NLSPATH", path_template, ":", lqs_get_nlspath());
}

const char *lqs_get_nlspath(void) { return get_setting("NLSPATH"); }

int lqs_set_dir(const char *directory) {
  return put_setting(lqsdir, "LQSDIR", directory);
}

const char *lqs_get_dir(void) { return get_setting("LQSDIR"); }
