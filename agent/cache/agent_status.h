// The agent's error-status bits: which activities failed when they last ran, kept in the agent
// cache as agentStatus and sent to the server with every request.
#pragma once

#include <stdint.h>

typedef enum eErrAgentStatus {
  ERR_OK = 0x0,
  ERR_OTHER = 0x1,
  ERR_SELF_UPDATE_FAILED = 0x4,
  ERR_SCHEDULER_ERROR = 0x8,
  ERR_FULL_HW_SCAN_FAILED = 0x10,
  ERR_FULL_HW_SCAN_CONF_FILE_CORRUPTED = 0x20,
  ERR_HW_SCAN_FAILED = 0x40,
  ERR_HW_SCAN_CONF_FILE_CORRUPTED = 0x80,
  ERR_USE_REPORT_FAILED = 0x100,
  ERR_USE_SNAPSHOT_FAILED = 0x200,
  ERR_USE_SETUP_FAILED = 0x400,
  ERR_REMOTE_SW_SCAN_FAILED = 0x800,
  ERR_REMOTE_SW_SCAN_CONF_FILE_CORRUPTED = 0x1000,
  ERR_LOCAL_SW_SCAN_FAILED = 0x2000,
  ERR_CATALOG_CORRUPTED = 0x4000,
  ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED = 0x8000
} eErrAgentStatus;

// The longest text form (every named bit) without its NUL.
constexpr int kAgentStatusTextMax = 395;

// Loads the word from the agent cache (0 when it cannot be read) and returns it.
uint32_t initAgentStatus(void);
uint32_t getAgentStatus(void);
// OR in, or clear, bits; the new word goes into the agent cache (memory only) and is returned.
uint32_t setAgentErrors(uint32_t bits);
uint32_t unsetAgentErrors(uint32_t bits);
// The names of the set bits, highest first, joined by ", "; "ERR_OK" for 0. buffer: at least
// kAgentStatusTextMax + 1 bytes.
void getAgentStatusAsText(uint32_t status, char *buffer);
