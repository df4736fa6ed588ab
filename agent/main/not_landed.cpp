// Stand-ins for the functions of subsystems not in this build yet (see not_landed.h).
#include "agent/main/not_landed.h"

#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/main/command_functions.h"
#include "agent/main/scheduler.h"

namespace qor::agent::not_landed {


int zylAgentInitPolling() { return 1; }

int ctrlCommServicePing(int *pingNeeded, int16_t) {
  if (pingNeeded != nullptr && *pingNeeded == 0) return 16;
  ZYL_TRACE_MIN(TRACE_CORE, "ctrlCommService - no communication in this build");
  return 1;
}

int executeResetCmdsCommand() {
  std::string path = std::string(cacheDir) + "/cmds.properties";
  if (checkPath(path.c_str()) == 1) {
    zyl_fremove(path.c_str());
    if (initCmdsCache() != 0) {
      ZYL_ERROR(TRACE_CORE, "ERROR - Creating cmds.properties cache");
      return 0;
    }
    if (zylAgentInitCommands() != 0) {
      ZYL_ERROR(TRACE_CORE, "ERROR - Init cmds.properties cache");
      return 0;
    }
  }
  ZYL_TRACE_MIN(TRACE_CORE, "executeResetCmdsCommand executed");
  return 1;
}

void stopInventoryThread() {}

int initCommunication(int *pollingNeeded) {
  if (pollingNeeded != nullptr) *pollingNeeded = 0;
  return 0;
}
int stopCommunication() { return 0; }
int closeCommunication() { return 0; }

int schedulePlugin(int delay) {
  int64_t start = qor::timing::hostNow() + delay;
  CommandSchedule schedule = {zylAgentGetNodeCommand, start, start, 180};
  int rc = pushCommand(&schedule, 0);
  ZYL_TRACE_MIN(TRACE_CORE, rc == 0 ? "schedulePlugin -push plugin successfull"
                                    : "schedulePlugin -push plugin failure");
  return rc;
}

int deleteCacheUploadFiles() { return 1; }
void deleteLogAndFfdcFiles() {}

}  // namespace qor::agent::not_landed
