// Fuzz target of the logging properties reader: whatever it reads, written back with escapes and
// read again, gives the same entries in the same order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexra/src/vxr_props.h"

namespace {

// One entry in the syntax the reader takes back unchanged.
std::string writeEntry(const char *key, const char *value) {
  std::string out;
  for (const char *p = key; *p != '\0'; ++p) {
    char c = *p;
    // The first byte of a line is taken as it is, a backslash or separator included.
    bool special =
        c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '=' || c == ':' || c == '\\';
    if (special && p != key) out += '\\';
    out += c;
  }
  out += '=';
  for (const char *p = value; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n' || c == '\r') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
      continue;
    }
    // Leading blanks would be skipped, and a backslash starts an escape.
    if (c == '\\' || (p == value && (c == ' ' || c == '\t' || c == '\v' || c == '\f'))) out += '\\';
    out += static_cast<char>(c);
  }
  out += '\n';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Texts end at a NUL byte, so a key cut there has no written form of its own.
  if (size > 1 << 16 || std::memchr(data, 0, size) != nullptr) return 0;
  CxPropList first{};
  if (vxrDoReadPropsText(reinterpret_cast<const char *>(data), static_cast<std::int32_t>(size),
                         &first) == 1) {
    std::string written;
    for (std::int32_t i = 0; i < first.used; ++i)
      written += writeEntry(first.entries[i].key, first.entries[i].value);
    CxPropList second{};
    int again = vxrDoReadPropsText(written.data(), static_cast<std::int32_t>(written.size()), &second);
    if (again != 1 || second.used != first.used) std::abort();
    for (std::int32_t i = 0; i < first.used; ++i) {
      if (std::string(first.entries[i].key) != second.entries[i].key ||
          std::string(first.entries[i].value) != second.entries[i].value)
        std::abort();
    }
    CxPropListDiscard(&second);
  }
  CxPropListDiscard(&first);
  return 0;
}
