// mkcodeset: writes the code-set table and alias files, built from the C library's iconv data,
// into a directory, and a manifest of what it wrote.
//   mkcodeset <output directory> <manifest file>
// Manifest lines: "table <file> <iconv name> <kind>" and "alias <file> <target file>".
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "tools/mkcodeset/codesets.h"

namespace {

// Writes a whole file through a temporary name, so a reader never sees half a table.
void writeFile(const std::string &path, const void *data, size_t size) {
  std::string temporary = path + ".tmp";
  FILE *file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    throw std::runtime_error("cannot create " + temporary + ": " + strerror(errno));
  }
  bool written = fwrite(data, 1, size, file) == size;
  if (fclose(file) != 0 || !written) {
    throw std::runtime_error("cannot write " + temporary + ": " + strerror(errno));
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot rename " + temporary + " to " + path + ": " + strerror(errno));
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <output directory> <manifest file>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  try {
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot create directory " + dir + ": " + strerror(errno));
    }
    std::string manifest;
    for (const mkcodeset::CodeSetDef &def : mkcodeset::codeSets()) {
      mkcodeset::GlibcProbe probe(def.iconv);
      mkcodeset::Bytes table = mkcodeset::buildTable(probe, def.file, def.kind);
      writeFile(dir + "/" + def.file, table.data(), table.size());
      manifest += std::string("table ") + def.file + " " + def.iconv + " " +
                  std::to_string(def.kind) + "\n";
    }
    for (const mkcodeset::AliasDef &alias : mkcodeset::aliases()) {
      std::string text = std::string(alias.target) + "\n";
      writeFile(dir + "/" + alias.name, text.data(), text.size());
      manifest += std::string("alias ") + alias.name + " " + alias.target + "\n";
    }
    writeFile(argv[2], manifest.data(), manifest.size());
  } catch (const std::exception &e) {
    fprintf(stderr, "mkcodeset: %s\n", e.what());
    return 1;
  }
  return 0;
}
