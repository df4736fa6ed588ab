// Process services that differ between the platform the agent was made for and this one.
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace process_platform {

// Closes every descriptor from `from` on except `keep` (-1: none). Async-signal-safe: for the
// forked child between fork and exec. maxFallback bounds the loop used where the kernel has no
// range close (computed before fork).
void closeDescriptorsFrom(int from, int keep, int maxFallback);

// The highest descriptor number the process may have, for closeDescriptorsFrom.
int descriptorLimit();

// The initial-arguments text of a process (its arguments joined by blanks, at most `limit`
// characters, like the platform's psargs field) into text; false when it cannot be read.
// *openFailed tells an open failure from a read failure; path receives the file read.
bool processArgs(pid_t pid, char *text, size_t limit, bool *openFailed, char *path,
                 size_t pathSize);

}  // namespace process_platform
