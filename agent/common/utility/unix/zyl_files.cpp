// File helpers: modes, copies, removal, renames, text replacement, mappings and page arithmetic.
// Copies and replacements write a temporary file beside the target and rename it into place, so
// the target is never missing or half-written, and a planted symbolic link is never written through.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/zyl_files.h"
#include "agent/common/utility/utility_limits.h"

using qor::files::TempFile;
using qor::files::UniqueFd;

namespace {

// The format in what must take the path as %s first and the error as %d second.
void copyFailure(const char *what, const char *path, int error) {
  ZYL_ERROR(TRACE_SYSTEM, what, path, error);
}

}  // namespace

// The mode is set through a descriptor opened for reading, so a file that the caller may not read
// fails here. O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
int zyl_chmod(const char *path, mode_t mode) {
  if (path == nullptr) return -1;
  // Only an existing file's mode changes: nothing is created, and a link is not followed.
  UniqueFd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_chmod: failure opening file %s - errno: %d", path, errno);
    return -1;
  }
  if (fchmod(fd.get(), mode) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_chmod: failure changing file permissions on file %s - errno: %d",
              path, errno);
    return -1;
  }
  return 0;
}

// Returns 0 on success, 1 for a null argument or a source that cannot be examined, 2 when an open
// fails, 3 when the destination exists and may not be overwritten, 4 for a read error, 5 for a
// failed write, close or rename, and 6 when the mode cannot be set.
int zyl_fcopy(const char *source, const char *destination, int overwrite) {
  if (source == nullptr || destination == nullptr) return 1;
  struct stat st;
  if (stat(source, &st) != 0) {
    copyFailure("error stat-ing file %s (%d)", source, errno);
    return 1;
  }
  UniqueFd in(open(source, O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    copyFailure("error opening file %s (%d)", source, errno);
    return 2;
  }
  struct stat existing;
  // An early refusal that spares the copying; lstat makes a dangling link count as existing too. A
  // destination that appears later is caught by the commit below.
  if (!overwrite && lstat(destination, &existing) == 0) {
    copyFailure("error opening file %s (%d)", destination, EEXIST);
    return 3;
  }
  TempFile out(destination);
  if (!out.valid()) {
    copyFailure("error opening file %s (%d)", destination, errno);
    return 2;
  }
  char chunk[kCopyChunk];
  for (;;) {
    ssize_t n = read(in.get(), chunk, sizeof chunk);
    // A signal interrupted the read before any data came, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      copyFailure("error reading file %s (%d)", source, errno);
      return 4;
    }
    if (n == 0) break;
    if (qor::files::writeAll(out.fd(), chunk, static_cast<size_t>(n)) != 0) {
      copyFailure("error writing file %s (%d)", destination, errno);
      return 5;
    }
  }
  // The mask keeps the permission, set-id and sticky bits and drops the file type. The mode is set
  // before the rename, so the destination does not show up with the temporary file's mode.
  if (fchmod(out.fd(), st.st_mode & 07777) != 0) {
    copyFailure("error executing chmod on file %s (%d)", destination, errno);
    return 6;
  }
  // Some file systems report a failed write only at the close, so its result is checked before the
  // copy takes the destination's name.
  if (out.close() != 0) {
    copyFailure("error writing file %s (%d)", destination, errno);
    return 5;
  }
  if (out.commit(overwrite != 0) != 0) {
    // Saved because the logging may change errno, which still decides the result: 3 if the
    // destination has appeared since the first check, else 5.
    int error = errno;
    copyFailure("error opening file %s (%d)", destination, error);
    return error == EEXIST ? 3 : 5;
  }
  return 0;
}

// A file that does not exist counts as removed and gives 0.
int zyl_fremove(const char *path) {
  if (path == nullptr) return -3;
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -3;
  // The result is ignored: whether a file can be removed depends on its directory, not on its own
  // mode. Links are left out, as lstat reports the link itself.
  if (S_ISREG(st.st_mode)) zyl_chmod(path, kRemoveMode);
  // ENOENT here means that someone else removed the file after the lstat, which is the wanted
  // outcome as well.
  if (remove(path) == 0 || errno == ENOENT) return 0;
  ZYL_ERROR(TRACE_SYSTEM, "error removing file %s (%d)", path, errno);
  return -3;
}

