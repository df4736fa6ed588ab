// Reads every member of a package archive through the installer's reader (benchmark tool):
// prints the number of members and bytes; exit 1 when the archive or a member cannot be read.
#include <stdio.h>

#include <vector>

#include "scanner/installer/zip_file.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  oxa::ZipFile zip(argv[1]);
  if (zip.entries().empty()) return 1;
  std::vector<char> buffer(64 * 1024);
  unsigned long long total = 0;
  for (const oxa::ZipEntry &entry : zip.entries()) {
    if (!entry.name.empty() && entry.name.back() == '/') continue;
    std::unique_ptr<oxa::InputStream> stream = zip.getEntryStream(&entry);
    if (stream == nullptr) return 1;
    long n;
    while ((n = stream->read(buffer.data(), static_cast<long>(buffer.size()))) > 0) total += n;
    if (n < 0) return 1;
  }
  printf("%zu members, %llu bytes\n", zip.entries().size(), total);
  return 0;
}
