// The system tables that tests install (qor::sys::ScopedSystem) instead of the POSIX one:
//   Forwarding   passes every call on; override single calls (a fixed clock, a failing resolver).
//   FaultSystem  fails the n-th call of a kind or of any kind, cuts reads and writes short,
//                crashes at the n-th sync.
//   MemoryFiles  an in-memory file system whose crash() keeps only what was synced.
//   ManualClock  clocks that move only when told; sleeps return at once.
// They stack: FaultSystem faults(memory) fails calls on the way to the memory file system.
#pragma once

#include "agent/common/utility/unix/testing/fault_system.h"
#include "agent/common/utility/unix/testing/forwarding.h"
#include "agent/common/utility/unix/testing/manual_clock.h"
#include "agent/common/utility/unix/testing/memory_files.h"
