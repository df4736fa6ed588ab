// Fuzz target: any bytes as a package archive; the member table is read and every member's
// stream is read to its end, in small and large steps.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scanner/installer/zip_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("oxa_zip_fuzz." + std::to_string(getpid())))
          .string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  oxa::ZipFile zip(path);
  char buffer[5000];
  long step = 1;
  for (const oxa::ZipEntry &entry : zip.entries()) {
    (void)zip.getEntry(entry.name);
    std::unique_ptr<oxa::InputStream> stream = zip.getEntryStream(&entry);
    if (stream == nullptr) continue;
    uint64_t total = 0;
    long n;
    while ((n = stream->read(buffer, step)) > 0) {
      total += static_cast<uint64_t>(n);
      if (total > entry.uncompressedSize) __builtin_trap();  // never more than declared
      step = step * 7 % static_cast<long>(sizeof buffer) + 1;
    }
    (void)stream->read();
    (void)stream->available();
  }
  unlink(path.c_str());
  return 0;
}
