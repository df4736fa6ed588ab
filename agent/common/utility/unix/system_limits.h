// Fixed figures of the system layer and the platform helpers over it.
#pragma once

#include <stdint.h>

namespace qor::sys {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kMillisPerSecond = 1000;
constexpr int64_t kNanosPerMilli = 1000000;

// Descriptor count assumed where the limit is unlimited, unknown or larger: the bound of the
// closing loop in a child where the kernel has no range close.
constexpr int kDescriptorLimitCap = 1048576;

}  // namespace qor::sys

// Threads: how long a stop lets a thread end by itself before it is cancelled, and how long it
// then waits for a thread cancelled in its sleep to unwind (it does so at once; a thread busy
// elsewhere is reported as not ended rather than waited for).
constexpr int kThreadStopGraceMillis = 3000;
constexpr int kThreadCancelUnwindMillis = 200;
