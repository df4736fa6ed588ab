// Every size limit of the scanner-package tools in one place, each with the reason it has.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace oxa::limits {

// Longest member name the archive reader accepts; longer names are taken for a damaged header
// (the package's own names are far shorter).
constexpr size_t kZipNameMax = 2048;
// Compressed bytes read from the archive per refill of a deflated member: the read stays a small
// multiple of a page while the inflater works through it.
constexpr size_t kZipInputBuffer = 64 * 1024;
// Bytes an extraction moves per read and write of a member.
constexpr size_t kExtractBuffer = 64 * 1024;
// Bytes a file copy moves per read and write.
constexpr size_t kCopyBuffer = 64 * 1024;
// Attempts at a backup name unique to the run before a backup counts as failed (another file of
// each candidate name already being there).
constexpr int kBackupNameAttempts = 16;
// Deepest directory nesting a recursive delete (or the listing of what a removal left) follows:
// the package's trees are a few levels deep, and a bound keeps a hostile tree from exhausting
// descriptors or the stack.
constexpr int kDeleteTreeDepth = 64;

// Characters of a line of config/Oxa.properties that the search for the scanner's trace path
// looks at: the paths written there are far shorter, and a longer line is cut, not read whole.
constexpr size_t kTraceLineMax = 998;

// Largest text file the tools load whole (registry, properties, scripts, index, event log): the
// package's text files are a few kilobytes; anything near this is not one of them.
constexpr size_t kTextFileMax = 16 * 1024 * 1024;

}  // namespace oxa::limits
