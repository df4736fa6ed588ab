// Multi-byte tables: characters of one to several bytes, with a lookup node per byte prefix.
#include <map>
#include <stdexcept>

#include "lqs/lqs_limits.h"
#include "lqs/lqs_table_format.h"
#include "tools/mkcodeset/builders.h"

namespace mkcodeset {
namespace {

// Longest character explored below a lead byte.
const size_t kMaxCharLength = 4;
const uint8_t kClassSingle = 1;

// Every complete character below one lead byte, by its bytes.
using Leaves = std::map<std::string, uint16_t>;

// Walks depth first through all byte strings that start with prefix: a complete character becomes
// a leaf, an incomplete one is extended by another byte, and other results end that branch.
void explore(GlibcProbe &probe, const std::string &prefix, Leaves &leaves) {
  for (int t = 0; t < 256; t++) {
    std::string bytes = prefix + static_cast<char>(t);
    ProbeResult result;
    char32_t ch = probe.toOneUcs(bytes, result);
    if (result == ProbeResult::Ok) {
      leaves[bytes] = ucs2EntryOf(ch);
    } else if (result == ProbeResult::Incomplete) {
      // Stops the recursion, and fails the build rather than leave longer characters out of the
      // table.
      if (bytes.size() >= kMaxCharLength) {
        throw std::runtime_error(probe.codeSet() + " has characters longer than " +
                                 std::to_string(kMaxCharLength) + " bytes");
      }
      explore(probe, bytes, leaves);
    }
  }
}

// Places the node of a prefix (and, first, the nodes below it); returns its unit index.
uint16_t placeNode(TableImage &image, const Leaves &leaves, const std::string &prefix,
                   size_t length) {
  std::map<int, uint16_t> entries;
  // The leaves must all be length bytes long, which buildToUcs checks beforehand, and prefix must
  // be shorter; that keeps the index prefix.size() in range.
  for (const auto &leaf : leaves) {
    if (leaf.first.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    int next = static_cast<uint8_t>(leaf.first[prefix.size()]);
    // Many leaves share their next byte; the first one makes the entry, so each child node is
    // built once.
    if (entries.count(next)) {
      continue;
    }
    // At the last byte the entry is the character itself, before that the unit index of the child
    // node.
    if (prefix.size() + 1 == length) {
      entries[next] = leaf.second;
    } else {
      entries[next] = placeNode(image, leaves, leaf.first.substr(0, prefix.size() + 1), length);
    }
  }
  // A node is a count, the first byte and one entry for each byte of that span. Trails 0xA1 and
  // 0xA3 give count 3, first 0xA1 and an undefined entry for 0xA2.
  Bytes node;
  int first = entries.empty() ? 0 : entries.begin()->first;
  int count = entries.empty() ? 0 : entries.rbegin()->first - first + 1;
  appendLe16(node, static_cast<uint16_t>(count));
  appendLe16(node, static_cast<uint16_t>(first));
  for (int b = first; b < first + count; b++) {
    auto found = entries.find(b);
    appendLe16(node, found == entries.end() ? LQS_TBL_UNDEFINED : found->second);
  }
  return TableImage::unitIndex(image.place(node, LQS_TBL_UNIT, true));
}

// The slot of a byte depends on its class: for a single byte it holds the character, for a lead
// byte the unit index of its node. Bytes below 0x80 map to themselves without a probe.
void buildToUcs(GlibcProbe &probe, TableImage &image) {
  for (int b = 0; b < 0x80; b++) {
    image.setClass(b, kClassSingle);
    image.setToUcs(b, static_cast<uint16_t>(b));
  }
  for (int b = 0x80; b < 256; b++) {
    std::string lead(1, static_cast<char>(b));
    ProbeResult result;
    char32_t ch = probe.toOneUcs(lead, result);
    // Undefined is the starting state, which also stays for a lead byte below which no complete
    // character is found.
    image.setClass(b, LQS_TBL_CLASS_UNDEFINED);
    image.setToUcs(b, LQS_TBL_UNDEFINED);
    if (result == ProbeResult::Ok) {
      image.setClass(b, kClassSingle);
      image.setToUcs(b, ucs2EntryOf(ch));
    } else if (result == ProbeResult::Incomplete) {
      Leaves leaves;
      explore(probe, lead, leaves);
      if (leaves.empty()) {
        continue;
      }
      // The class of a lead byte is the length of its characters, so one byte cannot lead
      // characters of different lengths.
      size_t length = leaves.begin()->first.size();
      for (const auto &leaf : leaves) {
        if (leaf.first.size() != length) {
          throw std::runtime_error(probe.codeSet() + ": characters of one lead byte differ in "
                                   "length");
        }
      }
      image.setClass(b, static_cast<uint8_t>(length));
      image.setToUcs(b, placeNode(image, leaves, lead, length));
    }
  }
}

// Prefix records, from the start of the mapping area: record 0 is the empty prefix.
class Prefixes {
 public:
  // Placing the empty prefix at once gives it number 0, provided nothing has been placed in the
  // image yet.
  explicit Prefixes(TableImage &image) : image_(image) { index(std::string()); }

  // Returns the number of a prefix and places its record on first use. The number is the offset
  // divided by the record size, so it is right only while the records lie at the start of the
  // mapping area with nothing else between them.
  uint16_t index(const std::string &prefix) {
    auto found = records_.find(prefix);
    if (found != records_.end()) {
      return found->second;
    }
    if (prefix.size() > LQS_TBL_PREFIX_MAX) {
      throw std::runtime_error("prefix longer than a prefix record holds");
    }
    Bytes record(LQS_TBL_PREFIX_SIZE, 0);
    std::copy(prefix.begin(), prefix.end(), record.begin());
    // The length is stored in the byte just after the room for the longest prefix.
    record[LQS_TBL_PREFIX_MAX] = static_cast<uint8_t>(prefix.size());
    size_t offset = image_.place(record, LQS_TBL_PREFIX_SIZE, false);
    uint16_t number = static_cast<uint16_t>(offset / LQS_TBL_PREFIX_SIZE);
    records_.emplace(prefix, number);
    return number;
  }

 private:
  // Held by reference, so the image must outlive this object.
  TableImage &image_;
  std::map<std::string, uint16_t> records_;
};

}  // namespace

// Places the prefix records first, then the 256 from-UCS rows, then the to-UCS nodes. Each
// character is probed once and its form kept, because all prefixes must be known before the first
// row is placed.
Bytes buildMultiByte(GlibcProbe &probe, const std::string &name) {
  TableImage image;
  image.setName(name, LQS_CS_NAME_SIZE);
  image.setKind(kMultiByte);
  image.setSubstitution(0x1A, 0x1A);

  // Gather the from-UCS side first: its prefix records must come first in the mapping area.
  std::vector<std::pair<uint16_t, uint16_t>> entries(kUcs2End, {LQS_TBL_UNDEFINED, LQS_TBL_UNDEFINED});
  std::map<std::string, bool> prefixes{{std::string(), true}};
  std::string bytes;
  std::vector<std::string> forms(kUcs2End);
  for (char32_t ch = 0; ch < kUcs2End; ch++) {
    // Only a form whose last two bytes make a value above 0xFF fits a row entry.
    if (isSurrogate(ch) || !probe.fromUcs(ch, bytes) ||
        (bytes.size() >= 2 && static_cast<uint8_t>(bytes[bytes.size() - 2]) == 0) ||
        bytes.size() > LQS_TBL_PREFIX_MAX + 2) {
      continue;
    }
    forms[ch] = bytes;
    // The last two bytes go into the row and the rest is the prefix: 8E A2 A1 A1 gives prefix 8E
    // A2 and value 0xA1A1.
    if (bytes.size() > 2) {
      prefixes[bytes.substr(0, bytes.size() - 2)] = true;
    }
  }
  Prefixes records(image);
  for (const auto &prefix : prefixes) {
    records.index(prefix.first);
  }
  for (char32_t ch = 0; ch < kUcs2End; ch++) {
    const std::string &form = forms[ch];
    if (form.size() == 1) {
      // Record 0 is the empty prefix. Two-byte forms use it too, but their value is above 0xFF,
      // which tells them from single bytes.
      entries[ch] = {0, static_cast<uint8_t>(form[0])};
    } else if (form.size() >= 2) {
      size_t n = form.size();
      // Only finds numbers here, as every longer prefix was placed in the loop above.
      entries[ch] = {records.index(form.substr(0, n - 2)),
                     static_cast<uint16_t>(static_cast<uint8_t>(form[n - 2]) << 8 |
                                           static_cast<uint8_t>(form[n - 1]))};
    }
  }
  for (int high = 0; high < 256; high++) {
    Bytes row;
    for (int low = 0; low < 256; low++) {
      // An entry is a pair, prefix number and then value, both undefined for a character without a
      // usable form.
      appendLe16(row, entries[high << 8 | low].first);
      appendLe16(row, entries[high << 8 | low].second);
    }
    image.setRowIndex(high, TableImage::unitIndex(image.place(row, LQS_TBL_UNIT, true)));
  }
  buildToUcs(probe, image);
  return image.bytes();
}

}  // namespace mkcodeset
