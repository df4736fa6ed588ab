// A process that sets up the agent's logging in a given mode and writes numbered trace, failure
// and message records, for the tests of processes sharing or rotating the log files.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/trace/setup/logsetup.h"

int main(int argc, char **argv) {
  if (argc != 6) return 64;
  LoggerMode mode = static_cast<LoggerMode>(atoi(argv[1]));
  const char *properties = argv[2][0] != '\0' ? argv[2] : nullptr;
  const char *common = argv[3];
  const char *tag = argv[4];
  int count = atoi(argv[5]);
  if (loggerConfiguration(properties, mode) != 0) return 2;
  if (mode == LOGGER_MODE_COMMAND_LINE)
    setPernithCommonDir(common, "trace_CLI", "error_CLI", "msg_CLI", mode);
  else if (mode == LOGGER_MODE_SETUP)
    setPernithCommonDir(common, "traceDeployagent", nullptr, nullptr, mode);
  else
    setPernithCommonDir(common, "trace", "error", "msg", mode);
  confTraceLevel("MIN");
  confTraceSize("65536");
  confTraceNumber("3", 2);
  confMsgLogNumber("2");
  confMsgLogSize("65536");
  setFFDCProperties(nullptr, nullptr, "");
  std::string padding(200, 'p');
  for (int i = 0; i < count; ++i) {
    ZYL_TRACE_MIN(TRACE_CORE, "rec-%s-%d- %s", tag, i, padding.c_str());
    if (i % 10 == 0) {
      ZYL_ERROR(TRACE_NETWORK, "err-%s-%d-", tag, i);
      ZYL_MSG(messageLogger, 1, "XEBOL001I msg-%1$s-%2$d-", tag, i);
    }
  }
  shutDownLogger();
  return 0;
}
