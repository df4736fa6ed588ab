// Commands whose subsystems are not in this build yet. Each answers "failed, retry", so the
// queue keeps its schedule and the command runs once its real function replaces the row here:
// whoever lands a command deletes its row.
#include "agent/common/trace/trace.h"
#include "agent/main/command_functions.h"

#define QOR_PENDING_COMMAND(name)                                                   \
  int name(CommandSchedule *, void *) {                                             \
    ZYL_TRACE_MIN(TRACE_CORE, "%s - not available in this build, retry later", #name); \
    return CMD_RESULT_RETRY;                                                        \
  }

