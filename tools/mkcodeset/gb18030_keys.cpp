// GB18030 keys and forms, and the hexadecimal text of bytes.
#include "tools/mkcodeset/gb18030_keys.h"

#include <stdio.h>

#include "lqs/lqs_table_format.h"

namespace mkcodeset {
namespace {

// Maps GB18030 byte forms to consecutive numbers and back. Two-byte forms come first, from key 1,
// and four-byte forms follow from LQS_GB_FOUR_BYTE_FIRST. The two functions are inverses, so a
// change to one needs the same change in the other.
const uint32_t kTrailFirst = 0x40;
const uint32_t kTrails = 191;

}  // namespace

uint32_t gb18030Key(const std::string &bytes) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  if (bytes.size() == 2) {
    // Adding 1 keeps 0 free for "no key": 81 40 gives 1 and FE FE gives 125 * 191 + 190 + 1 =
    // 24066.
    return (b(0) - 0x81) * kTrails + (b(1) - kTrailFirst) + 1;
  }
  if (bytes.size() == 4) {
    return (((b(0) - 0x81) * 10 + (b(1) - 0x30)) * 126 + (b(2) - 0x81)) * 10 + (b(3) - 0x30) +
           LQS_GB_FOUR_BYTE_FIRST;
  }
  return 0;
}

std::string gb18030Form(uint32_t key) {
  std::string bytes;
  if (key <= LQS_GB_TWO_BYTE_LAST) {
    bytes.push_back(static_cast<char>((key - 1) / kTrails + 0x81));
    bytes.push_back(static_cast<char>((key - 1) % kTrails + kTrailFirst));
  } else {
    // Peels off mixed-radix digits: k = 39419 gives 3, 1, 35 and 9, hence 84 31 A4 39.
    uint32_t k = key - LQS_GB_FOUR_BYTE_FIRST;
    bytes.push_back(static_cast<char>(k / 12600 + 0x81));
    bytes.push_back(static_cast<char>(k / 1260 % 10 + 0x30));
    bytes.push_back(static_cast<char>(k / 10 % 126 + 0x81));
    bytes.push_back(static_cast<char>(k % 10 + 0x30));
  }
  return bytes;
}

std::string hexBytes(const std::string &bytes) {
  std::string text;
  char part[4];
  for (unsigned char c : bytes) {
    snprintf(part, sizeof part, "%02X ", c);
    text += part;
  }
  return text;
}

}  // namespace mkcodeset
