// What the builders share: turning iconv's answer into a table entry, and the kind dispatch.
#include <stdexcept>

#include "lqs/lqs_table_format.h"
#include "tools/mkcodeset/builders.h"

namespace mkcodeset {

// Turns iconv's answers into 16-bit table entries and picks the builder that assembles a whole
// table for a kind. The conversion has one failure value, LQS_TBL_UNDEFINED, for refused input,
// surrogates and characters from U+10000 up.
uint16_t ucs2EntryOf(char32_t ch) {
  if (ch >= kUcs2End || isSurrogate(ch)) {
    return LQS_TBL_UNDEFINED;
  }
  return static_cast<uint16_t>(ch);
}

uint16_t ucs2Entry(GlibcProbe &probe, const std::string &bytes) {
  ProbeResult result;
  // Several characters for one sequence, or none, come back as Invalid, so they also end as
  // undefined.
  char32_t ch = probe.toOneUcs(bytes, result);
  return result == ProbeResult::Ok ? ucs2EntryOf(ch) : LQS_TBL_UNDEFINED;
}

Bytes buildTable(GlibcProbe &probe, const std::string &name, Kind kind) {
  switch (kind) {
    case kSingleByte:
    case kEbcdicSingleByte:
      return buildSingleByte(probe, name, kind);
    case kDoubleByte:
    case kEbcdicDoubleByte:
      return buildDoubleByte(probe, name, kind);
    case kMultiByte:
      return buildMultiByte(probe, name);
    case kGb18030:
      return buildGb18030(probe, name);
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  throw std::runtime_error("no table builder for kind " + std::to_string(kind));
}

}  // namespace mkcodeset
