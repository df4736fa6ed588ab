// The server-synchronised clock: the server's time at the last synchronisation plus the seconds
// of the host's monotonic counter since then, and the agent-server offset kept in the agent cache.
#pragma once

#include <stdint.h>

#include "agent/common/utility/zyl_int64.h"

// 0 started; 1 the offset could not be read from the agent cache.
int initZylAbsTime(void);
// The absolute time in seconds; *valid (when given) receives the valid status, 0 when the counter
// failed. The offset is added only when no counter is available.
int32_t getZylAbsTimeWithOffset(int32_t offset, int32_t *valid);
// Resynchronises to the server's time; 0, or 1 when the counter could not be read.
int adjustZylAbsTime(int32_t serverSeconds);
int32_t isValidTime(void);
int setValidTimeStatus(int32_t status);
// Store the offset in the agent cache (memory only); 0, or 1.
int saveTimeOffset(void);
int disposeAbsoluteTime(void);
// Conversions of milliseconds between the server's clock and the agent's.
zyl_int64 agentTimeFromServerTime(zyl_int64 serverMillis);
zyl_int64 serverTimeFromAgentTime(zyl_int64 agentMillis);
// 0 and the monotonic counter in whole seconds; 1 when it cannot be read.
int getCurrentCounterValue(zyl_int64 *value);
