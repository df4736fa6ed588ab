// A minimal reader of table files for the generator's own test: the lookups of each family,
// with every reference checked against the image size.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace mkcodeset {
namespace test {

// Thrown for a reference outside the image.
struct BadReference : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TableReader {
 public:
  explicit TableReader(std::vector<uint8_t> image);

  int kind() const;  // 8 when the scheme word says EBCDIC single-byte
  std::string name() const;
  uint16_t substitutionUcs() const;
  uint8_t substitutionByte() const;

  // To UCS-2: the value of a whole character's bytes (0xFFFF undefined) for kinds 1, 2, 3, 8
  // and 10; for kind 4 a single byte outside a run or the two bytes of a double-byte character.
  uint16_t toUcs(const std::string &bytes) const;
  // The number of bytes of the character a byte begins (kinds 2 and 3), 0 when undefined.
  int charLength(uint8_t lead) const;
  // From UCS-2: the bytes the row (or the GB18030 records) give; empty when unmappable. Kind 4
  // double-byte characters come without shift bytes.
  std::string fromUcs(uint16_t ch) const;

 private:
  uint8_t u8(size_t offset) const;
  uint16_t u16(size_t offset) const;
  uint32_t u32(size_t offset) const;
  size_t mapping() const;
  uint16_t node(uint16_t index, uint8_t byte) const;  // double-byte node entry
  uint16_t gbLookup(bool fromUcs, uint32_t key) const;

  std::vector<uint8_t> image_;
};

}  // namespace test
}  // namespace mkcodeset
