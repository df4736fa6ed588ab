// Reading the shared scanner registry: the first home directory and version it names.
#include "agent/common/system_info/oxa_info.h"
#include "agent/common/system_info/oxa_registry.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/system_info/system_info_limits.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/zyl_files.h"

namespace {

// Finds the scanner's program directory by reading the registry file below the configuration
// directory. initOXAinfo builds the path with getOXAIni, opens the file and passes the stream to
// readOxaRegistry, which hands each line of acceptable length to readLine. The result goes
// straight into the global OXAcfgDir, while a local Registry only remembers which keys were found.
// The home directory decides success; the version is merely traced.
constexpr char kOxaIniTail[] = "/oxa/oxa.ini";
constexpr char kHomeKey[] = "OXA_HomeDirectory";
constexpr char kVersionKey[] = "OXA_Version";
constexpr char kProgramDir[] = "/bin";

// What the registry names; each key's first line counts.
struct Registry {
  bool haveHome = false;
  bool haveVersion = false;
};

// One line of the registry: skipped when it holds '#' anywhere or no '='.
void readLine(char *line, Registry *r) {
  if (strchr(line, '#') != nullptr) return;
  char *eq = strchr(line, '=');
  if (eq == nullptr) return;
  *eq = '\0';
  // The line is split in place at its first '=', so a value may contain further ones.
  // "OXA_HomeDirectory = /opt/oxa" gives the key and "/opt/oxa" once both halves are trimmed.
  char *key = line, *value = eq + 1;
  zyl_trim(key);
  zyl_trim(value);
  // haveHome is set only after a usable value was stored, so an empty or overlong one leaves the
  // way open for a later line.
  if (!r->haveHome && strcmp(key, kHomeKey) == 0) {
    // An empty value names no home: "/bin" is not the scanner's program directory.
    if (*value == '\0') {
      ZYL_ERROR(TRACE_SYSTEM, "retrieve OXA property: empty OXA directory skipped");
      return;
    }
    std::string dir = std::string(value) + kProgramDir;
    // A size equal to the array is refused too, because the terminating zero needs a byte.
    if (dir.size() >= sizeof OXAcfgDir) {
      ZYL_ERROR(TRACE_SYSTEM, "retrieve OXA property: OXA directory too long: %s", value);
      return;
    }
    snprintf(OXAcfgDir, sizeof OXAcfgDir, "%s", dir.c_str());
    r->haveHome = true;
    ZYL_TRACE_MIN(TRACE_SYSTEM, "Found OXA directory: %s", OXAcfgDir);
  } else if (!r->haveVersion && strcmp(key, kVersionKey) == 0) {
    char version[kOxaVersionTraceChars + 1];
    snprintf(version, sizeof version, "%s", value);
    r->haveVersion = true;
    ZYL_TRACE_MIN(TRACE_SYSTEM, "Found OXA version: %s", version);
  }
}

}  // namespace

int getOXAIni(char *buffer, int length) {
  return qor::guarded(0, [&]() -> int {
    if (buffer == nullptr || length <= 0) return 0;
    char dir[kOxaIniPathSize];
    getConfDir(dir, sizeof dir);
    // snprintf returns the length the whole path needs without its terminator, so n equal to
    // length already means a cut path.
    int n = snprintf(buffer, static_cast<size_t>(length), "%s%s", dir, kOxaIniTail);
    buffer[length - 1] = '\0';
    return (n >= 0 && n < length) ? 1 : 0;
  });
}

namespace qor::system_info {

int readOxaRegistry(FILE *file) {
  Registry registry;
  // The line buffer goes also when a trace runs out of memory.
  struct LineBuffer {
    char *text = nullptr;
    ~LineBuffer() { free(text); }
  } buffer;
  size_t capacity = 0;
  ssize_t n;
  // Reading ends early once both keys are known; otherwise it goes on until getline returns -1.
  while ((!registry.haveHome || !registry.haveVersion) &&
         (n = getline(&buffer.text, &capacity, file)) > 0) {
    char *line = buffer.text;
    // The newline does not count towards the limit: 1023 bytes plus newline give n = 1024 and
    // content = 1023, which is still read.
    size_t content = static_cast<size_t>(n) - (line[n - 1] == '\n' ? 1 : 0);
    if (content > kOxaIniLineMax) {
      ZYL_TRACE_MID(TRACE_SYSTEM, "retrieve OXA property: line longer than %d bytes skipped",
                    static_cast<int>(kOxaIniLineMax));
      continue;
    }
    readLine(line, &registry);
  }
  return registry.haveHome ? 0 : 1;
}

}  // namespace qor::system_info

int initOXAinfo(void) {
  return qor::guarded(1, [&]() -> int {
    char path[kOxaIniPathSize];
    if (getOXAIni(path, sizeof path) != 1) {
      // No system call failed here, so the error number is named directly instead of taken from
      // errno.
      ZYL_ERROR(TRACE_SYSTEM, "retrieve OXA property: failure opening file %s errno = %d", path,
                ENAMETOOLONG);
      return 1;
    }
    // The "e" asks for close-on-exec, so programs started meanwhile do not inherit the descriptor.
    FILE *file = qor::files::openStream(path, "re");
    if (file == nullptr) {
      ZYL_ERROR(TRACE_SYSTEM, "retrieve OXA property: failure opening file %s errno = %d", path,
                errno);
      return 1;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> closing(file, fclose);
    return qor::system_info::readOxaRegistry(file);
  });
}
