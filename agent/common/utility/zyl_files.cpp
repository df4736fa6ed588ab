// File helpers: modes, copies, removal, renames, text replacement, mappings and page arithmetic.
// Copies and replacements write a temporary file beside the target and rename it into place, so
// the target is never missing or half-written, and a planted symbolic link is never written
// through.
#include "agent/common/utility/zyl_files.h"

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
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/utility_limits.h"

using qor::files::DurableWriter;
using qor::files::UniqueFd;
using qor::sys::os;

namespace {

// Reads, copies, rewrites, removes, renames and maps files through the os() layer, answering with
// small integer codes and logging most system failures with errno. zyl_fcopy and
// stringReplaceInFile share one path: the input is read in chunks into a DurableWriter, and only
// its commit puts the result under the target name, so a return before that leaves the target as
// it was. Removal loosens a regular file's mode through zyl_chmod first, and renaming removes an
// existing non-directory target through zyl_fremove. A mapping lives in a MappedFile record that
// zyl_file_mmap hands out and zyl_file_munmap must take back, and its start and size are rounded
// with the page helpers at the end.
void copyFailure(const char *what, const char *path, int error) {
  ZYL_ERROR(TRACE_SYSTEM, what, path, error);
}

// The new file is in place, but a crash could still lose its name.
void syncFailure(const qor::files::ReplaceFailure &failure) {
  ZYL_ERROR(TRACE_SYSTEM, "error syncing directory %s (%d)", failure.path.c_str(), failure.error);
}

}  // namespace

// Works on an open descriptor, so the mode lands on the very file that was opened even if the path
// is changed in between. O_NONBLOCK keeps the open from waiting for a writer when the path is a
// FIFO. Opening with O_RDONLY means the caller also needs read permission on the file.
int zyl_chmod(const char *path, mode_t mode) {
  if (path == nullptr) return -1;
  // Only an existing file's mode changes: nothing is created, and a link is not followed.
  UniqueFd fd(os().open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_chmod: failure opening file %s - errno: %d", path, errno);
    return -1;
  }
  if (os().fchmod(fd.get(), mode) != 0) {
    ZYL_ERROR(TRACE_SYSTEM, "zyl_chmod: failure changing file permissions on file %s - errno: %d",
              path, errno);
    return -1;
  }
  return 0;
}

