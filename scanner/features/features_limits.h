// Fixed sizes of the configurator's class library, each with the reason for its value.
#pragma once

#include <stdint.h>

namespace Features {

// String capacities are whole multiples of this many characters, so that a text built up a
// character at a time reallocates only once every 16 characters.
constexpr int32_t kStringCapacityStep = 16;

// The narrow copy of a string reserves this many bytes per character (and one for the
// terminator), room for a character set with two-byte characters.
constexpr int32_t kNarrowBytesPerChar = 2;

// Number texts are built in a work area of this many characters: the 64 binary digits of the
// largest unsigned long, with the terminator taking the last slot.
constexpr int kNumberTextSize = 64 + 1;

// Narrow characters are carried through wide text byte for byte: a wide character above this
// value has no narrow byte.
constexpr wchar_t kLargestNarrowByte = 0xFF;

// Array results.
constexpr int kArrayOk = 0;
constexpr int kArrayNoMemory = -100;
constexpr int kArrayBadIndex = -101;

}  // namespace Features
