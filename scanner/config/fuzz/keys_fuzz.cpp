// Reads arbitrary bytes as a key=value file and writes keys into it: whatever a write leaves
// behind, the reader must then find the value written, and the rest of the file must stay.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "scanner/config/config_keys.h"

namespace {

std::string contentOf(FILE *f, long length) {
  std::string text(static_cast<size_t>(length), '\0');
  if (fseek(f, 0, SEEK_SET) != 0) abort();
  if (length > 0 && fread(&text[0], 1, text.size(), f) != text.size()) abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = tmpfile();
  if (f == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  if (fflush(f) != 0) abort();

  // The key comes from the first line of the input, so that it matches lines of the input.
  std::string input(reinterpret_cast<const char *>(data), size);
  std::string key = input.substr(0, input.find_first_of("=\n"));
  oxaconfig::trimString(key);
  if (key.find('\0') != std::string::npos) key.clear();
  if (key.empty() || key[0] == '#' || key[0] == '[') key = "version";

  for (const char *section : {static_cast<const char *>(nullptr), "a"}) {
    (void)oxaconfig::getString(f, section, key.c_str(), "x");
  }
  long kept = oxaconfig::setKey(f, key.c_str(), "new", false);
  if (kept == oxaconfig::kSetKeyFailed) abort();
  long length = oxaconfig::setKey(f, key.c_str(), "v2", true);
  if (length == oxaconfig::kSetKeyFailed) abort();
  if (length > oxaconfig::kSetKeyKept && ftruncate(fileno(f), length) != 0) abort();
  if (oxaconfig::getString(f, nullptr, key.c_str(), nullptr) != "v2") abort();
  if (kept == oxaconfig::kSetKeyAppended) {
    // The key was missing: the first write appended a line and the second replaced it.
    std::string expected = input;
    if (!expected.empty() && expected.back() != '\n') expected += "\n";
    expected += key + " = v2\n";
    if (contentOf(f, length) != expected) abort();
  } else if (kept != oxaconfig::kSetKeyKept || length <= oxaconfig::kSetKeyKept) {
    abort();
  }
  fclose(f);
  return 0;
}
