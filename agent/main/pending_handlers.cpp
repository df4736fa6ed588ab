// Option handlers whose parts are not in this build yet. Each reports that the command failed;
// whoever lands a handler deletes its row.
#include "agent/common/trace/trace.h"
#include "agent/main/cli_handlers.h"

#define QOR_PENDING_HANDLER(name)                                                          \
  int name(char[][kCliParmSize], int) {                                                    \
    ZYL_TRACE_MIN(TRACE_AGENT_CLI, "%s - not available in this build", #name);             \
    return AGENT_FAILED;                                                                   \
  }

QOR_PENDING_HANDLER(captureCoreData)
QOR_PENDING_HANDLER(execPlugin)
QOR_PENDING_HANDLER(scheduleInventory)
QOR_PENDING_HANDLER(execResetCache)
QOR_PENDING_HANDLER(prepareAgentClone)
QOR_PENDING_HANDLER(execSyncSwScan)
QOR_PENDING_HANDLER(execSyncHwScan)
QOR_PENDING_HANDLER(getNewParameters)
QOR_PENDING_HANDLER(readParametersFile)
QOR_PENDING_HANDLER(prepareUpload)
QOR_PENDING_HANDLER(execCmds)
QOR_PENDING_HANDLER(setConfigValue)
QOR_PENDING_HANDLER(execOxaSwScan)
QOR_PENDING_HANDLER(execOxaFsScan)
QOR_PENDING_HANDLER(execFullHwScan)
QOR_PENDING_HANDLER(execSelfUpdate)
QOR_PENDING_HANDLER(importCertificate)
QOR_PENDING_HANDLER(innerImportCertificate)
QOR_PENDING_HANDLER(SSLReload)
