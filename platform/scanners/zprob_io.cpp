// Files, compression, escaping and the call log of the scanner-program stand-in.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include "platform/scanners/zprob.h"

extern char **environ;

namespace zprob {

bool readFile(const std::string &path, std::string *out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  // Reads to the end of the file instead of asking for its size, because files under /proc report
  // a size of 0.
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

bool writeFile(const std::string &path, const std::string &data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  return close(fd) == 0;
}

std::string gzip(const std::string &data) {
  z_stream z{};
  // 15 + 16: a gzip wrapper with zlib's default header (no name, time 0), so that equal content
  // gives equal bytes.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  // deflateBound covers the worst case, so one deflate call with Z_FINISH can take the whole
  // input.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : "";
}

std::string dirName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string escape(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      static const char kHex[] = "0123456789ABCDEF";
      // Byte 0xC3 gives the digits at 12 and 3, so \xC3; text outside ASCII is escaped byte by
      // byte.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string xmlText(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += (c < 0x20 && c != '\t') ? '?' : static_cast<char>(c);
    }
  }
  return out;
}

void mkdirs(const std::string &path) {
  // Makes each parent in turn: /a/b gives /a, then /a/b. Starting at 1 skips the leading slash,
  // and mkdir's failure on an existing directory is ignored.
  for (size_t at = 1; at <= path.size(); ++at)
    if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
}

void logRecord(const Home &home, const std::string &record) {
  mkdirs(home.standin);
  int fd =
      open((home.standin + "/calls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  flock(fd, LOCK_EX);
  ssize_t ignored = write(fd, record.data(), record.size());
  (void)ignored;
  // Closing the descriptor also drops the lock.
  close(fd);
}

namespace {

// The descriptors open when the program began, with what each one refers to. Listed before
// anything else is opened, so the only extra one is the listing's own.
std::string descriptorLines() {
  std::vector<int> fds;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return "fd ? " + escape("cannot list /proc/self/fd") + "\n";
  int own = dirfd(dir);
  while (dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    int fd = atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  std::string out;
  for (int fd : fds) {
    char target[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminator, so the length it returns bounds the string.
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    std::string what = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
    out += "fd " + std::to_string(fd) + " " + escape(what) + "\n";
  }
  return out;
}

}  // namespace

std::string callRecord(const std::string &program, int argc, char **argv) {
  std::string record = descriptorLines();
  std::string head = "call " + std::to_string(getpid()) + " " + program + "\n";
  for (int i = 0; i < argc; ++i) head += "arg " + escape(argv[i]) + "\n";
  char cwd[PATH_MAX];
  head += "cwd " + escape(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "\n";
  for (char **e = environ; e != nullptr && *e != nullptr; ++e) head += "env " + escape(*e) + "\n";
  // escape keeps each entry on one line and the other lines start with a keyword, so a lone dot
  // marks the end of the record.
  return head + record + ".\n";
}

bool waitWhileParent(long millis, pid_t parent) {
  for (long waited = 0; waited < millis; waited += kParentPollMs) {
    // An orphan gets a new parent, so a changed getppid means the caller has gone.
    if (getppid() != parent) return false;
    // The last step is cut short: 50 ms are slept as 20, 20 and 10.
    long step = std::min<long>(kParentPollMs, millis - waited);
    usleep(static_cast<useconds_t>(step * 1000));
  }
  return getppid() == parent;
}

}  // namespace zprob
