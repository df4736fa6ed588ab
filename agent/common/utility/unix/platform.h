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

// Nanoseconds of a monotonic counter (never turned back); -1 when the counter cannot be read.
int64_t monotonicNanos();

// A condition whose timed waits use the monotonic clock; 0, or the system's error number.
int initMonotonicCond(pthread_cond_t *condition);

// The monotonic time seconds + millis from now, for timed waits on such a condition.
struct timespec monotonicDeadline(long seconds, long millis);

// The process's argument text: its arguments joined by blanks, cut to kProcessArgsLength
// characters. 0, or -1 when the process or its arguments cannot be read.
int processArgs(pid_t pid, std::string *args);

// The IPv4 addresses of the host's interfaces in dotted form, in the order the system gives them.
// 0, or -1 when the interfaces cannot be listed.
int interfaceIPv4Addresses(std::vector<std::string> *addresses);

// The host name; 0, or -1 with errno set.
int hostName(char *buffer, size_t size);

// Closes every descriptor from lowest up; 0, or -1 when that failed.
int closeDescriptorsFrom(int lowest);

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
