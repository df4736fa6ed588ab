// Start and stop of the agent program of a directory, by running it with -g or -e, and the
// command runner of the service registration.
#include <string.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/main/service_control.h"
#include "agent/main/service_limits.h"

using namespace qor::service;

namespace {

// The agent program of the directory, or "" when the path would be too long (logged).
std::string programOf(const char *directory) {
  std::string path = std::string(directory != nullptr ? directory : "") + kAgentProgram;
  if (path.size() > kProgramPathMax) {
    ZYL_ERROR(TRACE_START_STOP, "Error: the agent program path %s is too long", path.c_str());
    return "";
  }
  return path;
}

// Runs the program with its one option, the path as one word and no command interpreter: 1 and
// the exit code when it ended normally, else 0.
int runProgram(const std::string &program, const char *option, int *exitCode) {
  const char *argv[] = {program.c_str(), option, nullptr};
  return zyl_system_argv(0, argv, nullptr, ZYL_WAITPID_PROCESS | ZYL_EXEC_ARGV_PROCESS, exitCode);
}

}  // namespace

int zyl_execute(const char *command, VxrObject *logger, const char *functionName) {
  char text[kCommandMax + 1];
  size_t n = strnlen(command != nullptr ? command : "", kCommandMax);
  memcpy(text, command != nullptr ? command : "", n);
  text[n] = '\0';
  ZYL_TRACE_MAX(TRACE_START_STOP, "agt_service: executing command %s ", text);
  int exitCode = -1;
  if (zyl_system(0, text, nullptr, ZYL_WAITPID_PROCESS | ZYL_EXEC_ARGV_PROCESS, &exitCode) != 1 ||
      exitCode != 0) {
    qor::trace::error(logger, __FILE__, functionName != nullptr ? functionName : __func__,
                      __LINE__, "Error while executing command %s", text);
    return 0;
  }
  ZYL_TRACE_MAX(TRACE_START_STOP, "success: returning 1");
  return 1;
}

int startService(const char *directory) {
  std::string program = programOf(directory);
  if (program.empty()) return SERVICE_FAILED;
  if (!checkPath(program.c_str())) {
    ZYL_TRACE_MIN(TRACE_START_STOP, "Warning: file %s is not present", program.c_str());
    return SERVICE_PROGRAM_MISSING;
  }
  int exitCode = -1;
  int ran = runProgram(program, "-g", &exitCode);
  if (ran == 1 && (exitCode == kStartedCode || exitCode == kAlreadyRunningCode)) return SERVICE_OK;
  ZYL_TRACE_MIN(TRACE_START_STOP,
                "Agent controller: Executing qoragent -g command returned with code %d", exitCode);
  if (ran == 1 && exitCode == kKpzkitPrereqCode) {
    ZYL_ERROR(TRACE_START_STOP, "Error starting %s missing kpzkit prereq", program.c_str());
    return SERVICE_KPZKIT_PREREQ_MISSING;
  }
  if (ran == 1 && exitCode == kCapacityCode) {
    ZYL_ERROR(TRACE_START_STOP, "Error starting %s capacity inconsistent found", program.c_str());
    return SERVICE_CAPACITY_INCONSISTENT;
  }
  ZYL_ERROR(TRACE_START_STOP, "Error starting %s", program.c_str());
  return SERVICE_FAILED;
}

int stopService(const char *directory) {
  std::string program = programOf(directory);
  if (program.empty()) return SERVICE_FAILED;
  if (!checkPath(program.c_str())) {
    ZYL_TRACE_MIN(TRACE_START_STOP, "File %s is not present: don't need to stop", program.c_str());
    return SERVICE_PROGRAM_MISSING;
  }
  ZYL_TRACE_MIN(TRACE_START_STOP, "Invoking command %s ", (program + " -e").c_str());
  int exitCode = -1;
  if (runProgram(program, "-e", &exitCode) == 1 &&
      (exitCode == kStoppedCode || exitCode == kNotRunningCode))
    return SERVICE_OK;
  ZYL_ERROR(TRACE_START_STOP, "Error stopping %s", program.c_str());
  return SERVICE_FAILED;
}
