// Calls into parts of the agent that are not in this build yet. Each stands in for the named
// function of its subsystem with the answer that lets the agent go on without that subsystem;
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

// Communication facade: initCommunication (0, no certificate polling needed), stopCommunication,
// closeCommunication (0).
int initCommunication(int *pollingNeeded);
int stopCommunication();
int closeCommunication();
// Registration: schedulePlugin, a PlugIn run delay seconds from now (0, or -1).
int schedulePlugin(int delay);
// Clean-up of a cloned agent: deleteCacheUploadFiles (1: nothing removed), deleteLogAndFfdcFiles.
int deleteCacheUploadFiles();
void deleteLogAndFfdcFiles();

}  // namespace qor::agent::not_landed
