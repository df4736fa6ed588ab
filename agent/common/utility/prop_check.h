// Inner form of the property value check, shared by the in-place and the list forms.
#pragma once

#include <string>

namespace qor::props {
// validateProp's verdict for the value (NULL: valid); for a recognised yes/no value the
// canonical text goes to *canonical (left empty otherwise). Nothing is written to value.
int validateValue(const char *name, const char *value, std::string *canonical);
}  // namespace qor::props
