// Fixed sizes of the scan module, each with its reason.
#pragma once

#include <stddef.h>

// Every path of a scan's files: 1023 characters at most. A path that would be longer is refused
// (a cut path would name another file).
constexpr size_t kScanPathMax = 1023;
constexpr size_t kScanPathSize = kScanPathMax + 1;
// The scanner command line, as traced: 4095 characters at most; a longer one is not run.
constexpr size_t kScanCommandMax = 4095;
// The scanner cache reset's command line: 511 characters at most.
constexpr size_t kResetCommandMax = 511;
// MD5 digests of scan results are read in chunks of this many bytes.
constexpr int kScanMd5Chunk = 64;
// A digest text: 32 hexadecimal digits and the NUL.
constexpr size_t kScanDigestTextSize = 33;
// Decimal text of a 64-bit number with its sign, and the NUL.
constexpr size_t kScanNumberSize = 24;
