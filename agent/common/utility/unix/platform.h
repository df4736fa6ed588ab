// Helpers over the system layer for the services the agent foundation was built on: monotonic
// time and waits on it, process arguments, random numbers, time zones.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

namespace qor::platform {

// Longest argument text of a process as the agent reports it (without the terminator).
constexpr size_t kProcessArgsLength = 79;

// A condition whose timed waits use the monotonic clock; 0, or the system's error number.
int initMonotonicCond(pthread_cond_t *condition);
// A default mutex and such a condition for it; 0, or the system's error number with neither left
// initialised.
int initMutexWithMonotonicCond(pthread_mutex_t *mutex, pthread_cond_t *condition);

// The monotonic time seconds + millis from now, for qor::sys::os().waitCondition.
int64_t monotonicDeadline(long seconds, long millis);

// The process's argument text: the first limit bytes of its NUL-separated arguments with the
// trailing NULs dropped and the others made blanks. 0; -1 when the arguments cannot be opened,
// -2 when they cannot be read (errno set for both).
int processArgs(pid_t pid, std::string *args, size_t limit = kProcessArgsLength);
// The file processArgs reads for the process.
std::string processArgsPath(pid_t pid);

// A pseudo-random number 0..32767 from the process's one generator (seeded once from the system's
// random source); safe from any thread.
unsigned random15();

// Seconds east of UTC of the local time at the moment, daylight saving included, and whether
// daylight saving is then in effect.
long zoneOffsetEast(time_t when, int *isDst);

}  // namespace qor::platform
