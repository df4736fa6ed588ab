// The key arithmetic of GB18030's two- and four-byte forms below the supplementary range.
#pragma once

#include <stdint.h>

#include <string>

namespace mkcodeset {

// Keys of the four-byte forms that stand for UCS-2 values end here (U+FFFF is 84 31 A4 39).
const uint32_t kGbLastBmpKey = 63486;

// The key of a two-byte form (second byte 0x40-0xFE) or a four-byte form; 0 for anything else.
uint32_t gb18030Key(const std::string &bytes);
// The form of a key from 1 to kGbLastBmpKey.
std::string gb18030Form(uint32_t key);

// Bytes as hexadecimal text, for messages.
std::string hexBytes(const std::string &bytes);

}  // namespace mkcodeset
