// Fuzz target of the catalogue compiler's source reader: whatever it accepts must write an image
// and read back unchanged through its own source lines.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "tools/catalog/catalog_source.h"
#include "tools/catalog/catalog_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  qor::catalog::Sets sets, again;
  std::string error, image;
  if (!qor::catalog::parseSource(text, sets, error)) return 0;
  if (!sets.empty() && !qor::catalog::catalogImage(sets, image, error)) std::abort();
  std::string source;
  for (const auto &[setId, messages] : sets) {
    source += "$set " + std::to_string(setId) + "\n";
    for (const auto &[msgId, body] : messages) source += qor::catalog::sourceLine(msgId, body) + "\n";
  }
  if (!qor::catalog::parseSource(source, again, error) || again != sets) std::abort();
  return 0;
}
