// File operations that never follow a symbolic link and never block on special files: status of a
// name itself, opening and creating only regular files, walking and removing below a directory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/cxstatus.h"

// What a name is, seen without following it.
enum CxEntryType : std::int32_t {
  CX_ENTRY_REGULAR = 1,
  CX_ENTRY_DIRECTORY = 2,
  CX_ENTRY_LINK = 3,
  CX_ENTRY_OTHER = 4,
};

// Status of the name itself: a symbolic link is described, not followed.
CxStatus CxFileNameGetLinkInfo(CxFileInfo *info, CxEntryType *type, const char *name);

// Opens a regular file for reading. A link in the last component, a FIFO or a device is refused
// (ELOOP, or 22 for anything that is not a regular file) without waiting for a writer.
CxStatus CxFileOpenRegular(std::int32_t *fd, const char *name);
// Opens a regular file for reading and writing, created with the mode when missing and emptied
// when it exists; the same refusals.
CxStatus CxFileCreateRegular(std::int32_t *fd, const char *name, mode_t mode);

// Called for every entry that is not a directory: its path relative to the walked directory, its
// status and kind.
using CxWalkVisitor =
    std::function<void(const char *relativePath, const CxFileInfo &info, CxEntryType type)>;
// Walks below the directory at most maxDepth levels deep. Only real directories are entered,
// each opened relative to its parent without following links, so nothing outside the directory
// is ever seen; entries and directories that cannot be read are skipped. The directory itself
// must not be a link either.
CxStatus CxDirectoryWalkNoFollow(const char *directory, int maxDepth, const CxWalkVisitor &visit);

// Removes the regular file at relativePath below directory; every component is resolved without
// following links, and a link, a directory or a special file is refused (22).
CxStatus CxFileRemoveBelow(const char *directory, const char *relativePath);
