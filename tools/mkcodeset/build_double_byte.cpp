// Double-byte tables: ASCII-based (lead bytes by class) and EBCDIC with shift-out / shift-in.

#include "lqs/lqs_limits.h"
#include "lqs/lqs_table_format.h"
#include "tools/mkcodeset/builders.h"

namespace mkcodeset {
namespace {

// Builds a double-byte table by asking the probe about every byte, byte pair and UCS-2 value.
// buildToUcs fills the byte classes and the nodes that lead from bytes to characters, and rowEntry
// gives the codes for the 256 rows of the opposite direction. For the EBCDIC kind a pair is probed
// between shift-out and shift-in, and those two bytes are stripped again from the answers. Both
// directions go into the same TableImage.
const uint8_t kClassSingle = 1;
const uint8_t kClassLead = 2;
const uint8_t kClassUndefined = 0;
// Inside a double-byte run every byte from 0x40 to 0xFE starts a two-byte character.
const int kEbcdicLeadFirst = 0x40;
const int kEbcdicLeadLast = 0xFE;

using Node = std::vector<uint16_t>;

Bytes nodeBytes(const Node &node) {
  Bytes block;
  for (uint16_t entry : node) {
    appendLe16(block, entry);
  }
  return block;
}

bool anyDefined(const Node &node) {
  for (uint16_t entry : node) {
    if (entry != LQS_TBL_UNDEFINED) {
      return true;
    }
  }
  return false;
}

// Bytes are pushed one by one, so a zero trail byte stays in the string.
std::string chars(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) {
    text.push_back(static_cast<char>(b));
  }
  return text;
}

// The to-UCS side: node 0 for single bytes and one node per lead byte.
void buildToUcs(GlibcProbe &probe, TableImage &image, Kind kind) {
  const Node undefined(256, LQS_TBL_UNDEFINED);
  const uint16_t emptyNode = TableImage::unitIndex(image.place(nodeBytes(undefined), 4, true));
  Node singles(256, LQS_TBL_UNDEFINED);
  for (int b = 0; b < 256; b++) {
    // Every byte starts at the all-undefined node, so a lead byte without a valid trail still has
    // a node to look in.
    image.setToUcs(b, emptyNode);
    image.setClass(b, kClassSingle);
  }
  for (int b = 0; b < 256; b++) {
    Node trails(256, LQS_TBL_UNDEFINED);
    if (kind == kEbcdicDoubleByte) {
      // The shift bytes switch between runs and stand for no character, so their single entries
      // stay undefined.
      if (b != kShiftOut && b != kShiftIn) {
        singles[b] = ucs2Entry(probe, chars({b}));
      }
      // An EBCDIC byte can have both a single entry and a trail node, as its meaning depends on
      // the run it is in.
      if (b >= kEbcdicLeadFirst && b <= kEbcdicLeadLast) {
        for (int t = 0; t < 256; t++) {
          trails[t] = ucs2Entry(probe, chars({kShiftOut, b, t, kShiftIn}));
        }
      }
    } else if (b < 0x80) {
      singles[b] = static_cast<uint16_t>(b);
    } else {
      ProbeResult result;
      char32_t ch = probe.toOneUcs(chars({b}), result);
      if (result == ProbeResult::Ok) {
        singles[b] = ucs2EntryOf(ch);
      } else if (result == ProbeResult::Incomplete) {
        image.setClass(b, kClassLead);
        for (int t = 0; t < 256; t++) {
          trails[t] = ucs2Entry(probe, chars({b, t}));
        }
      } else {
        image.setClass(b, kClassUndefined);
      }
    }
    // A node is placed only if some trail is defined; otherwise the byte keeps the shared empty
    // node.
    if (anyDefined(trails)) {
      image.setToUcs(b, TableImage::unitIndex(image.place(nodeBytes(trails), 4, true)));
      image.setClass(b, kClassLead);
    }
  }
  // Done last, when singles is complete. Slot 0 is free for it, since byte 0 is never probed as a
  // lead byte in either kind.
  image.setToUcs(0, TableImage::unitIndex(image.place(nodeBytes(singles), 4, true)));
}

// The code a row holds for a character: a single byte, or lead << 8 | trail.
uint16_t rowEntry(GlibcProbe &probe, char32_t ch, Kind kind) {
  std::string bytes;
  if (isSurrogate(ch) || !probe.fromUcs(ch, bytes)) {
    return LQS_TBL_UNDEFINED;
  }
  // Shift-out, 0x42, 0x60, shift-in becomes the pair 0x42 0x60 and is stored as 0x4260.
  if (kind == kEbcdicDoubleByte && bytes.size() == 4 && bytes[0] == kShiftOut &&
      bytes[3] == kShiftIn) {
    bytes = bytes.substr(1, 2);
  }
  if (bytes.size() == 1 && !(kind == kEbcdicDoubleByte && (bytes[0] == kShiftOut ||
                                                          bytes[0] == kShiftIn))) {
    return static_cast<uint8_t>(bytes[0]);
  }
  // A zero lead byte is refused because 0x00 0x41 would give 0x0041, the same entry as the single
  // byte 0x41.
  if (bytes.size() == 2 && static_cast<uint8_t>(bytes[0]) != 0) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 |
                                 static_cast<uint8_t>(bytes[1]));
  }
  // A decomposition into several characters has no place in the row.
  return LQS_TBL_UNDEFINED;
}

}  // namespace

Bytes buildDoubleByte(GlibcProbe &probe, const std::string &name, Kind kind) {
  TableImage image;
  image.setName(name, LQS_CS_NAME_SIZE);
  image.setKind(kind);
  image.setSubstitution(0x1A, kind == kEbcdicDoubleByte ? 0x3F : 0x1A);
  buildToUcs(probe, image, kind);
  for (int high = 0; high < 256; high++) {
    Node row(256);
    for (int low = 0; low < 256; low++) {
      // U+20AC, for example, is entry 0xAC of row 0x20.
      row[low] = rowEntry(probe, static_cast<char32_t>(high << 8 | low), kind);
    }
    image.setRowIndex(high, TableImage::unitIndex(image.place(nodeBytes(row), 4, true)));
  }
  return image.bytes();
}

}  // namespace mkcodeset