int zyl_frename(const char *from, const char *to) {
  if (from == nullptr || to == nullptr) return -3;
  struct stat st;
  // A directory as target is not removed here but left to rename, which replaces it only if it is
  // empty and the source is a directory too.
  if (lstat(to, &st) == 0 && !S_ISDIR(st.st_mode) && zyl_fremove(to) != 0) return -3;
  if (rename(from, to) == 0) return 0;
  ZYL_ERROR(TRACE_SYSTEM, "error renaming file %s to %s (%d)", from, to, errno);
  return -3;
}

int stringReplaceInFile(const char *path, const char *search, const char *replacement) {
  if (path == nullptr || search == nullptr || replacement == nullptr) return 1;
  struct stat st;
  if (lstat(path, &st) != 0) {
    copyFailure("error stat-ing file %s (%d)", path, errno);
    return 1;
  }
  // The fstat fills st again from the opened file, so the mode and owner applied later belong to
  // the file that is read, even if the path was changed since the lstat.
  UniqueFd in(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid() || fstat(in.get(), &st) != 0) {
    copyFailure("error opening file %s (%d)", path, errno);
    return 2;
  }
  if (strlen(path) + 7 > kReplaceTempPathMax) {
    copyFailure("error opening file %s (%d)", path, ENAMETOOLONG);
    return 3;
  }
  TempFile out(path);
  if (!out.valid()) {
    // The temporary file's path is empty if none was formed; the message then names the target.
    copyFailure("error opening file %s (%d)", out.path().empty() ? path : out.path().c_str(), errno);
    return 3;
  }
  size_t searchLength = strlen(search);
  size_t replacementLength = strlen(replacement);
  char chunk[kCopyChunk];
  for (;;) {
    // readFull returns less than a whole chunk only at the end of the file, which the test at the
    // foot of the loop relies on.
    ssize_t n = qor::files::readFull(in.get(), chunk, sizeof chunk);
    if (n < 0) {
      copyFailure("error reading file %s (%d)", path, errno);
      return 4;
    }
    if (n == 0) break;
    // An empty search text counts as not found, so the content is copied unchanged. memmem works
    // with lengths, so zero bytes in the file do not end the search.
    const char *hit = searchLength == 0
                          ? nullptr
                          : static_cast<const char *>(memmem(chunk, static_cast<size_t>(n), search,
                                                             searchLength));
    if (hit == nullptr) {
      if (qor::files::writeAll(out.fd(), chunk, static_cast<size_t>(n)) != 0) {
        copyFailure("error writing file %s (%d)", out.path().c_str(), errno);
        return 6;
      }
    } else {
      // The chunk is split around the match: with 10 bytes read, a match at 3 and a search text of
      // 2 bytes, 3 bytes go before the replacement and 10 - 3 - 2 = 5 after it.
      size_t before = static_cast<size_t>(hit - chunk);
      size_t after = static_cast<size_t>(n) - before - searchLength;
      if (qor::files::writeAll(out.fd(), chunk, before) != 0 ||
          qor::files::writeAll(out.fd(), replacement, replacementLength) != 0 ||
          qor::files::writeAll(out.fd(), hit + searchLength, after) != 0) {
        copyFailure("error writing file %s (%d)", out.path().c_str(), errno);
        return 5;
      }
    }
    // A short chunk is the last one. If the file size is an exact multiple of the chunk, one more
    // read returns 0 and ends the loop above.
    if (static_cast<size_t>(n) < sizeof chunk) break;
  }
  // The new file keeps the original's mode and, where allowed, its owner.
  if (fchmod(out.fd(), st.st_mode & 07777) != 0) {
    copyFailure("error executing chmod on file %s (%d)", out.path().c_str(), errno);
    return 5;
  }
  if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
      fchown(out.fd(), st.st_uid, st.st_gid) != 0) {
    // Not allowed for an unprivileged agent; the file then keeps the agent's ownership.
  }
  if (out.close() != 0) {
    copyFailure("error writing file %s (%d)", out.path().c_str(), errno);
    return 5;
  }
  if (out.commit(true) != 0) {
    copyFailure("error renaming file to %s (%d)", path, errno);
    return 9;
  }
  return 0;
}

