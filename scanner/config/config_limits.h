// Fixed sizes, modes and names of the configurator, each with its reason.
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace oxaconfig {

// Files are copied in blocks of this many bytes: small enough for the stack, and the files
// copied (templates, scripts) are a few kilobytes.
constexpr size_t kCopyBlockSize = 1024;

// A key=value file that an editor has to create starts private to its owner; the steps that
// create files meant for others give their own mode.
constexpr mode_t kNewEditFileMode = 0600;

// A directory created with mode 0 gets this mode (less the umask).
constexpr mode_t kDefaultDirectoryMode = 0777;

// The separator that every written key line has between its key and its value.
constexpr const char kKeyValueSeparator[] = " = ";

// A file rewritten in place is first renamed to its path with this suffix, so that a failed
// rewrite can put it back.
constexpr const char kBackupSuffix[] = ".bak";

// Mode of directories that the tree mover and the parent creation make.
constexpr const char kDirectoryPermissions[] = "rwxr-xr-x";

}  // namespace oxaconfig
