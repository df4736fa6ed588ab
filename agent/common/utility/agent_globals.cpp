// Storage of the process-wide values that the agent core fills.
#include "agent/common/utility/agent_globals.h"

#include "agent/common/utility/qoragt.h"

char cacheDir[kAgentDirSize] = "";
char OXAcfgDir[kAgentDirSize] = "";
char baseDir[kAgentDirSize] = "";
char scannerDir[kAgentDirSize] = "";
char tempDir[kAgentDirSize] = "";
lqs_cs_t default_codeset = nullptr;
lqs_cs_t utf8_codeset = nullptr;

const char *agentDefaultText(int number, const char *fallback) {
  if (number <= 0 || number >= QORAGT_TABLE_SIZE || qoragt[number] == nullptr) return fallback;
  return qoragt[number];
}