// Returns 0 at the first line with text outside a comment. A null path or a file that cannot be
// opened counts as empty.
int isFileEmpty(const char *path) {
  if (path == nullptr) return 1;
  FILE *file = fopen(path, "re");
  if (file == nullptr) return 1;
  char *line = nullptr;
  size_t capacity = 0;
  int result = 1;
  while (getline(&line, &capacity, file) >= 0) {
    // Cuts the line at its newline or first '#', whichever comes first: "key=1 # note" leaves
    // "key=1 ", which is content, while "# note" leaves nothing.
    line[strcspn(line, "\n#")] = '\0';
    trimString(line);
    if (line[0] != '\0') {
      result = 0;
      break;
    }
  }
  // getline allocates and enlarges this buffer; it has to be freed even when no line was read.
  free(line);
  fclose(file);
  return result;
}

// Gives 0 for a missing file as well, so a caller cannot tell it from an empty one.
zyl_int64 zyl_get_file_size(const char *path) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return 0;
  return static_cast<zyl_int64>(st.st_size);
}

// On failure returns the address -1, not null, and leaves *mapping untouched. On success the
// caller owns the record and gives it back through zyl_file_munmap.
void *zyl_file_mmap(const char *path, int offset, int length, int align, int write,
                    MappedFile **mapping) {
  void *const failed = reinterpret_cast<void *>(-1);
  if (path == nullptr || mapping == nullptr || offset < 0 || length <= 0) return failed;
  MappedFile *record = new (std::nothrow) MappedFile;
  if (record == nullptr) return failed;
  // A read-only mapping never creates the file.
  int fd = write ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, kMapCreateMode)
                 : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ZYL_ERROR(TRACE_SYSTEM, "error opening file %s for mapping (%d)", path, errno);
    delete record;
    return failed;
  }
  unsigned long start = static_cast<unsigned long>(offset);
  unsigned long size = static_cast<unsigned long>(length);
  // The offset is rounded down and the length up, each on its own. With pages of 4096 bytes,
  // offset 5000 and length 100 become 4096 and 4096; the returned address is that of byte 4096, so
  // byte 5000 lies 904 bytes into it. Without align, mmap refuses an offset that is not a multiple
  // of the page size.
  if (align == 1) {
    start = zyl_page_align(start, 1);
    size = zyl_page_align(size, 0);
  }
  void *address = mmap(nullptr, size, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, fd,
                       static_cast<off_t>(start));
  if (address == MAP_FAILED) {
    ZYL_ERROR(TRACE_SYSTEM, "error mapping file %s (%d)", path, errno);
    close(fd);
    delete record;
    return failed;
  }
  record->address = address;
  // The length after rounding, which is what munmap has to be given.
  record->length = static_cast<int>(size);
  record->descriptor = fd;
  *mapping = record;
  return address;
}

// The record is freed and the caller's pointer cleared even if munmap fails, so a second call with
// the same pointer finds null and returns -1.
int zyl_file_munmap(MappedFile **mapping) {
  if (mapping == nullptr || *mapping == nullptr) return -1;
  MappedFile *record = *mapping;
  int rc = munmap(record->address, static_cast<size_t>(record->length));
  close(record->descriptor);
  delete record;
  *mapping = nullptr;
  return rc == 0 ? 0 : -1;
}

long zyl_get_page_size(void) { return sysconf(_SC_PAGESIZE); }

unsigned long zyl_page_off(unsigned long value) {
  return value % static_cast<unsigned long>(zyl_get_page_size());
}

// Rounds down if down is 1, otherwise up: with pages of 4096 bytes, 5000 becomes 4096 or 8192. A
// multiple of the page size stays as it is in both directions.
unsigned long zyl_page_align(unsigned long value, int down) {
  unsigned long page = static_cast<unsigned long>(zyl_get_page_size());
  unsigned long rest = value % page;
  if (rest == 0) return value;
  return down == 1 ? value - rest : value - rest + page;
}
