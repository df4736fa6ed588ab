// Fixed sizes and defaults of the two-channel legacy file trace.
#pragma once

#include <stddef.h>

namespace qor::legacytrace {

constexpr int kChannels = 2;
constexpr int kComponents = 14;               // component levels kept per channel
constexpr int kCategories = 19;
constexpr size_t kBaseNameChars = 256;        // characters of a base name (plus the NUL)
constexpr long kDefaultMaxBytes = 1048576;
constexpr long kMinMaxBytes = 65536;
constexpr long kMaxMaxBytes = 16777216;
constexpr int kDefaultFiles = 6;
constexpr int kMinFiles = 1;
constexpr int kMaxFiles = 10;
constexpr int kShortHeader = 1;               // record format with the time line only
constexpr int kComponentLevelCeiling = 17;    // overall levels up to this are copied per component
constexpr size_t kStreamBufferBytes = 3;      // the trace file's own stream buffer
constexpr int kLockSeconds = 20;              // longest wait for a channel's lock
constexpr int kOutputComponent = 13;          // outputTrace: the unnamed component
constexpr int kOutputCategory = 18;           // outputTrace: "TBR"
constexpr const char kLogSuffix[] = ".log";

}  // namespace qor::legacytrace
