// A code-set table file being assembled: the fixed part and the mapping area behind it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace mkcodeset {

using Bytes = std::vector<uint8_t>;

// Appends a little-endian value to a block.
void appendLe16(Bytes &block, uint16_t value);
void appendLe32(Bytes &block, uint32_t value);

class TableImage {
 public:
  // A fixed part of zeros with the magic; the mapping area starts right behind it.
  TableImage();

  void setName(const std::string &name, size_t room);
  void setKind(int16_t kind);
  void setScheme(uint16_t scheme);
  void setSubstitution(uint16_t ucs, uint8_t byte);
  void setRowIndex(int highByte, uint16_t unitIndex);
  void setToUcs(int byte, uint16_t value);
  void setClass(int byte, uint8_t value);
  void put8(size_t offset, uint8_t value);
  void put16(size_t offset, uint16_t value);
  void put32(size_t offset, uint32_t value);

  // Places a block in the mapping area, aligned to `align` bytes, and returns its offset from the
  // mapping area's start. With dedupe, an identical block placed before is reused.
  size_t place(const Bytes &block, size_t align, bool dedupe);
  // Offset from the mapping area in 4-byte units, as rows and nodes are referenced; throws when
  // it does not fit 16 bits (0xFFFF is reserved for "undefined").
  static uint16_t unitIndex(size_t offset);

  size_t mappingStart() const { return mappingStart_; }
  const Bytes &bytes() const { return image_; }

 private:
  Bytes image_;
  size_t mappingStart_;
  std::map<Bytes, size_t> placed_;
};

}  // namespace mkcodeset
