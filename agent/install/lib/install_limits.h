// Fixed sizes, names and limits of the install-time file work and the agent id.
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace qor::install {

// Widths of the text fields of a configuration record.
constexpr size_t kTextField = 1024;
constexpr size_t kLongTextField = 4096;
constexpr size_t kFlagField = 5;
constexpr size_t kShortField = 8;

// The table of install file names: 15 entries of 20 bytes, the first five set.
constexpr int kFileNameCount = 15;
constexpr size_t kFileNameSize = 20;
enum FileNameIndex { kAgentProgram = 0, kAgentIni = 1, kLogProperties = 2, kCodesetDir = 3,
                     kNlsDir = 4 };

// The limits the configuration file's comments announce.
constexpr int kMinTraceFiles = 1;
constexpr int kMaxTraceFiles = 10;
constexpr int kErrorTraceFiles = 2;

// A new configuration file's mode (an existing one keeps its own).
constexpr mode_t kNewConfFileMode = 0644;

// Agent id: host-name and node lookups, and its fixed bits.
constexpr size_t kIdHostNameSize = 256;
constexpr size_t kNodeHostNameSize = 128;
constexpr int kNoIdMode = 2;  // security level whose id comes from the client certificate

// Copies.
constexpr size_t kCopyBlock = 2048;
constexpr int kCopyTries = 40;
// The wait between two tries of a copy whose destination could not be replaced.
constexpr int kCopyRetryWaitMillis = 1000;

}  // namespace qor::install
