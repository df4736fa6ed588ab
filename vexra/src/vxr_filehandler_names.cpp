// Names of a log set: splitting a file name into directory, base, number and extension, building
// the names of the active file and its backups, and rotation by renaming.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_filehandler.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxrmsg.h"

namespace {

// Splits a configured log file name into directory, base, number and extension, joins these back
// into the names of the set's members, and rotates the set by renaming. The parts live in
// VxrFileHandlerVars, which owns their text, and each split frees the earlier ones. Member names
// are built from the stored parts alone, so a split has to come before naming or rotation.
void replaceText(char **slot, char *text) {
  NysMemoryFree(*slot);
  *slot = text;
}

// Offset of the base name (after the last '/') and of its extension's '.' (npos when none): the
// extension never reaches into a directory name.
struct NameSplit {
  std::size_t baseStart;
  std::size_t dot;
};
NameSplit splitName(const std::string &name) {
  std::size_t slash = name.rfind('/');
  std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  // In "/var/log.d/app" the last '.' is at 8 but the base starts at 11, so there is no extension.
  if (dot != std::string::npos && dot < baseStart) dot = std::string::npos;
  return {baseStart, dot};
}

}  // namespace

int vxrGetNativePath(const char *source, char *destination) {
  if (source == nullptr || destination == nullptr) return 0;
  std::size_t i = 0;
  // The loop can fill VXR_FILE_NAME_MAX_LENGTH characters and the terminator follows, so
  // destination needs one byte more than that.
  for (; i < static_cast<std::size_t>(VXR_FILE_NAME_MAX_LENGTH) && source[i] != '\0'; ++i)
    destination[i] = source[i] == '\\' ? '/' : source[i];
  destination[i] = '\0';
  return 1;
}

// For "app1.log" the answer is 3. setFileName then inserts "_" at 4, so that backup 1 becomes
// "app1_1.log" and the digit is not taken for a member number.
std::int32_t vxrFHTrailingBaseDigit(const char *name) {
  if (name == nullptr || *name == '\0') return -1;
  std::string text(name);
  NameSplit split = splitName(text);
  std::size_t end = split.dot != std::string::npos ? split.dot : text.size();
  if (end <= split.baseStart) return -1;
  std::size_t last = end - 1;
  return text[last] >= '0' && text[last] <= '9' ? static_cast<std::int32_t>(last) : -1;
}

int vxrFHGetFileNameParts(const char *name, VxrFileHandlerVars *vars) {
  if (vars == nullptr) return 0;
  // The old parts go before the new name is checked: after a refused name base is NULL, and
  // vxrFHMemberName gives NULL too.
  replaceText(&vars->directory, nullptr);
  replaceText(&vars->base, nullptr);
  replaceText(&vars->extension, nullptr);
  vars->number = 0;
  const bool report = vars->logInternalErrs != 0;
  if (name == nullptr) {
    if (report)
      vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_VALUE_REQUIRED, vxrMsgText(VXRMSG_VALUE_REQUIRED),
                   VXR_PARM_STRING, "fileName", 0);
    return 0;
  }
  if (std::strlen(name) > static_cast<std::size_t>(VXR_FILE_NAME_MAX_LENGTH)) {
    if (report)
      vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_VALUE_TOO_LONG, vxrMsgText(VXRMSG_VALUE_TOO_LONG),
                   VXR_PARM_STRING, "fileName", VXR_PARM_INT, VXR_FILE_NAME_MAX_LENGTH, 0);
    return 0;
  }
  char native[VXR_FILE_NAME_MAX_LENGTH + 1];
  vxrGetNativePath(name, native);
  std::string text(native);
  NameSplit split = splitName(text);
  if (split.dot != std::string::npos) {
    vars->extension = NysStringDup(text.substr(split.dot + 1).c_str());
    text.erase(split.dot);
  }
  // "app12.log" is "app12" by now: digits stops at 3, the number is 12 and the base "app".
  std::size_t digits = text.size();
  while (digits > split.baseStart && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
  if (digits < text.size()) {
    errno = 0;
    long number = std::strtol(text.c_str() + digits, nullptr, 10);
    // A number too large for int32 counts as 0, and its digits are still cut from the base.
    vars->number = errno == 0 && number <= INT32_MAX ? static_cast<std::int32_t>(number) : 0;
    text.erase(digits);
  }
  vars->base = NysStringDup(text.substr(split.baseStart).c_str());
  std::string directory = split.baseStart == 0 ? std::string() : text.substr(0, split.baseStart - 1);
  // A file directly under the root keeps the root as its directory.
  if (split.baseStart == 1) directory = "/";
  // A bare name is tied to the working directory of this moment, so a later change of directory
  // does not move the set.
  if (directory.empty()) {
    char cwd[VXR_CWD_SIZE];
    CxStatus status = CxProcessGetCwd(cwd, sizeof cwd);
    if (!cxStatusIsOk(status)) {
      // Without a working directory the split still succeeds: directory stays NULL and member
      // names come out relative.
      VxrReportPlatformErr(status.kind, status.code);
      return vars->base != nullptr ? 1 : 0;
    }
    directory = cwd;
  }
  vars->directory = NysStringDup(directory.c_str());
  return vars->base != nullptr ? 1 : 0;
}

char *vxrSetFileNameParts(const char *directory, const char *base, std::int32_t number,
                          const char *extension) {
  if (base == nullptr) return nullptr;
  std::string name;
  if (directory != nullptr) {
    name = directory;
    // The root already ends in '/', so "/" and "app" give "/app".
    if (name.empty() || name.back() != '/') name += '/';
  }
  name += base;
  // Number 0 adds no digits: base "app" with extension "log" gives "app.log" for 0 and "app2.log"
  // for 2.
  if (number != 0) name += std::to_string(number);
  if (extension != nullptr) {
    name += '.';
    name += extension;
  }
  return NysStringDup(name.c_str());
}

char *vxrFHMemberName(const VxrFileHandlerVars *vars, std::int32_t number) {
  return vxrSetFileNameParts(vars->directory, vars->base, number, vars->extension);
}

// Needs maxFiles of at least 2, since with 1 the oldest member would be the active file itself.
// vxrFHLimitReached reports no limit below 2.
void vxrFHShiftBackups(VxrFileHandlerVars *vars, std::int32_t lowest) {
  char *oldest = vxrFHMemberName(vars, vars->maxFiles - 1);
  CxStatus status = CxFileNameRemove(oldest);
  if (!cxStatusIsOk(status) && status.code != ENOENT) vxrFHReportIoError(status, "remove", oldest);
  NysMemoryFree(oldest);
  // Runs from the highest number down, so each target has already been vacated. With maxFiles 4
  // and lowest 0, member 3 is removed, then 2 becomes 3, 1 becomes 2 and the active file 1.
  for (std::int32_t i = vars->maxFiles - 2; i >= lowest; --i) {
    char *from = vxrFHMemberName(vars, i);
    char *to = vxrFHMemberName(vars, i + 1);
    status = CxFileNameRename(from, to);
    if (!cxStatusIsOk(status) && status.code != ENOENT) vxrFHReportIoError(status, "rename", from);
    NysMemoryFree(from);
    NysMemoryFree(to);
  }
}

void vxrFileHandlerDoRollover(VxrFileHandlerVars *vars) {
  if (vars == nullptr) return;
  // Starting at 0 moves the active file as well. VxrFileHandlerFOpen closes it before this call
  // and opens the name anew afterwards.
  vxrFHShiftBackups(vars, 0);
  vars->size = 0;
}
