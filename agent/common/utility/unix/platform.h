// The Linux stand-ins for the system services that the agent foundation was built on: monotonic
// time, process arguments, interface addresses, descriptor closing, random numbers, time zones.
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
// Descriptor count assumed where the limit is unlimited, unknown or larger.
constexpr int kDescriptorLimitCap = 1048576;

// Nanoseconds of a monotonic counter (never turned back); -1 when the counter cannot be read.
int64_t monotonicNanos();

// A condition whose timed waits use the monotonic clock; 0, or the system's error number.
int initMonotonicCond(pthread_cond_t *condition);
// A default mutex and such a condition for it; 0, or the system's error number with neither left
// initialised.
int initMutexWithMonotonicCond(pthread_mutex_t *mutex, pthread_cond_t *condition);

// The monotonic time seconds + millis from now, for timed waits on such a condition.
struct timespec monotonicDeadline(long seconds, long millis);

// The process's argument text: the first limit bytes of its NUL-separated arguments with the
// trailing NULs dropped and the others made blanks. 0; -1 when the arguments cannot be opened,
// -2 when they cannot be read (errno set for both).
int processArgs(pid_t pid, std::string *args, size_t limit = kProcessArgsLength);
// The file processArgs reads for the process.
std::string processArgsPath(pid_t pid);

// The IPv4 addresses of the host's interfaces in dotted form, in the order the system gives them.
// 0, or -1 when the interfaces cannot be listed.
int interfaceIPv4Addresses(std::vector<std::string> *addresses);

// The host name; 0, or -1 with errno set.
int hostName(char *buffer, size_t size);

// Closes every descriptor from `from` on except `keep` (-1: none). Async-signal-safe: for the
// forked child between fork and exec. maxFallback bounds the loop used where the kernel has no
// range close (descriptorLimit(), taken before the fork).
void closeDescriptorsFrom(int from, int keep, int maxFallback);

// The highest descriptor number the process may have, for closeDescriptorsFrom.
int descriptorLimit();

// A pseudo-random number 0..32767 from the process's one generator (seeded once from the system's
// random source); safe from any thread.
unsigned random15();

// Seconds east of UTC of the local time at the moment, daylight saving included, and whether
// daylight saving is then in effect.
long zoneOffsetEast(time_t when, int *isDst);

// Replaceable host queries, for tests of the code that uses them.
struct HostQueries {
  int (*hostName)(char *buffer, size_t size);
  int (*interfaceIPv4Addresses)(std::vector<std::string> *addresses);
};
// Installs queries (NULL: the system's) and returns the ones in place.
HostQueries setHostQueries(const HostQueries *queries);

}  // namespace qor::platform
