// Child starts of the POSIX system layer (internal to it).
#pragma once

#include "agent/common/utility/unix/system.h"

namespace posix_process {

// System::startProcess of the POSIX table.
int start(const qor::sys::ProcessStart &start, qor::sys::ProcessStarted *started);

// Closes every descriptor from `from` on except `keep` (-1: none). Async-signal-safe: for a
// forked child between fork and exec; maxFallback bounds the loop where the kernel has no range
// close.
void closeDescriptorsFrom(int from, int keep, int maxFallback);

}  // namespace posix_process
