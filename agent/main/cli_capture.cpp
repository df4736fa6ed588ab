// The failure-data capture of -capture: the agent's logs and the files named in the capture list
// copied into a directory of the day below the common capture directory.
#include <string.h>
#include <time.h>

#include <string>

#include "agent/common/configuration/configuration.h"
#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/setup/logsetup.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/install/lib/install_files.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/main_limits.h"

namespace {

using qor::agent::kCaptureDirSize;

constexpr int kCaptureDoneMessage = 33;
constexpr int kConfFormatVersion = 3;
// Success is 3, not 0, so the result of execFFDC has to be compared with this constant and not
// tested for zero.
constexpr int kCaptureOk = 3;
constexpr int kCaptureFailed = 4;

// "YYYY.MM.DD" of the current UTC date; "" when the clock cannot be read.
std::string utcDate() {
  char text[16];
  zylFormatUtcTime(text, sizeof text, "%Y.%m.%d", 0);
  return text;
}

// Copies every existing file the list names (each in double quotes) into target; false at the
// first copy that fails.
bool copyListed(const char *list, const std::string &target) {
  // A null list becomes an empty one: the loop does not run and the copy counts as successful.
  std::string pieces(list != nullptr ? list : "");
  size_t quote = pieces.find('"');
  // Each quote closes one piece and opens the next, so the text between two names is a piece as
  // well. The list "/a" "/b" gives /a, a blank, /b and an empty rest; blank and empty pieces are
  // dropped below.
  while (quote != std::string::npos) {
    size_t next = pieces.find('"', quote + 1);
    std::string piece = pieces.substr(quote + 1, next == std::string::npos ? next : next - quote - 1);
    // Has to move on before the first continue; otherwise a skipped piece would be examined again
    // without end.
    quote = next;
    char name[kCaptureDirSize];
    // A name that does not fit with its terminator is skipped and does not fail the capture. A
    // piece that passes fits the memcpy of size plus one.
    if (piece.size() >= sizeof name) continue;
    memcpy(name, piece.c_str(), piece.size() + 1);
    trimString(name);
    if (name[0] == '\0' || checkPath(name) != 1) continue;
    const char *fileName = getFileName(name);
    // The target already ends in a slash. Only the last part of the name is kept, so files with
    // the same name from different directories share one destination.
    std::string destination = target + (fileName != nullptr ? fileName : name);
    if (copyFile(name, destination.c_str()) != 0) {
      ZYL_ERROR(TRACE_AGENT_CLI, "Error copying file %s to %s", name, destination.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Builds a target such as <captureDir>/2012.07.18/ and creates it before copying. The length test
// comes first, so an overlong path never reaches zyl_mkdir. The completion message names the
// common directory, not the day's one.
int execFFDC(void) {
  const char *captureDir = getPernithCommonDirForFfdc();
  std::string target = std::string(captureDir != nullptr ? captureDir : "") + "/" + utcDate() + "/";
  if (target.size() >= kCaptureDirSize || zyl_mkdir(target.c_str()) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "Error during creating directory %s ", target.c_str());
    return kCaptureFailed;
  }
  if (!copyListed(getFilesToCopy(), target)) return kCaptureFailed;
  ZYL_MSG(messageLogger, kCaptureDoneMessage, agentDefaultText(kCaptureDoneMessage, ""),
          captureDir != nullptr ? captureDir : "");
  return kCaptureOk;
}

// The option table marks this option as not run by the daemon, so the system setup and the
// configuration load happen here, before execFFDC. A configuration that fell back to defaults is
// good enough to go on.
int captureCoreData(char[][kCliParmSize], int) {
  ZYL_TRACE_MIN(TRACE_AGENT_CLI, "Data capture, command invoked");
  if (zyl_system_init() != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "captureCoreData : Failed the system initialization");
    return AGENT_FAILED;
  }
  std::string path = std::string(confDir) + "/qoragent.ini";
  int rc = loadConfFile(path.c_str(), 0, kConfFormatVersion);
  if (rc != CONF_OK && rc != CONF_DEFAULTED) {
    ZYL_ERROR(TRACE_AGENT_CLI, "ERROR - captureCoreData: loading the configuration file.");
    return AGENT_FAILED;
  }
  if (execFFDC() != kCaptureOk) {
    ZYL_ERROR(TRACE_AGENT_CLI, "ERROR - captureCoreData: executing FFDC");
    return AGENT_FAILED;
  }
  return AGENT_OK;
}
