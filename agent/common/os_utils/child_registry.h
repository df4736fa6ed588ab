// The registry of started children (internal to the child-process layer): its lock, the waits
// for a registered child, and the recording of how a child ended.
#pragma once

#include "agent/common/os_utils/zyl_process.h"

namespace child_registry {

// Takes the registry lock when the registry is enabled: true; otherwise false, lock not held.
bool pre();
// Gives the lock back.
void post();
// Whether zyl_system_init has run (it is never undone).
bool initialized();
// Whether the registry is enabled; call with the lock held.
bool enabled();

// Registers (unless ZYL_REGISTERED_PROCESS) and waits for the child of record.pid as the flags
// say. Returns the registry's record once it shows the end, NULL when there is nothing to return
// (registration only, the registry was disabled or the record is gone). Lock held throughout,
// except inside the waits.
ChildProcessRecord *wait(ChildProcessRecord record, int flags);

// Removes the registry's copy of a record (lock held).
void remove(ChildProcessRecord *record);

}  // namespace child_registry
