// The daemon's start sequence: child-process registry, FIPS flag, the SSL toolkit's
// prerequisites and set-up by security level, the signature-check context, the scanner registry,
// then the service main loop until the agent stops.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/configuration/configuration.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/main_limits.h"
#include "agent/main/service.h"
#include "agent/common/system_info/oxa_info.h"
#include "agent/security/kpz_environment.h"
#include "agent/security/zyl_crypto.h"

namespace {

using qor::agent::kPrerequisiteChunk;
using qor::agent::kPrerequisiteLineMax;

// Takes the daemon from system initialisation to the return of serviceMain and then releases what
// was set up. startServiceCMD reads the FIPS flag, lets startToolkit check and initialise the
// toolkit if the security level asks for it, and sets up the RSA context and the OXA information
// before the main loop. The flag goes to both the toolkit and the RSA context. A failing step ends
// the start with an exit code, after the contexts opened before it are closed in reverse order.
constexpr int kConfValueSize = 64;

// The FIPS flag: 1 on, 0 off, -1 missing or invalid (logged).
int fipsFlag() {
  char value[kConfValueSize];
  if (getConfigurationValue(CONF_FIPS_ENABLED, value, sizeof value) != CONF_OK) {
    ZYL_ERROR(TRACE_START_STOP, "startServiceCMD : Fips enabled tag not found.");
    return -1;
  }
  if (strcmp(value, "Y") == 0 || strcmp(value, "y") == 0) return 1;
  if (strcmp(value, "N") == 0 || strcmp(value, "n") == 0) return 0;
  // Only a single Y or N in either case is accepted; "yes" ends here, and the -1 makes
  // startServiceCMD give up instead of assuming a setting.
  ZYL_ERROR(TRACE_START_STOP, "startServiceCMD : Bad fips enabled tag value: %s", value);
  return -1;
}

// Traces the script's output line by line; a line may span reads.
class LineTracer {
 public:
  // The unfinished line is kept between calls: "ab\ncd" followed by "ef\n" is traced as "ab" and
  // "cdef". Characters beyond kPrerequisiteLineMax are dropped up to the next newline, which
  // bounds the memory used.
  void take(const char *data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (data[i] == '\n') {
        flush();
      } else if (line_.size() < kPrerequisiteLineMax) {
        line_ += data[i];
      }
    }
  }
  void flush() {
    ZYL_TRACE_MIN(TRACE_START_STOP, "stdout: \"%s\"", line_.c_str());
    line_.clear();
  }
  // True while text without its closing newline is held, which the caller must flush at the end of
  // the output.
  bool pending() const { return !line_.empty(); }

 private:
  std::string line_;
};

// Runs the toolkit's set-up by security level; 0 to go on, else the exit code.
int startToolkit(int fips) {
  // Here 0 means that the toolkit is required, 21 that it is not, and 1 that the level is missing
  // or invalid.
  int required = isKpzkitRequired();
  if (required == 1) return AGENT_START_ERROR;
  if (required == 21) {
    ZYL_TRACE_MIN(TRACE_START_STOP, "KpzKit is not required");
    return 0;
  }
  ZYL_TRACE_MIN(TRACE_START_STOP, "KpzKit is Required");
  ZYL_TRACE_MIN(TRACE_START_STOP, "Checking KpzKit prerequisites...");
  if (checkKpzKitPrerequisites(kpzkitDir) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "startServiceCMD : Failed Kpzkit prerequisites checking");
    return AGENT_TOOLKIT_PREREQUISITES;
  }
  // Unlike the check above, this call reports failure with 0.
  if (initKpzkitEnvironment(kpzkitDir, baseDataDir, fips) == 0) {
    ZYL_ERROR(TRACE_START_STOP, "startServiceCMD : Failed to initialize Kpzkit environment");
    return AGENT_START_ERROR;
  }
  return 0;
}

}  // namespace

// Maps the security level to three answers: levels 1 and 2 give 0 (required), level 0 gives 21
// (not required), and another number, such as 3, gives 1 (error). Callers must compare with the
// exact value, not test for true or false.
int isKpzkitRequired(void) {
  char value[kConfValueSize];
  if (getConfigurationValue(CONF_SECURITY_LEVEL, value, sizeof value) != CONF_OK) {
    ZYL_ERROR(TRACE_START_STOP, "Error getting security level");
    return 1;
  }
  int level = atoi(value);
  if (level == 1 || level == 2) return 0;
  if (level == 0) return 21;
  ZYL_ERROR(TRACE_START_STOP, "main - The security level is not valid");
  return 1;
}

