// Decimal text of the agent's signed 64-bit integer and of unsigned 64-bit values.
#pragma once

#include <stdint.h>

typedef int64_t zyl_int64;

// Bytes a buffer needs for the text of any 64-bit value, terminator included.
constexpr int kZylInt64TextSize = 21;

// The value of a decimal text (blanks around it, an optional sign, digits); 0 for anything else.
// Values beyond the range wrap.
zyl_int64 aToZylInt64(const char *text);

// Write the decimal text and its NUL into buffer (kZylInt64TextSize bytes); return the NUL's place.
char *zylInt64toA(char *buffer, zyl_int64 value);
char *zylUInt64toA(char *buffer, uint64_t value);

// zylInt64toA; always 1.
int zylInt64ToString(char *buffer, zyl_int64 value);

// Clears bit 63, so the value is non-negative as a signed number.
void normalizeUInt64(uint64_t *value);

// aToZylInt64 of the text into *value; 1 when that is not 0 or the text begins with '0', else -1
// with *value 0. So "0" is taken and an empty or malformed text refused.
int stringToZylInt64(const char *text, zyl_int64 *value);
