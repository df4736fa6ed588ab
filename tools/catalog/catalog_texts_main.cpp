// The driver of the catalogue-texts programs that qor_add_catalog makes, each linked with one
// default-text table: "write OUTPUT" writes the table's message source, so that the English
// catalogue is made from the very texts the code falls back on; "check CATALOG" checks that the
// compiled catalogue holds exactly those texts and is found the way programs find it (NLSPATH
// below the base directory, the "C" locale).
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lqs/lqs_catalog.h"
#include "lqs/lqs_codeset.h"
#include "tools/catalog/catalog_source.h"
#include "tools/catalog/catalog_writer.h"
#include "tools/catalog/default_tables.h"

namespace {

using qor::catalog::kDefaultTable;

int writeSource(const char *output) {
  std::string source = "$ Default texts of the table " + std::string(kDefaultTable.name) +
                       "\n$set " + std::to_string(kDefaultTable.set) + "\n";
  for (int n = 1; n < kDefaultTable.size; ++n) {
    const char *text = kDefaultTable.texts[n];
    if (text != nullptr && *text != '\0') source += qor::catalog::sourceLine(n, text) + "\n";
  }
  std::string error;
  if (!qor::catalog::writeFileAtomically(output, source, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  return 0;
}

// The number of messages whose text differs from the table's (-1: the catalogue cannot open).
int mismatches(lqs_catd cat) {
  if (cat == nullptr) return -1;
  int bad = 0;
  for (int n = 1; n < kDefaultTable.size; ++n) {
    const char *text = kDefaultTable.texts[n];
    const char *want = text != nullptr && *text != '\0' ? text : "<none>";
    if (std::strcmp(lqs_catgets(cat, kDefaultTable.set, n, "<none>", utf8_cs), want) != 0) {
      std::fprintf(stderr, "%s: message %d differs from the table\n", kDefaultTable.name, n);
      ++bad;
    }
  }
  return bad;
}

int check(const char *catalog) {
  lqs_init();
  lqs_catd cat = lqs_catopen(catalog, 0, nullptr);
  int bad = mismatches(cat);
  if (cat != nullptr) lqs_catclose_fully(cat);
  std::string dir(catalog);
  dir.resize(dir.rfind('/'));
  setenv("NLSPATH", (dir + "/../%L/%N.cat").c_str(), 1);
  setenv("LANG", "C", 1);
  lqs_catd byName = lqs_catopen(kDefaultTable.name, 0, nullptr);
  int badByName = mismatches(byName);
  if (byName != nullptr) lqs_catclose(byName);
  if (bad == 0 && badByName == 0) return 0;
  std::fprintf(stderr, "%s: %s\n", kDefaultTable.name,
               bad < 0 || badByName < 0 ? "catalogue not found" : "texts differ");
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return writeSource(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
  std::fprintf(stderr, "usage: %s write OUTPUT | check CATALOG\n", argv[0]);
  return 1;
}
