// mkcatalog: compiles a UTF-8 message source into a catalogue file.
//   mkcatalog SOURCE OUTPUT
// Exit status: 0 written, 1 bad usage or source, 2 a file could not be read or written.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/catalog/catalog_source.h"
#include "tools/catalog/catalog_writer.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argv[0]);
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: open %s: cannot read\n", argv[0], argv[1]);
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    std::fprintf(stderr, "%s: read %s: failed\n", argv[0], argv[1]);
    return 2;
  }
  qor::catalog::Sets sets;
  std::string error, image;
  if (!qor::catalog::parseSource(text.str(), sets, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  if (!qor::catalog::catalogImage(sets, image, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  if (!qor::catalog::writeFileAtomically(argv[2], image, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 2;
  }
  return 0;
}
