// Little-endian assembly of a table file image.
#include "tools/mkcodeset/table_image.h"

#include <string.h>

#include <stdexcept>

#include "lqs/lqs_table_format.h"

namespace mkcodeset {

// Builds the file in one growing byte vector. The fixed part has its full size from the start and
// is patched in place, while blocks are appended behind it and addressed relative to the mapping
// area's start. A caller therefore places a block first and then stores the returned offset, often
// scaled by unitIndex, in the fixed part or another block.
void appendLe16(Bytes &block, uint16_t value) {
  block.push_back(static_cast<uint8_t>(value));
  block.push_back(static_cast<uint8_t>(value >> 8));
}

void appendLe32(Bytes &block, uint32_t value) {
  appendLe16(block, static_cast<uint16_t>(value));
  appendLe16(block, static_cast<uint16_t>(value >> 16));
}

TableImage::TableImage() : image_(LQS_TBL_MIN_SIZE, 0), mappingStart_(LQS_TBL_MIN_SIZE) {
  memcpy(&image_[LQS_TBL_MAGIC], LQS_TBL_MAGIC_TEXT, LQS_TBL_MAGIC_LEN);
  put32(LQS_TBL_MAP_OFFSET, static_cast<uint32_t>(mappingStart_));
}

void TableImage::setName(const std::string &name, size_t room) {
  // The extra byte keeps one zero of the cleared image behind the name as its terminator.
  if (name.size() + 1 > room) {
    throw std::runtime_error("table name too long: " + name);
  }
  memcpy(&image_[LQS_TBL_NAME], name.data(), name.size());
}

void TableImage::setKind(int16_t kind) { put16(LQS_TBL_KIND, static_cast<uint16_t>(kind)); }
void TableImage::setScheme(uint16_t scheme) { put16(LQS_TBL_SCHEME, scheme); }

void TableImage::setSubstitution(uint16_t ucs, uint8_t byte) {
  put16(LQS_TBL_SUBST_UCS, ucs);
  put8(LQS_TBL_SUBST_BYTE, byte);
}

void TableImage::setRowIndex(int highByte, uint16_t unitIndex) {
  put16(LQS_TBL_FROM_ROWS + 2 * highByte, unitIndex);
}

void TableImage::setToUcs(int byte, uint16_t value) { put16(LQS_TBL_TO_UCS + 2 * byte, value); }
void TableImage::setClass(int byte, uint8_t value) { put8(LQS_TBL_CLASSES + byte, value); }

// The 16- and 32-bit writers end up here, so at() makes a write past the image throw instead of
// growing it.
void TableImage::put8(size_t offset, uint8_t value) { image_.at(offset) = value; }

void TableImage::put16(size_t offset, uint16_t value) {
  put8(offset, static_cast<uint8_t>(value));
  put8(offset + 1, static_cast<uint8_t>(value >> 8));
}

void TableImage::put32(size_t offset, uint32_t value) {
  put16(offset, static_cast<uint16_t>(value));
  put16(offset + 2, static_cast<uint16_t>(value >> 16));
}

size_t TableImage::place(const Bytes &block, size_t align, bool dedupe) {
  if (dedupe) {
    // A match returns the first copy's offset as it is; align applies only to newly added blocks.
    // Blocks placed without dedupe are not remembered, so they are never shared.
    auto found = placed_.find(block);
    if (found != placed_.end()) {
      return found->second;
    }
  }
  while ((image_.size() - mappingStart_) % align != 0) {
    image_.push_back(0);
  }
  size_t offset = image_.size() - mappingStart_;
  image_.insert(image_.end(), block.begin(), block.end());
  if (dedupe) {
    placed_.emplace(block, offset);
  }
  return offset;
}

uint16_t TableImage::unitIndex(size_t offset) {
  // The largest index is 0xFFFE, an offset of 0x3FFF8 with 4-byte units.
  if (offset % LQS_TBL_UNIT != 0 || offset / LQS_TBL_UNIT >= LQS_TBL_UNDEFINED) {
    throw std::runtime_error("mapping area too large for 16-bit references");
  }
  return static_cast<uint16_t>(offset / LQS_TBL_UNIT);
}

}  // namespace mkcodeset
