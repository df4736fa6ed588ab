// Reading numbers from property texts with the rules of the formatted-input functions: leading
// white space skipped, trailing characters ignored.
#pragma once

#include <cstdint>

enum VxrScanResult {
  VXR_SCAN_NUMBER,  // a number was read
  VXR_SCAN_EMPTY,   // the text is empty or white space only (the input ended first)
  VXR_SCAN_NONE,    // something else stands where the number should
};

// A decimal integer, clamped to [low, high] when it does not fit.
VxrScanResult vxrScanDecimal(const char *text, std::int64_t low, std::int64_t high,
                             std::int64_t *out);
// A floating-point number.
VxrScanResult vxrScanDouble(const char *text, double *out);
VxrScanResult vxrScanFloat(const char *text, float *out);
