// The configuration directory and single keys of the agent configuration file, read without the
// configuration module (the setup tool reads them before anything is loaded).
#include <stdio.h>
#include <string.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/configuration/dirs/dirs_limits.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/zyl_files.h"
#include "sysroot/sysroot.h"

using namespace qor::dirs;

namespace {

// Retrieving the configuration directory: the buffers of the callers hold 512 bytes.
constexpr size_t kCfgDirBuffer = 512;

// The text is cut so that its terminator always fits: with size 5, "/data/dir" gives n = 4 and the
// buffer holds "/dat". A size of zero or less writes nothing, not even the terminator.
void copyCut(char *buffer, int size, const char *text) {
  if (size <= 0) return;
  size_t n = strnlen(text, static_cast<size_t>(size) - 1);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace

// Success is 1 and a null buffer gives 0, the reverse of the other readers here. The caller must
// own the full 512 bytes, since no size is passed; a longer path is cut to 511 characters.
int retrieveCfgDir(char *buffer) {
  if (buffer == nullptr) return 0;
  snprintf(buffer, kCfgDirBuffer, "%s", qor::sysrootPath(kCfgDirWithSlash).c_str());
  return 1;
}

// Gives 0 with the value, 2 when there is no configuration file, and 1 for other failures. A value
// longer than the buffer is cut and still counts as found.
int getAgentValueFromIni(char *buffer, int size, const char *key) {
  return qor::guarded(1, [&]() -> int {
    if (buffer == nullptr || key == nullptr) {
      ZYL_ERROR(TRACE_INSTALL, "Error: agent_install_dir is NULL");
      return 1;
    }
    // Cleared before the file is looked for, so a failed lookup leaves an empty string and not an
    // earlier value.
    if (size > 0) memset(buffer, 0, static_cast<size_t>(size));
    char confDir[kIniPathMax + 1] = "";
    if (getConfDir(confDir, sizeof confDir) != 0 || confDir[0] == '\0') {
      ZYL_ERROR(TRACE_INSTALL, "Error: getConfDir() failed");
      return 1;
    }
    std::string path = std::string(confDir) + "/" + kAgentIniName;
    // The slash and file name add 13 characters, so a directory longer than 498 is where this cut
    // begins.
    if (path.size() > kIniPathMax) path.resize(kIniPathMax);
    PropList *list = nullptr;
    int rc = createPropList(path.c_str(), &list);
    if (rc == 2) {
      ZYL_TRACE_MIN(TRACE_INSTALL,
                    "Old qoragent.ini file was not found - assuming pristine install");
      return 2;
    }
    if (rc == 6) {
      ZYL_ERROR(TRACE_INSTALL, "Error: error reading old agent configuration file %s",
                path.c_str());
      return 1;
    }
    if (rc != 0) {
      ZYL_ERROR(TRACE_INSTALL, "Error: error parsing file %s (rc=%d)", path.c_str(), rc);
      return 1;
    }
    int result = 1;
    // A null entry starts the walk and each entry then leads to the next. The first exact match
    // ends it, so a later entry of the same name is ignored.
    for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
      PropEntry *entry = static_cast<PropEntry *>(e);
      if (entry->name != nullptr && strcmp(entry->name, key) == 0) {
        copyCut(buffer, size, entry->value != nullptr ? entry->value : "");
        ZYL_TRACE_MIN(TRACE_INSTALL, "Value of %s in %s: %s", key, path.c_str(), buffer);
        result = 0;
        break;
      }
    }
    if (result != 0)
      ZYL_ERROR(TRACE_INSTALL, "Error: key %s not found in file %s", key, path.c_str());
    deletePropList(list);
    return result;
  });
}

int getAgentInstallDir(char *buffer, int size) {
  return qor::guarded(
      1, [&]() -> int { return getAgentValueFromIni(buffer, size, "agent_base_dir"); });
}

// Passes the reader's 1 or 2 on with an empty buffer. On success the value has its ".." steps
// removed where that is possible.
int readAgentBaseDir(char *buffer, int size) {
  char value[kConfValueSize] = "";
  int rc = getAgentInstallDir(value, sizeof value);
  if (rc != 0) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return rc;
  }
  char resolved[kConfValueSize];
  memcpy(resolved, value, sizeof value);
  // A path that cannot be resolved is no error: "/../agent" is handed on as written, while
  // "/opt/qor/bin/../agent" becomes "/opt/qor/agent".
  const char *chosen = resolvePath(resolved) == 0 ? resolved : value;
  if (buffer != nullptr) copyCut(buffer, size, chosen);
  return 0;
}
