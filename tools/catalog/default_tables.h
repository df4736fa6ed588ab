// The default-text table of a catalogue, as the program that owns it embeds it.
#pragma once

namespace qor::catalog {

struct DefaultTable {
  const char *name;          // catalogue name, also entry 0 of the table
  int set;                   // the set its messages belong to
  const char *const *texts;  // entry n: the default text of message n ("" or NULL: none)
  int size;                  // entries, entry 0 included
};

// The one table a catalogue-texts program is linked with (qor_add_catalog generates it).
extern const DefaultTable kDefaultTable;

}  // namespace qor::catalog
