// The symbol tables of the four toolkit libraries: for each symbol, the name a missing one is
// reported by and the pointer it is bound into.
#pragma once

#include <stddef.h>

#include "agent/security/kpz_api.h"

namespace qor::security {

struct KpzSymbol {
  const char *symbol;
  const char *shownName;  // the crypto library names its pointer, the others the symbol
  void **slot;
};

struct KpzLibrary {
  const KpzSymbol *symbols;
  size_t count;
  const char *openFailureFormat;     // the file name and the system's error text
  const char *missingSymbolFormat;  // the shown name
};

extern const KpzLibrary kSslLibrarySymbols;
extern const KpzLibrary kKmLibrarySymbols;
extern const KpzLibrary kKjniLibrarySymbols;
extern const KpzLibrary kVrcLibrarySymbols;

}  // namespace qor::security
