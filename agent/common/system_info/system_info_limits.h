// Fixed sizes of the scanner registry reading.
#pragma once

#include <stddef.h>

// The registry path: the configuration directory and "/oxa/oxa.ini", 511 characters at most.
constexpr size_t kOxaIniPathSize = 512;
// A registry line: 1023 bytes at most; a longer one is skipped whole, so its tail can never pass
// for a line of its own.
constexpr size_t kOxaIniLineMax = 1023;
// The version traced from the registry: 63 characters at most.
constexpr int kOxaVersionTraceChars = 63;