// Runs the script, traces its output and judges by its exit code alone: 0 when that is 0,
// otherwise 1.
int checkKpzKitPrerequisites(const char *directory) {
  std::string script = std::string(directory) + "/private_checkinstall";
  ZYL_TRACE_MIN(TRACE_START_STOP, "Executing check install script %s ...", script.c_str());
  // The array points into script's own buffer, so script must not change while argv is in use.
  const char *argv[] = {script.c_str(), nullptr};
  ChildProcessRecord child = {};
  int output = -1;
  // A result of 0 means that the child was not started, so there is nothing to close.
  if (zyl_popen(argv, nullptr, &output, &child, ZYL_WAITPID_PROCESS) == 0) {
    ZYL_ERROR(TRACE_START_STOP, "Error: zyl_popen failed to exec command %s", script.c_str());
    return 1;
  }
  LineTracer tracer;
  char chunk[kPrerequisiteChunk];
  for (;;) {
    // Reading goes on to the end of the output before the child is closed, so the script is not
    // held up by output that nobody takes. A read error also leaves the loop, and the exit code
    // still decides.
    ssize_t n = qor::sys::os().read(output, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      ZYL_ERROR(TRACE_START_STOP, "Error: error reading from stdout (errno: %d)", errno);
      break;
    }
    tracer.take(chunk, static_cast<size_t>(n));
  }
  if (tracer.pending()) tracer.flush();
  // Starts as a failure, so a code that zyl_pclose does not fill in cannot pass for success.
  int exitCode = -1;
  zyl_pclose(nullptr, &output, &child, &exitCode, ZYL_WAITPID_PROCESS);
  if (exitCode != 0) {
    ZYL_ERROR(TRACE_START_STOP, "Error: command %s return code is not zero (rc=%d)", script.c_str(),
              exitCode);
    return 1;
  }
  ZYL_TRACE_MIN(TRACE_START_STOP, "Command returned 0, kpzkit prerequisites are OK!!");
  return 0;
}

// isDaemon does not affect the set-up; it is only handed on to serviceMain. The result is the exit
// code of the failed step or that of serviceMain.
int startServiceCMD(int isDaemon) {
  agent_startup_time = qor::timing::hostNow();
  if (zyl_system_init() != 0) {
    ZYL_ERROR(TRACE_START_STOP, "startServiceCMD : Failed the system initialization");
    return AGENT_START_ERROR;
  }
  int fips = fipsFlag();
  if (fips < 0) return AGENT_START_ERROR;
  int rc = startToolkit(fips);
  if (rc != 0) return rc;
  // startToolkit returns 0 both when it initialised the toolkit and when none was required, so the
  // level is asked again: closeKpzkitEnvironment may run only in the first case.
  bool toolkit = isKpzkitRequired() == 0;
  if (initZylRSAContext(kpzkitDir, fips) != 0) {
    ZYL_ERROR(TRACE_START_STOP, "startServiceCMD : Failed to initialize RSA context... ");
    if (toolkit) closeKpzkitEnvironment();
    return AGENT_START_ERROR;
  }
  if (initOXAinfo() == 1) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Failure initialzing OXA information");
    // The RSA context was set up after the toolkit, so it is released before it.
    disposeZylRSAContext();
    if (toolkit) closeKpzkitEnvironment();
    return AGENT_SCANNER_INIT_FAILED;
  }
  // Returns only when the service ends, so the release below is the daemon's normal way out.
  rc = serviceMain(isDaemon);
  ZYL_TRACE_MIN(TRACE_START_STOP, "startServiceCMD : service main returned with exit code: %d", rc);
  disposeZylRSAContext();
  if (toolkit) closeKpzkitEnvironment();
  ZYL_TRACE_MIN(TRACE_START_STOP, "Build level is: %s", kAgentBuildLevel);
  return rc;
}

int startDaemon(void) { return startServiceCMD(1); }

int serviceMainNotDeamon(void) { return startServiceCMD(0); }
