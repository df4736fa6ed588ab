// Stand-ins for the functions of subsystems not in this build yet (see not_landed.h).
#include "agent/main/not_landed.h"

#include "agent/common/trace/trace.h"

namespace qor::agent::not_landed {

int zylAgentReadParametersCommand(CommandSchedule *, void *) {
  ZYL_TRACE_MIN(TRACE_CORE, "zylAgentReadParametersCommand - not available in this build");
  return CMD_RESULT_RETRY;
}

}  // namespace qor::agent::not_landed
