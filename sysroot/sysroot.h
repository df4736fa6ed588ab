// The one place where the fixed absolute paths of the system (/etc, /var, /opt, /tmp/zomv, ...)
// are resolved, so that a test can move the whole system under a temporary root.
#pragma once

#include <stddef.h>

#include <string>

// Name of the environment variable that holds the root; unset or empty means "/".
#define ZYL_SYSROOT_ENV "QOR_SYSROOT"

// 1 when this build takes the root from $QOR_SYSROOT (the build option QOR_SYSROOT, on in
// development and test builds); 0 in the installed release build, whose root is always "/", so
// that a program running as root never takes its /etc from the environment.
int zyl_sysroot_enabled(void);

// The root prefix without a trailing '/': "" in production.
const char *zyl_sysroot(void);

// Writes the root followed by the absolute path into buf (size bytes, always terminated).
// A relative path is copied unchanged. Returns buf, or NULL when the result does not fit.
char *zyl_sysroot_path(const char *path, char *buf, size_t size);

namespace qor {
// The same as zyl_sysroot_path, as a string.
std::string sysrootPath(const char *path);
}  // namespace qor
