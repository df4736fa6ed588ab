// Calls into parts of the agent that are not in this build yet. Each stands in for the named
// function of its subsystem and answers what that function answers when it can do nothing;
// when the function lands, its callers call it directly and its entry here goes.
#pragma once

#include <stdint.h>

namespace qor::agent::not_landed {

// Registration: zylAgentInitPolling (resets the unknown-agent state), 1.
int zylAgentInitPolling();
// Communication facade: ctrlCommService(NULL, 1 "Ping", &pingNeeded, NULL, timeout); 16 when no
// ping is needed, else 1 (no connection: nothing can reach the server).
int ctrlCommServicePing(int *pingNeeded, int16_t timeout);
// Upload and reset commands: executeResetCmdsCommand, rebuilds the queue; 1 done, 0 failure.
int executeResetCmdsCommand();
// Scan commands: stops and cleans the inventory-scan thread when it exists.
void stopInventoryThread();

}  // namespace qor::agent::not_landed
