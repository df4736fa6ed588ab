// catalog_texts: writes the message source of a default-text table that the programs embed, so
// that the English catalogue is made from the very texts the code falls back on.
//   catalog_texts qoragt|vxrmsg|vffdcmsg OUTPUT
#include <cstdio>
#include <string>

#include "tools/catalog/catalog_source.h"
#include "tools/catalog/catalog_writer.h"
#include "tools/catalog/default_tables.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TABLE OUTPUT\n", argv[0]);
    return 1;
  }
  const qor::catalog::DefaultTable *table = qor::catalog::findDefaultTable(argv[1]);
  if (table == nullptr) {
    std::fprintf(stderr, "%s: unknown table %s\n", argv[0], argv[1]);
    return 1;
  }
  std::string source = "$ Default texts of the table " + std::string(table->name) + "\n$set " +
                       std::to_string(table->set) + "\n";
  for (int n = 1; n < table->size; ++n) {
    const char *text = table->texts[n];
    if (text != nullptr && *text != '\0') source += qor::catalog::sourceLine(n, text) + "\n";
  }
  std::string error;
  if (!qor::catalog::writeFileAtomically(argv[2], source, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 2;
  }
  return 0;
}
