// The code sets delivered as table files and the alias files that name them.
#pragma once

#include <vector>

#include "tools/mkcodeset/builders.h"

namespace mkcodeset {

struct CodeSetDef {
  const char *file;   // file and table name: the code set's name as the library normalises it
  const char *iconv;  // the C library's name of the code set
  Kind kind;
};

struct AliasDef {
  const char *name;    // alias file name (a normalised name)
  const char *target;  // file it names
};

const std::vector<CodeSetDef> &codeSets();
const std::vector<AliasDef> &aliases();

}  // namespace mkcodeset
