// Finding a table file: the directory search path, reading a file whole and following alias
// files that name another file of the same directory.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_codeset_internal.h"
#include "lqs/lqs_table_format.h"

namespace lqs::detail {
namespace {

// A whole regular file of at most LQS_TABLE_FILE_CAP bytes, malloc'd; NULL otherwise.
unsigned char *read_whole(const char *path, int32_t *size) {
  // O_NONBLOCK: a FIFO or device under a code-set name must not block the open.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  unsigned char *buf = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= LQS_TABLE_FILE_CAP) {
    const size_t n = static_cast<size_t>(st.st_size);
    buf = static_cast<unsigned char *>(malloc(n > 0 ? n : 1));
    size_t got = 0;
    while (buf != nullptr && got < n) {
      const ssize_t r = read(fd, buf + got, n - got);
      if (r > 0) {
        got += static_cast<size_t>(r);
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else {
        free(buf);
        buf = nullptr;
      }
    }
    *size = static_cast<int32_t>(n);
  }
  close(fd);
  return buf;
}

bool is_table_image(const unsigned char *buf, int32_t size) {
  return size >= LQS_TBL_MIN_SIZE &&
         memcmp(buf + LQS_TBL_MAGIC, LQS_TBL_MAGIC_TEXT, LQS_TBL_MAGIC_LEN) == 0;
}

// Control characters and white space (of the C locale) are ignored in alias text.
bool is_alias_filler(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// Follows at most LQS_ALIAS_CHAIN_MAX files in one directory, starting at dir + name.
unsigned char *load_table(const std::string &dir, const char *name, int32_t *size) {
  if (dir.size() + strlen(name) + 2 > LQS_DIR_LIMIT) return nullptr;
  std::string path = dir + name;
  for (int step = 0; step < LQS_ALIAS_CHAIN_MAX; ++step) {
    int32_t n = 0;
    unsigned char *buf = read_whole(path.c_str(), &n);
    if (buf == nullptr) return nullptr;
    if (is_table_image(buf, n)) {
      *size = n;
      return buf;
    }
    // An alias file: its UTF-8 text, in the default code set, names the next file.
    char text[LQS_ALIAS_TEXT_SIZE];
    const int len = lqs_from_utf8(nullptr, reinterpret_cast<const char *>(buf), n, text,
                                  sizeof text);
    free(buf);
    std::string next;
    for (int i = 0; i < len && dir.size() + next.size() < LQS_PATH_MAX; ++i)
      if (!is_alias_filler(static_cast<unsigned char>(text[i]))) next += text[i];
    // The text comes from a file: it names a file of this directory, never a path.
    if (next.empty() || !name_is_plain(next.c_str())) return nullptr;
    path = dir + next;
  }
  return nullptr;
}

// Directories of the search, each tried while its length plus the suffix (with its NUL) stays
// below LQS_DIR_LIMIT.
const char kLqsDirSub[] = "/codeset/";
const char kLqsDirSelf[] = "/";
const char kBinDirSub[] = "/../generic/codeset/";

}  // namespace

unsigned char *find_table(const char *name, int32_t *size) {
  const std::string lqs_dir = lqs_get_dir();
  const char *env_bin = getenv("BINDIR");
  const std::string bin = env_bin ? env_bin : "";
  std::string dirs[4];
  int count = 0;
  if (!lqs_dir.empty() && lqs_dir.size() + sizeof kLqsDirSub < LQS_DIR_LIMIT)
    dirs[count++] = lqs_dir + kLqsDirSub;
  if (!lqs_dir.empty() && lqs_dir.size() + sizeof kLqsDirSelf < LQS_DIR_LIMIT)
    dirs[count++] = lqs_dir + kLqsDirSelf;
  if (!bin.empty() && bin.size() + sizeof kBinDirSub < LQS_DIR_LIMIT) dirs[count++] = bin + kBinDirSub;
  dirs[count++] = "";
  for (int i = 0; i < count; ++i)
    if (unsigned char *image = load_table(dirs[i], name, size)) return image;
  return nullptr;
}

}  // namespace lqs::detail
