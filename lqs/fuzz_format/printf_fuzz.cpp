// Fuzz target of the printf engine: the input is a format; every argument it asks for is given a
// value of its kind (numbers from the input, fixed strings, scratch space for %n), and the result
// goes into a bounded buffer and a stream.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "lqs/lqs_fmt_internal.h"
#include "lqs/lqs_printf.h"

namespace {

const long double kFloats[] = {0.0L, -0.0L, 0.125L, 9.999L, 1e-5L, -123456.789L, 1e300L, 1e-4940L,
                               std::numeric_limits<long double>::max(), INFINITY, -INFINITY, NAN};
const lqs_ucs2_t kWide[] = {'w', 0xe9, 0x20ac, 0xd800, 0xdc00, 0xffff, 0};
const lqs_ucs2_t kWideClean[] = {'w', 0xe9, 0x20ac, 0};

// What a value of the kind is: 0 a number, 1 a float, 2 a pointer.
int classOf(int32_t kind) {
  switch (kind) {
    case lqs::fmt::kDouble:
    case lqs::fmt::kLongDouble:
      return 1;
    case lqs::fmt::kString:
    case lqs::fmt::kWideString:
    case lqs::fmt::kPointer:
    case lqs::fmt::kCountInt:
    case lqs::fmt::kCountShort:
    case lqs::fmt::kCountLong:
    case lqs::fmt::kCountLongLong:
      return 2;
    default:
      return 0;
  }
}

// A format that uses one argument as two different things is undefined for the caller too.
bool consistent(const lqs::fmt::ItemList &items, const lqs::fmt::SlotList &slots) {
  for (size_t i = 0; i < items.size(); ++i) {
    const lqs::fmt::Item &it = items[i];
    if ((it.itemFlags & lqs::fmt::kWidthArg) && classOf(slots[static_cast<size_t>(it.widthArg)].kind) != 0) return false;
    if ((it.itemFlags & lqs::fmt::kPrecArg) && classOf(slots[static_cast<size_t>(it.precArg)].kind) != 0) return false;
    if ((it.itemFlags & lqs::fmt::kTakesArg) &&
        classOf(slots[static_cast<size_t>(it.argIndex)].kind) != classOf(it.kind))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *devNull = fopen("/dev/null", "w");
  std::string format(reinterpret_cast<const char *>(data), size);
  format = format.c_str();  // up to the first NUL
  lqs::fmt::ItemList items;
  lqs::fmt::SlotList slots;
  if (lqs::fmt::process_fmt(format.c_str(), items, slots) < 0 || !consistent(items, slots)) return 0;
  lqs_ucs2_t text[8] = {};
  std::memcpy(text, (size & 1) ? kWide : kWideClean, (size & 1) ? sizeof kWide : sizeof kWideClean);
  uint64_t seed = size;
  for (size_t i = 0; i < slots.size(); ++i) {
    lqs::fmt::Slot &s = slots[i];
    seed = seed * 6364136223846793005ULL + (i < size ? data[i] : 1442695040888963407ULL);
    if (s.kind == lqs::fmt::kUnused) return 0;  // the real call fails here
    switch (classOf(s.kind)) {
      case 1:
        s.v.f = kFloats[seed % (sizeof kFloats / sizeof kFloats[0])];
        break;
      case 2:
        // One writable text that reads as a narrow and as a wide string and takes any %n store,
        // whichever conversion names the argument.
        s.v.p = (seed & 15) == 0 ? nullptr : text;
        break;
      default:
        // Widths and precisions from arguments stay small enough to be quick.
        s.v.i = static_cast<int64_t>(seed >> 40) - (1 << 23);
        break;
    }
  }
  char buffer[512];
  lqs::fmt::Writer toBuffer(buffer, sizeof buffer - 1);
  lqs::fmt::print_all(utf8_cs, items, slots, toBuffer);
  if (devNull != nullptr && toBuffer.count() < (1u << 20)) {
    lqs::fmt::Writer toStream(devNull);
    lqs::fmt::print_all(nullptr, items, slots, toStream);
    toStream.flush_buffer();
  }
  return 0;
}
