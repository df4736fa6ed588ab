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

// The directory modes, the layout names, keys and tokens that the configurator shares with the
// installer come from scanner/installer/settings.h and oxa_ini.h.

// The common-directory file as this program installs it from the package's template.
constexpr mode_t kCommonDirFileMode = 0664;
// The single-user flag file and a properties file this program has to create.
constexpr mode_t kPackageFileMode = 0644;

// Files of the scanner home that only the configurator names.
constexpr const char kSingleUserFlagFile[] = "config/SingleUserMode";
constexpr const char kPropertiesFile[] = "config/Oxa.properties";
constexpr const char kCommonDirTemplate[] = "config/log.properties";
constexpr const char kRemovalScript[] = "install/rmdirs.sh";
constexpr const char kUninstallerDir[] = "_uninst";

// The control program's setting for the scanner's trace directory.
constexpr const char kCommonTracePathKey[] = "common_trace_path";

}  // namespace oxaconfig
