// Grouping of a run of decimal digits with a locale's thousands separator and group sizes.
#include "lqs/lqs_digit_group.h"

#include <climits>

namespace lqs {
namespace {

// A group size byte that ends grouping: CHAR_MAX, or any value a signed char shows as negative.
bool endsGrouping(unsigned char size) { return size >= static_cast<unsigned char>(SCHAR_MAX); }

}  // namespace

std::string groupDigits(std::string_view digits, std::string_view sep, std::string_view grouping) {
  if (sep.empty() || grouping.empty()) return std::string(digits);
  auto first = static_cast<unsigned char>(grouping[0]);
  if (first == 0 || endsGrouping(first)) return std::string(digits);

  // Build right to left, then reverse: the separator is reversed too so that it reads right.
  std::string rsep(sep.rbegin(), sep.rend());
  std::string out;
  out.reserve(digits.size() + digits.size() / 2 * sep.size() + sep.size());
  size_t entry = 0;
  unsigned size = first;
  unsigned inGroup = 0;
  bool grouping_on = true;
  for (size_t i = digits.size(); i-- > 0;) {
    if (grouping_on && inGroup == size) {
      out += rsep;
      inGroup = 0;
      // Move to the next size; a 0 byte (or the string's end) keeps the current one.
      if (entry + 1 < grouping.size() && grouping[entry + 1] != 0) {
        ++entry;
        auto next = static_cast<unsigned char>(grouping[entry]);
        if (endsGrouping(next)) grouping_on = false;
        else size = next;
      }
    }
    out += digits[i];
    ++inGroup;
  }
  return std::string(out.rbegin(), out.rend());
}

}  // namespace lqs
