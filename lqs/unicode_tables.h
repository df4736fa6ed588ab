// Layout of the built-in Unicode 3.0 character-class and case tables (data in unicode_tables.cpp).
#pragma once

#include <cstdint>

namespace lqs::uni {

// One class record; only the class word is read, the rest keeps the record 8 bytes wide.
struct UniCharTypeRecord {
  std::uint16_t classWord;
  std::uint8_t reserved[6];
};

// Case differences of the characters first..last; ended by a record with first 0.
struct UniCaseRange {
  std::uint16_t first;
  std::uint16_t last;
  const signed char *differences;
};

// A case partner farther away than a signed byte reaches; its difference slot holds kWideMark.
struct UniCaseWide {
  std::uint16_t ch;
  std::uint16_t mapped;
};

constexpr signed char kWideMark = -128;

extern const unsigned char UniCharTypeBase[512];
extern const short UniCharTypeIndex[256];
extern const unsigned char UniCharTypeData[];
extern const unsigned UniCharTypeDataSize;
extern const UniCharTypeRecord UniCharTypeTableB[];
extern const unsigned UniCharTypeTableBCount;
extern const UniCharTypeRecord UniCharTypeTable[];
extern const unsigned UniCharTypeTableCount;

extern const signed char UniUpperTable[512];
extern const signed char UniLowerTable[512];
extern const UniCaseRange UniUpperRange[];
extern const UniCaseRange UniLowerRange[];
extern const UniCaseWide UniUpperWide[];
extern const UniCaseWide UniLowerWide[];

}  // namespace lqs::uni
