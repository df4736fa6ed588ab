// Fuzz target of the locale-name and catalogue-path code: arbitrary locale names made canonical
// (the results are terminated within their buffers), and arbitrary
// NLSPATH templates, catalogue names and locales through the catalogue search, which may only
// fail to find a catalogue. Input: template, name and locale separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lqs/lqs_catalog.h"
#include "lqs/lqs_codeset.h"
#include "lqs/lqs_locale.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void canonical(const std::string &name) {
  char buffer[64];
  for (auto make : {lqs_canonical_loc, lqs_canonical_lang}) {
    std::memset(buffer, 'x', sizeof buffer);
    if (make(name.c_str(), buffer, sizeof buffer) < 0) continue;
    require(std::memchr(buffer, '\0', sizeof buffer) != nullptr);
  }
  char *locale = lqs_loc_new(name.c_str());
  lqs_loc_free(locale);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static int ready = lqs_init();
  (void)ready;
  std::string input(reinterpret_cast<const char *>(data), size);
  std::string parts[3];
  std::size_t start = 0;
  for (std::string &part : parts) {
    if (start > input.size()) break;
    part = input.c_str() + start;
    start += part.size() + 1;
  }
  canonical(parts[2]);
  if (lqs_set_nlspath(parts[0].c_str()) != 0) return 0;
  lqs_catd cat = lqs_catopen(parts[1].c_str(), 0, parts[2].c_str());
  if (cat != nullptr) lqs_catclose(cat);
  return 0;
}