int zyl_fcopy(const char *source, const char *destination, int overwrite) {
  return qor::guarded(5, [&]() -> int {
    if (source == nullptr || destination == nullptr) return 1;
    struct stat st;
    // stat follows a link at the source, so the mode taken here is that of the file behind it, as
    // is the content opened next.
    if (os().stat(source, &st) != 0) {
      copyFailure("error stat-ing file %s (%d)", source, errno);
      return 1;
    }
    UniqueFd in(os().open(source, O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
      copyFailure("error opening file %s (%d)", source, errno);
      return 2;
    }
    struct stat existing;
    // lstat also sees a link whose target is missing, so such a name counts as existing. This
    // early test only spares a useless copy; a name that appears during the copy is caught by the
    // commit below and also gives 3.
    if (!overwrite && os().lstat(destination, &existing) == 0) {
      copyFailure("error opening file %s (%d)", destination, EEXIST);
      return 3;
    }
    qor::files::ReplaceOptions options;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    options.newFileMode = st.st_mode & 07777;
    // With keepMode off, an overwritten destination takes the source's mode instead of keeping its
    // own.
    options.keepMode = false;
    DurableWriter out(destination, options);
    if (out.open() != 0) {
      copyFailure("error opening file %s (%d)", destination, errno);
      return 2;
    }
    char chunk[kCopyChunk];
    for (;;) {
      // A read may return fewer bytes than asked for without being the last, so exactly n bytes
      // are passed on and only a result of 0 ends the loop.
      ssize_t n = os().read(in.get(), chunk, sizeof chunk);
      if (n < 0) {
        copyFailure("error reading file %s (%d)", source, errno);
        return 4;
      }
      if (n == 0) break;
      if (out.write(chunk, static_cast<size_t>(n)) != 0) {
        copyFailure("error writing file %s (%d)", destination, errno);
        return 5;
      }
    }
    // A negative result means the destination was not put in place; a positive one means it is
    // there but its directory could not be synced, which is logged and still counts as success.
    int rc = out.commit(overwrite != 0);
    if (rc < 0) {
      // errno is saved at once, before later calls can change it.
      int error = errno;
      const char *step = out.failure().step;
      if (strcmp(step, "fchmod") == 0) {
        copyFailure("error executing chmod on file %s (%d)", destination, error);
        return 6;
      }
      // EEXIST from the rename step means that another file took the name after the lstat test, so
      // it is reported like an existing destination.
      bool exists = strcmp(step, "rename") == 0 && error == EEXIST;
      copyFailure(exists ? "error opening file %s (%d)" : "error writing file %s (%d)", destination,
                  error);
      return exists ? 3 : 5;
    }
    if (rc > 0) syncFailure(out.failure());
    return 0;
  });
}

int zyl_fremove(const char *path) {
  if (path == nullptr) return -3;
  struct stat st;
  // lstat examines a link itself, so unlink later removes the link and not its target. A missing
  // path already is the wanted result.
  if (os().lstat(path, &st) != 0) return errno == ENOENT ? 0 : -3;
  // The result is ignored on purpose: whether unlink works depends on the directory's permissions,
  // so a refused mode change need not stop the removal.
  if (S_ISREG(st.st_mode)) zyl_chmod(path, kRemoveMode);
  // rmdir takes only an empty directory; one with entries ends in the logged failure and -3.
  int removed = S_ISDIR(st.st_mode) ? os().rmdir(path) : os().unlink(path);
  // ENOENT here means that something else removed the path after the lstat, which is as good as
  // having removed it.
  if (removed == 0 || errno == ENOENT) return 0;
  ZYL_ERROR(TRACE_SYSTEM, "error removing file %s (%d)", path, errno);
  return -3;
}

int zyl_frename(const char *from, const char *to) {
  if (from == nullptr || to == nullptr) return -3;
  struct stat st;
  // A directory at the new path is not removed here but left to rename, which accepts it only when
  // it is empty and from is a directory too.
  if (os().lstat(to, &st) == 0 && !S_ISDIR(st.st_mode) && zyl_fremove(to) != 0) return -3;
  if (os().rename(from, to) == 0) return 0;
  ZYL_ERROR(TRACE_SYSTEM, "error renaming file %s to %s (%d)", from, to, errno);
  return -3;
}

int stringReplaceInFile(const char *path, const char *search, const char *replacement) {
  return qor::guarded(5, [&]() -> int {
    if (path == nullptr || search == nullptr || replacement == nullptr) return 1;
    struct stat st;
    if (os().lstat(path, &st) != 0) {
      copyFailure("error stat-ing file %s (%d)", path, errno);
      return 1;
    }
    // O_NOFOLLOW makes a link fail here with 2, although lstat above accepted it; a missing file
    // has already given 1.
    UniqueFd in(os().open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid() || os().fstat(in.get(), &st) != 0) {
      copyFailure("error opening file %s (%d)", path, errno);
      return 2;
    }
    if (strlen(path) + 7 > kReplaceTempPathMax) {
      copyFailure("error opening file %s (%d)", path, ENAMETOOLONG);
      return 3;
    }
    // The new file keeps the original's mode and, where allowed, its owner.
    qor::files::ReplaceOptions options;
    options.keepOwner = true;
    DurableWriter out(path, options);
    if (out.open() != 0) {
      copyFailure("error opening file %s (%d)", path, errno);
      return 3;
    }
    size_t searchLength = strlen(search);
    size_t replacementLength = strlen(replacement);
    char chunk[kCopyChunk];
    for (;;) {
      // readFull fills the whole chunk unless the file ends, so chunk borders fall at fixed
      // offsets and the short-chunk test at the loop's end can be relied on. With 2048-byte
      // chunks, a 5-byte search text starting at offset 2045 crosses a border and is left as it
      // is.
      ssize_t n = qor::files::readFull(in.get(), chunk, sizeof chunk);
      if (n < 0) {
        copyFailure("error reading file %s (%d)", path, errno);
        return 4;
      }
      if (n == 0) break;
      // memmem finds an empty search text at the start of any data, which would insert the
      // replacement into each chunk; treating it as no hit copies the file unchanged.
      const char *hit = searchLength == 0
                            ? nullptr
                            : static_cast<const char *>(
                                  memmem(chunk, static_cast<size_t>(n), search, searchLength));
      if (hit == nullptr) {
        if (out.write(chunk, static_cast<size_t>(n)) != 0) {
          copyFailure("error writing file %s (%d)", out.temporaryPath().c_str(), errno);
          return 6;
        }
      } else {
        // The chunk is written as the part before the hit, the replacement and the rest. In a
        // 100-byte chunk with a 5-byte hit at 30, before is 30 and after is 65.
        size_t before = static_cast<size_t>(hit - chunk);
        size_t after = static_cast<size_t>(n) - before - searchLength;
        if (out.write(chunk, before) != 0 || out.write(replacement, replacementLength) != 0 ||
            out.write(hit + searchLength, after) != 0) {
          copyFailure("error writing file %s (%d)", out.temporaryPath().c_str(), errno);
          return 5;
        }
      }
      // A short chunk is the last one, so no further read is needed.
      if (static_cast<size_t>(n) < sizeof chunk) break;
    }
    int rc = out.commit();
    if (rc < 0) {
      // The failed step selects both the message and the code: a failed rename names the target
      // and gives 9, while other steps name the path the writer recorded and give 5.
      bool renamed = strcmp(out.failure().step, "rename") == 0;
      bool mode = strcmp(out.failure().step, "fchmod") == 0;
      copyFailure(renamed ? "error renaming file to %s (%d)"
                  : mode  ? "error executing chmod on file %s (%d)"
                          : "error writing file %s (%d)",
                  renamed ? path : out.failure().path.c_str(), errno);
      return renamed ? 9 : 5;
    }
    if (rc > 0) syncFailure(out.failure());
    return 0;
  });
}

int isFileEmpty(const char *path) {
  return qor::guarded(1, [&]() -> int {
    if (path == nullptr) return 1;
    // Only as far as the first line with content is read, so any size is fine; a FIFO or a
    // device is not.
    qor::files::Refusal refusal;
    // SIZE_MAX lifts the size limit, and refusal tells why no stream came back; kNone returns 1
    // without a message.
    FILE *file = qor::files::openReadStream(path, SIZE_MAX, &refusal);
    if (file == nullptr) {
      if (refusal != qor::files::Refusal::kNone)
        ZYL_ERROR(TRACE_SYSTEM, "error opening file %s: %s", path,
                  qor::files::refusalText(refusal));
      return 1;
    }
    char *line = nullptr;
    size_t capacity = 0;
    int result = 1;
    for (;;) {
      // getline grows and reuses the one buffer, so it is freed once after the loop, whichever way
      // the loop ends.
      if (getline(&line, &capacity, file) < 0) {
        // A failed read leaves the file unread, not empty: still 1, but said.
        if (!feof(file)) ZYL_ERROR(TRACE_SYSTEM, "error reading file %s (%d)", path, errno);
        break;
      }
      // Cuts at the first newline or '#', so "  # note" leaves only blanks and trims to nothing,
      // while "a # b" still counts as content.
      line[strcspn(line, "\n#")] = '\0';
      trimString(line);
      if (line[0] != '\0') {
        result = 0;
        break;
      }
    }
    free(line);
    fclose(file);
    return result;
  });
}

// Follows links. A result of 0 may mean an empty file, a missing one or a null path, so it cannot
// serve as an existence test.
zyl_int64 zyl_get_file_size(const char *path) {
  struct stat st;
  if (path == nullptr || os().stat(path, &st) != 0) return 0;
  return static_cast<zyl_int64>(st.st_size);
}

void *zyl_file_mmap(const char *path, int offset, int length, int align, int write,
                    MappedFile **mapping) {
  // This is the same value as MAP_FAILED, so callers can compare with either. On failure *mapping
  // is left untouched.
  void *const failed = reinterpret_cast<void *>(-1);
  if (path == nullptr || mapping == nullptr || offset < 0 || length <= 0) return failed;
  MappedFile *record = new (std::nothrow) MappedFile;
  if (record == nullptr) return failed;
  // A read-only mapping never creates the file.
  int fd = write ? os().open(path, O_RDWR | O_CREAT | O_CLOEXEC, kMapCreateMode)
                 : os().open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ZYL_ERROR(TRACE_SYSTEM, "error opening file %s for mapping (%d)", path, errno);
    delete record;
    return failed;
  }
  unsigned long start = static_cast<unsigned long>(offset);
  unsigned long size = static_cast<unsigned long>(length);
  // mmap needs a file offset on a page border, so without align 1 the caller must pass one. With
  // it the returned address belongs to the rounded start: for offset 5000 and 4096-byte pages that
  // is 4096, and the wanted byte lies zyl_page_off(5000) = 904 further on.
  if (align == 1) {
    start = zyl_page_align(start, 1);
    size = zyl_page_align(size, 0);
  }
  void *address = os().mapFile(fd, size, static_cast<off_t>(start), write != 0);
  if (address == MAP_FAILED) {
    ZYL_ERROR(TRACE_SYSTEM, "error mapping file %s (%d)", path, errno);
    os().close(fd);
    delete record;
    return failed;
  }
  record->address = address;
  // The size actually mapped is kept, not the requested length, because unmapping needs it.
  record->length = static_cast<int>(size);
  record->descriptor = fd;
  *mapping = record;
  return address;
}

// The descriptor is closed and the record freed even when unmapping fails; only the return value
// shows that. The caller's pointer is then cleared, so a second call returns -1 instead of freeing
// twice.
int zyl_file_munmap(MappedFile **mapping) {
  if (mapping == nullptr || *mapping == nullptr) return -1;
  MappedFile *record = *mapping;
  int rc = os().unmapFile(record->address, static_cast<size_t>(record->length));
  os().close(record->descriptor);
  delete record;
  *mapping = nullptr;
  return rc == 0 ? 0 : -1;
}

long zyl_get_page_size(void) { return sysconf(_SC_PAGESIZE); }

unsigned long zyl_page_off(unsigned long value) {
  return value % static_cast<unsigned long>(zyl_get_page_size());
}

// Only down equal to 1 rounds down; other values round up, and a page multiple stays as it is.
// With 4096-byte pages, 5000 has rest 904 and becomes 4096 down or 5000 - 904 + 4096 = 8192 up.
unsigned long zyl_page_align(unsigned long value, int down) {
  unsigned long page = static_cast<unsigned long>(zyl_get_page_size());
  unsigned long rest = value % page;
  if (rest == 0) return value;
  return down == 1 ? value - rest : value - rest + page;
}
