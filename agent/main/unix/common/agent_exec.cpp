// The agent program started again by itself (the daemon by -g, the certificate import by
// -impcert): where the program is, and the environment in which it finds the SSL toolkit.
#include "agent/main/unix/common/agent_exec.h"

#include <limits.h>
#include <string.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/system.h"

namespace qor::agent {

using qor::sys::os;

// LD_LIBRARY_PATH of the daemon: the toolkit's library directory first, then the inherited
// entries that are absolute (an empty or relative entry would search the working directory).
std::string toolkitLibraryPath(const char *toolkitLib) {
  std::string path = toolkitLib;
  const char *old = os().getEnv("LD_LIBRARY_PATH");
  if (old == nullptr) {
    ZYL_TRACE_MID(TRACE_START_STOP, "Setting a new environment variable %s", path.c_str());
    return path;
  }
  ZYL_TRACE_MID(TRACE_START_STOP, "Environment variable %s before adding Kpzkit path: %s",
                "LD_LIBRARY_PATH", old);
  std::string rest = old;
  size_t begin = 0;
  while (begin <= rest.size()) {
    size_t end = rest.find(':', begin);
    if (end == std::string::npos) end = rest.size();
    std::string entry = rest.substr(begin, end - begin);
    if (!entry.empty() && entry[0] == '/') path += ":" + entry;
    begin = end + 1;
  }
  ZYL_TRACE_MID(TRACE_START_STOP, "Environment variable after adding Kpzkit path: %s", path.c_str());
  return path;
}

// The environment of the daemon: this process's, with the library path replaced.
std::vector<std::string> environmentWithLibraryPath(const std::string &libraries) {
  std::vector<std::string> environment;
  for (char **e = os().environment(); e != nullptr && *e != nullptr; ++e)
    if (strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) environment.push_back(*e);
  environment.push_back("LD_LIBRARY_PATH=" + libraries);
  return environment;
}

// Where the agent program is: this process's own executable, by absolute path.
std::vector<std::string> programCandidates() {
  std::vector<std::string> candidates;
  char resolved[PATH_MAX];
  if (os().realPath("/proc/self/exe", resolved) != nullptr) candidates.push_back(resolved);
  if (global_argv[0] == '/') candidates.push_back(global_argv);
  if (baseDir[0] == '/') candidates.push_back(std::string(baseDir) + "/qoragent");
  return candidates;
}

}  // namespace qor::agent
