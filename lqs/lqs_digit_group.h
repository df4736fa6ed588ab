// Grouping of a run of decimal digits with a locale's thousands separator and group sizes.
#pragma once

#include <string>
#include <string_view>

namespace lqs {

// The digits with `sep` inserted between groups counted from the right. `grouping` holds the group
// sizes as struct lconv does: each byte one size, the last size repeating when the string ends
// (or at a 0 byte), and a size of CHAR_MAX (or a negative byte) ending all further separators.
// An empty separator, an empty grouping, or a first size of 0 or CHAR_MAX leaves the digits as they are.
std::string groupDigits(std::string_view digits, std::string_view sep, std::string_view grouping);

}  // namespace lqs
