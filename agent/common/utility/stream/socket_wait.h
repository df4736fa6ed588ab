// Waiting on a socket together with a stop pipe, with a time limit (internal to the socket unit).
#pragma once

#include <poll.h>

namespace socket_wait {

enum Unit { CLIENT = 0, SERVER = 1 };

// Read end of a unit's stop pipe, -1 while it does not exist.
int stopReadEnd(Unit unit);

// Whether the unit's stop has been requested: a look without a system call, so that an operation
// that would not have to wait still ends at a stop request.
bool stopRequested(Unit unit);

enum Result { READY, TIMED_OUT, STOPPED, FAILED };

// Waits until one of the descriptors shows one of its events, the stop pipe of the unit becomes
// readable (that wins over everything ready at the same time), or timeoutMs passes (-1: no
// limit, 0: just look). Interrupted waits go on with the time left. FAILED keeps errno.
Result wait(struct pollfd *fds, int count, Unit unit, int timeoutMs);

// Milliseconds of a time limit in seconds: 0 stays 0 (poll) unless zeroMeansForever.
int limitMs(int seconds, bool zeroMeansForever);

}  // namespace socket_wait
