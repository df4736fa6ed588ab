// '..' steps of directory paths, path checks and separators.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"

using qor::sys::os;

namespace {

// Position of the first "/.." that is followed by '/' or ends the path, or npos.
size_t firstStepUp(const std::string &path) {
  // A name that merely begins with two dots is passed over: in "/opt/a/..b" the match at 6 is
  // followed by 'b', so the search goes on from 7.
  for (size_t at = path.find("/.."); at != std::string::npos; at = path.find("/..", at + 1)) {
    size_t after = at + 3;
    if (after == path.size() || path[after] == '/') return at;
  }
  return std::string::npos;
}

}  // namespace

// Each round removes one ".." together with the component before it, working on a copy. The
// caller's text changes only when all steps resolve, and an empty path counts as resolved.
int resolvePath(char *path) {
  return qor::guarded(1, [&]() -> int {
    if (path == nullptr) return 1;
    std::string text = path;
    for (;;) {
      if (!text.empty() && text[0] == '.') {
        ZYL_ERROR(TRACE_INSTALL, "resolvePath - the path starts with a .");
        return 1;
      }
      size_t step = firstStepUp(text);
      if (step == std::string::npos) {
        ZYL_TRACE_MIN(TRACE_INSTALL, "resolvePath - anything to resolve");
        break;
      }
      // A step at position 0 has no component before it, and step - 1 would wrap around.
      // "/a/../.." first becomes "/.." and is then refused here.
      size_t before = step == 0 ? std::string::npos : text.rfind('/', step - 1);
      if (before == std::string::npos) {
        ZYL_ERROR(TRACE_INSTALL, "resolvePath - the path is wrong");
        return 1;
      }
      // In "/opt/a/../b" step is 6, before 4 and rest 10, which gives "/opt/" + "b". For
      // "/opt/a/.." rest lies past the end, so "/opt/" remains.
      size_t rest = step + 4;  // past "/../"
      text = text.substr(0, before + 1) + (rest < text.size() ? text.substr(rest) : std::string());
      ZYL_TRACE_MIN(TRACE_INSTALL, "resolvePath - the absolute path now is %s", text.c_str());
    }
    // Resolving only shortens the text, so it fits where the caller's path was.
    memcpy(path, text.c_str(), text.size() + 1);
    return 0;
  });
}

// Gives 1 for whatever stat finds, file or directory, and 0 for a null path or a failed stat of
// any kind.
int checkPath(const char *path) {
  if (path == nullptr) return 0;
  ZYL_TRACE_MAX(TRACE_INSTALL, "Checking path %s", path);
  struct stat st;
  if (os().stat(path, &st) != 0) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "The path %s is not present", path);
    return 0;
  }
  ZYL_TRACE_MIN(TRACE_INSTALL, "Path %s found", path);
  return 1;
}

// Works in place, one character for another, so the length stays the same.
void correctWinPath(char *text) {
  if (text == nullptr) return;
  for (char *p = text; *p != '\0'; ++p)
    if (*p == '\\') *p = '/';
}
