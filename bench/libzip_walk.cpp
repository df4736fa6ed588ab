// Reads every member of a zip archive through libzip (the benchmark's peer): prints the number
// of members and bytes; exit 1 when the archive or a member cannot be read.
#include <stdio.h>
#include <zip.h>

#include <vector>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  int error = 0;
  zip_t *archive = zip_open(argv[1], ZIP_RDONLY, &error);
  if (archive == nullptr) return 1;
  std::vector<char> buffer(64 * 1024);
  unsigned long long total = 0;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_file_t *member = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (member == nullptr) return 1;
    zip_int64_t n;
    while ((n = zip_fread(member, buffer.data(), buffer.size())) > 0) total += n;
    zip_fclose(member);
    if (n < 0) return 1;
  }
  zip_close(archive);
  printf("%lld members, %llu bytes\n", static_cast<long long>(count), total);
  return 0;
}
