// Fuzz target: the multibyte string functions over arbitrary bytes in several code sets must
// stay inside the text and the destination, and keep their own invariants.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "lqs/lqs_locale.h"
#include "lqs/lqs_util.h"
#include "lqs/lqs_wstring.h"

namespace {

// Longest text taken from one input (the byte-kind check is quadratic).
constexpr size_t kMaxText = 512;

void check(bool ok) {
  if (!ok) abort();
}

// The code sets under test, opened once and freed at exit; a generated table that does not
// open stops the run rather than fuzz fewer code sets unnoticed.
struct Handles {
  Handles() {
    setenv("LQSDIR", QOR_CODESET_DIR, 1);
    list = {lqs_cs_new("utf-8"), lqs_cs_new("INTERNAL37")};
    for (const char *name : {"SJIS", "EUCJP", "GB18030", "IBM930", "ISO88591", "IBM037"}) {
      lqs_cs_t cs = lqs_cs_new(name);
      check(cs != nullptr);
      list.push_back(cs);
    }
  }
  ~Handles() {
    for (lqs_cs_t cs : list) lqs_cs_free(cs);
  }
  std::vector<lqs_cs_t> list;
};

const std::vector<lqs_cs_t> &handles() {
  static const Handles all;
  return all.list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const std::vector<lqs_cs_t> &sets = handles();
  lqs_cs_t cs = sets[data[0] % sets.size()];
  const size_t n = data[1];
  data += 2;
  size -= 2;
  if (size > kMaxText) size = kMaxText;
  // Exactly sized copies, so that any read or write beyond them is caught.
  char *text = static_cast<char *>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = '\0';
  const size_t len = strlen(text);

  const size_t whole = lqs_strnlen(cs, text, n);
  check(whole <= n && whole <= len);
  char *dst = static_cast<char *>(malloc(n == 0 ? 1 : n));
  lqs_strncpy(cs, dst, text, n);
  free(dst);
  for (size_t off = 0; off <= len; ++off) {
    const int kind = lqs_mbsbtype(cs, text, off);
    check(kind >= -1 && kind <= 2);
  }
  check(lqs_strchr(cs, text, 0) == text + len);
  check(lqs_strrchr(cs, text, 0) == text + len);
  if (len > 0) {
    char *hit = lqs_strrchr(cs, text, static_cast<unsigned char>(text[len / 2]));
    check(hit == nullptr || (hit >= text && hit < text + len));
    check(lqs_strstr(cs, text, text) == text);
  }
  check(lqs_strspn(cs, text, text) <= len);
  check(lqs_strcspn(cs, text, "") == len);
  check(lqs_stricmp(cs, nullptr, text, text) == 0);
  check(lqs_strnicmp(cs, nullptr, text, text, n) == 0);

  char *upper = static_cast<char *>(malloc(len + 1));
  memcpy(upper, text, len + 1);
  lqs_strupper(cs, nullptr, upper);
  check(strlen(upper) == len);
  free(upper);

  char *tokens = static_cast<char *>(malloc(len + 1));
  memcpy(tokens, text, len + 1);
  char delimiters[3] = {len > 0 ? text[0] : ',', ',', '\0'};
  char *save = nullptr;
  for (char *t = lqs_strtok(cs, tokens, delimiters, &save); t != nullptr;
       t = lqs_strtok(cs, nullptr, delimiters, &save))
    check(t >= tokens && t < tokens + len);
  free(tokens);

  const int units = lqs_mbstowcs(cs, nullptr, text, 0);
  if (units >= 0) {
    std::vector<lqs_ucs2_t> wide(static_cast<size_t>(units) + 1);
    check(lqs_mbstowcs(cs, wide.data(), text, wide.size()) == units);
    const int bytes = lqs_wcstombs(cs, nullptr, wide.data(), 0);
    if (bytes >= 0) {
      std::vector<char> back(static_cast<size_t>(bytes) + 1);
      check(lqs_wcstombs(cs, back.data(), wide.data(), back.size()) <= bytes);
    }
  }
  free(text);
  return 0;
}
