// The default-text tables that the programs embed, by catalogue name.
#pragma once

namespace qor::catalog {

struct DefaultTable {
  const char *name;          // catalogue name, also entry 0 of the table
  int set;                   // the set its messages belong to
  const char *const *texts;  // entry n: the default text of message n ("" or NULL: none)
  int size;                  // entries, entry 0 included
};

// The table of that catalogue name, or NULL.
const DefaultTable *findDefaultTable(const char *name);

}  // namespace qor::catalog
