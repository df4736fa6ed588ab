// The agent's directories and the trace of the configuration.
#include <string.h>

#include "agent/common/configuration/configuration.h"
#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/utility_limits.h"
#include "agent/main/service.h"
#include "agent/main/startup_messages.h"
#include "sysroot/sysroot.h"

namespace {

using qor::agent::appendText;
using qor::agent::copyText;

// Composes the agent's directory paths in global buffers and creates those that must exist, with
// access for the owner only. buildDirs takes the temporary directory from the configuration and
// derives the others with joinDir from baseDataDir or baseDir, which must be filled beforehand;
// makeDir then creates them. setLqsDir and setNlsDir only compose paths and have to run before
// zylLocalizationInit, which passes them to the library. printConfigurationParameters just traces
// the configuration.
constexpr int kAgentDirMode = 0700;
// Names and values of the configuration trace.
constexpr int kConfTraceSize = 512;

// base + suffix into the directory global; false when the path does not fit (logged).
bool joinDir(char *dir, const char *base, const char *suffix) {
  // A cut base needs no test of its own: it fills the buffer to its last byte, so appending the
  // non-empty suffix fails.
  copyText(dir, kAgentDirSize, base);
  if (appendText(dir, kAgentDirSize, suffix)) return true;
  ZYL_ERROR(TRACE_START_STOP, "agent directory %s%s is too long", base, suffix);
  return false;
}

// Makes one directory of buildDirs; false (logged with the failure text) when it cannot be made.
bool makeDir(char *dir, const char *made, const char *failed) {
  // An empty path counts as a failure without an attempt to create it.
  int rc = dir[0] != '\0' ? makeRecursiveDir(dir, kAgentDirMode) : ZYL_DIR_FAILED;
  if (rc != ZYL_DIR_CREATED && rc != ZYL_DIR_EXISTED) {
    // Both texts are used as formats: this one must take the path alone, the one for success the
    // path and then the integer rc.
    ZYL_ERROR(TRACE_START_STOP, failed, dir);
    return false;
  }
  ZYL_TRACE_MID(TRACE_START_STOP, made, dir, rc);
  return true;
}

// An empty temporary directory: the configuration names none and the default was refused.
void reportRefusedTempDir() {
  // The text holds two paths, hence twice the size of one; snprintf cuts whatever is still too
  // long.
  char text[kAgentDirSize * 2];
  snprintf(text, sizeof text,
           "The temporary directory %s cannot be used: it is not a directory of the agent's user "
           "that only this user may write. Set agent_temp_dir in %s or correct the directory.",
           qor::sysrootPath(kDefaultTempDir).c_str(), conf_file);
  ZYL_ERROR(TRACE_START_STOP, "%s", text);
  qor::agent::printStartupText(text);
}

}  // namespace

int makeRecursiveDir(char *path, int mode) { return mkdir_p(path, static_cast<mode_t>(mode)); }

// Returns 0 when all directories are ready and 1 at the first that is not; the ones after it are
// then neither composed nor made.
int buildDirs(void) {
  ZYL_TRACE_MID(TRACE_START_STOP, "agent conf dir %s", confDir);
  // A value that cannot be read is turned into an empty one, so both cases reach the same report.
  if (getConfigurationValue(CONF_AGENT_TEMP_DIR, tempDir, sizeof tempDir) != CONF_OK)
    tempDir[0] = '\0';
  if (tempDir[0] == '\0') {
    reportRefusedTempDir();
    return 1;
  }
  if (!makeDir(tempDir, "agent temp dir %s, made with rc=%d", "Error on making agent temp dir %s"))
    return 1;
  // joinDir comes first in the condition, so a path that was cut is never created.
  if (!joinDir(cacheDir, baseDataDir, "/cache") ||
      !makeDir(cacheDir, "agent cache dir %s, made with rc=%d", "Error on making agent cache dir %s"))
    return 1;
  // Only composed, not created; the trailing slash is part of the value.
  if (!joinDir(keyDir, baseDataDir, "/keydb/")) return 1;
  ZYL_TRACE_MID(TRACE_START_STOP, "agent key dir %s", keyDir);
  if (!joinDir(scannerDir, baseDataDir, "/scanner") ||
      !makeDir(scannerDir, "agent scanner dir %s, made with rc=%d", "Error on making agent scanner dir %s"))
    return 1;
  // scannerDefaultDir is only composed as well, while uploadDir is also created.
  if (!joinDir(scannerDefaultDir, baseDataDir, "/scanner_default") ||
      !joinDir(uploadDir, baseDataDir, "/upload") ||
      !makeDir(uploadDir, "agent upload dir %s, made with rc=%d", "Error on making agent upload dir %s"))
    return 1;
  // This one lies below baseDir, not below baseDataDir like those before it.
  if (!joinDir(kpzkitDir, baseDir, "/kpzkit") ||
      !makeDir(kpzkitDir, "agent kpzkit dir %s, made with rc=%d", "Error on making agent kpzkit dir %s"))
    return 1;
  return 0;
}

int setLqsDir(void) {
  joinDir(lqsDir, baseDir, "/codeset");
  return 0;
}

int setNlsDir(void) {
  // %L and %N are not filled in here: they are the usual catalogue path placeholders for the
  // locale and the catalogue name, and joinDir copies them as plain text.
  joinDir(nlsDir, baseDir, "/nls/%L/%N.cat");
  return 0;
}

void printConfigurationParameters(void) {
  char name[kConfTraceSize];
  char value[kConfTraceSize];
  // Relies on the keys being numbered from 0 to CONF_KEY_COUNT - 1 without gaps.
  for (int key = 0; key < CONF_KEY_COUNT; ++key) {
    getConfigurationKey(key, name, sizeof name);
    if (getConfigurationValue(key, value, sizeof value) == CONF_OK)
      ZYL_TRACE_MID(TRACE_START_STOP, " - qoragent configuration key %s: %s", name, value);
    else
      ZYL_TRACE_MID(TRACE_START_STOP,
                    "printConfigurationParameters: value related to key %s not found in file.", name);
  }
}
