// The options that run a scanner program with the user's own arguments (-swscan, -scanfs): in the
// scanner's program directory, waited for, judged only by the exit code.
#include <string>
#include <vector>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/scan/scan.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/cli_handlers.h"

namespace {

// Each argument stays one word whatever it holds: the program gets exactly what the user typed.
int runScannerProgram(const char *caller, const char *program, char parms[][kCliParmSize],
                      int parm_num) {
  std::string path = std::string(OXAcfgDir) + "/" + program;
  std::string text = "\"" + path + "\"";
  std::vector<const char *> argv{path.c_str()};
  for (int i = 0; parms != nullptr && i < parm_num; ++i) {
    text += ' ';
    text += parms[i];
    argv.push_back(parms[i]);
  }
  argv.push_back(nullptr);
  ZYL_TRACE_MIN(TRACE_SYSTEM, "%s - executing oxa %s: command %s", caller, program, text.c_str());
  int status = -1;
  if (qor::scan::scannerRunAllowed(path) &&
      zyl_system_argv(0, argv.data(), OXAcfgDir, ZYL_EXEC_ARGV_PROCESS, &status) == 1 &&
      status == 0) {
    ZYL_TRACE_MIN(TRACE_SYSTEM, "%s execution successfull - status =%d", program, status);
    return AGENT_OK;
  }
  ZYL_ERROR(TRACE_SYSTEM, "%s - %s execution failed - status =%d", caller, program, status);
  return AGENT_SW_SCAN_INCOMPLETE;
}

}  // namespace

int execOxaSwScan(char parms[][kCliParmSize], int parm_num) {
  return runScannerProgram("execOxaSwScan", "zprobsw", parms, parm_num);
}

int execOxaFsScan(char parms[][kCliParmSize], int parm_num) {
  return runScannerProgram("execOxaFsScan", "zprobfs", parms, parm_num);
}
