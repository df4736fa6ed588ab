// Packing the captured files into a zip archive by running the configured zip program without a
// shell, within a deadline, since it runs under the logging lock.
#include <atomic>
#include <string>
#include <vector>

#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/cxprocess.h"
#include "vexra/src/vffdcmsg.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_ffdc.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_ffdc_vars.h"

namespace {

std::atomic<std::int64_t> g_zipTimeoutMs{VXR_FFDC_ZIP_TIMEOUT_MS};

// The zip program's arguments: a blank as its name, quiet, paths junked, the archive, then the
// files. A file path is made to start with '/' or "./", so that no name can pass for an option.
std::vector<std::string> zipArguments(const std::string &archive, const char *list) {
  std::vector<std::string> args{" ", "-q", "-j", archive};
  vxrFFDCForEachListed(list, [&](const std::string &native) {
    if (!vxrFFDCCapturableSize(native, nullptr)) return;
    args.push_back(native[0] == '/' ? native : "./" + native);
  });
  return args;
}

// Runs the program and waits for it: true when it ended by itself with status 0. A child still
// running at the deadline is killed, so that logging never hangs on it.
bool runZip(const char *program, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  CxStatus status = CxProcessCreate(&pid, program, argv.data(), VXR_FFDC_ZIP_UMASK);
  if (!cxStatusIsOk(status)) {
    VxrReportPlatformErr(status.kind, status.code);
    return false;
  }
  CxProcessStatus ended{};
  status = CxProcessWaitFor(&pid, &ended, 1, g_zipTimeoutMs.load());
  bool ok = cxStatusIsOk(status) && ended.ended && !ended.signaled && ended.exitCode == 0;
  if (!cxStatusIsOk(status)) {
    VxrReportPlatformErr(status.kind, status.code);
    if (status.code == CX_CODE_TIMED_OUT) {
      CxProcessKill(&pid);
      CxProcessWaitFor(&pid, &ended, 1);
    }
  }
  CxProcessRelease(&pid);
  return ok;
}

}  // namespace

int vxrZipProgramTrusted(const char *path) {
  if (path == nullptr || path[0] != '/') return 0;
  CxFileStatus program{};
  if (!cxStatusIsOk(CxFileNameGetStatus(path, &program, true))) return 0;
  const bool owner = program.owner == 0 || program.owner == CxProcessGetUserID();
  return program.type == CX_FILE_REGULAR && owner && (program.permissions & 022) == 0 ? 1 : 0;
}

std::int64_t vxrFFDCSetZipTimeout(std::int64_t milliseconds) {
  return g_zipTimeoutMs.exchange(milliseconds);
}

void vxrFileCopyHandlerCopyToZip(const char *zipProgram, const char *list, std::int32_t,
                                 const char *directory, const char *archiveName,
                                 const char *handlerName) {
  if (zipProgram == nullptr || directory == nullptr || archiveName == nullptr) return;
  // The directory ends in "/", so the path holds "//", which names the same file.
  const std::string archive = std::string(directory) + "/" + archiveName;
  if (!vxrFCHValidateFilesToCopy(list, handlerName)) {
    if (vxrFileExists(archive.c_str())) return;
  } else if (runZip(zipProgram, zipArguments(archive, list)) && vxrFileExists(archive.c_str())) {
    return;
  }
  // A zip program that failed may have left a partial archive: that is no capture either.
  if (vxrFileExists(zipProgram))
    vffdcIntlLogVA(VXR_LEVEL_ERROR, VFFDCMSG_ZIP_NOT_CREATED,
                   vffdcMsgText(VFFDCMSG_ZIP_NOT_CREATED), VXR_PARM_STRING, archive.c_str(), 0);
  else
    vffdcIntlLogVA(VXR_LEVEL_ERROR, VFFDCMSG_ZIP_COMMAND_BAD,
                   vffdcMsgText(VFFDCMSG_ZIP_COMMAND_BAD), VXR_PARM_STRING, zipProgram, 0);
}
