// Storage of the process-wide values that the agent core fills.
#include "agent/common/utility/agent_globals.h"

#include "agent/common/utility/qoragt.h"

// Defines the directory texts, flags and code-set handles that the rest of the agent shares, and
// finds a built-in message text by its number. Both handles start as null, so a reader that may
// run before they are set needs its own fallback.
char cacheDir[kAgentDirSize] = "";
char OXAcfgDir[kAgentDirSize] = "";
char baseDir[kAgentDirSize] = "";
char global_argv[kAgentDirSize] = "";
char confDir[kAgentDirSize] = "";
char conf_file[kAgentDirSize] = "";
char baseDataDir[kAgentDirSize] = "";
char lqsDir[kAgentDirSize] = "";
char nlsDir[kAgentDirSize] = "";
char tempDir[kAgentDirSize] = "";
char keyDir[kAgentDirSize] = "";
char scannerDir[kAgentDirSize] = "";
char scannerDefaultDir[kAgentDirSize] = "";
char uploadDir[kAgentDirSize] = "";
char kpzkitDir[kAgentDirSize] = "";
std::atomic<int64_t> agent_startup_time{0};
std::atomic<int> stopping_agent{0};
lqs_cs_t default_codeset = nullptr;
lqs_cs_t utf8_codeset = nullptr;

const char *agentDefaultText(int number, const char *fallback) {
  // Entry 0 is the catalogue's name, so 0 gets the fallback too.
  if (number <= 0 || number >= QORAGT_TABLE_SIZE || qoragt[number] == nullptr) return fallback;
  return qoragt[number];
}
