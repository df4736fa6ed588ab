// Built-in EBCDIC data shared by the single-byte and the stateful double-byte EBCDIC converters.
#pragma once

#include <stdint.h>

namespace lqs::ebcdic {

extern const uint16_t def_eb_to_ucs[256];   // byte -> UCS-2, used for the invariant bytes
extern const uint8_t def_ucs_to_eb[256];    // U+0000-U+00FF -> byte, used for invariant values
extern const uint8_t invar_eb_to_ucs[256];  // 1 for an invariant byte
extern const uint8_t invar_ucs_to_eb[256];  // 1 for an invariant value below U+0100

}  // namespace lqs::ebcdic
