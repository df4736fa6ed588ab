// Writing the catalogue file format that lqs reads: header, chained set records, and per set its
// message index and NUL-terminated UTF-8 texts, all integers big-endian.
#pragma once

#include <string>

#include "tools/catalog/catalog_source.h"

namespace qor::catalog {

// The file image of the sets; false with a reason when it would not fit the format's 32-bit
// offsets or the sets are empty.
bool catalogImage(const Sets &sets, std::string &image, std::string &error);

// Writes bytes to path through a temporary file beside it and a rename, so that a reader never
// sees half a file; false with "operation path: reason" in error.
bool writeFileAtomically(const std::string &path, const std::string &bytes, std::string &error);

}  // namespace qor::catalog
