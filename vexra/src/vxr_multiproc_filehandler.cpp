// The multi-process file handler: processes share one active file under a System V semaphore,
// and rotation copies it to the first backup and empties it in place.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/cxmutex.h"
#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_filehandler.h"
#include "vexra/src/vxr_handler.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxrmsg.h"

namespace {

// The copy of the active file is made under this suffix and takes the backup's name only when
// complete, so that a failed or interrupted copy leaves the backups and the active file as they
// were.
constexpr const char *kPartialSuffix = ".part";

VxrFileHandlerVars *fileVars(VxrObject *handler) {
  return handler != nullptr ? static_cast<VxrFileHandlerVars *>(handler->vars) : nullptr;
}

void reportRollover(const VxrFileHandlerVars *vars, std::int32_t number, const char *name) {
  if (vars->logInternalErrs)
    vxrIntlLogVA(VXR_LEVEL_WARN, number, vxrMsgText(number), VXR_PARM_STRING, name, 0);
}

// Copies the active file into a new file at path: 0 done, else the message number of the side
// that failed (72 reading the active file, 73 writing the copy).
std::int32_t copyActive(VxrFileHandlerVars *vars, const char *path) {
  std::int32_t out = -1;
  CxStatus status = vxrFHOpenLogFile(&out, path, O_WRONLY | O_CREAT | O_TRUNC, vars->filePermission);
  if (!cxStatusIsOk(status)) {
    std::fprintf(stderr, "ERR opening %s pre rollover\n", path);
    return VXRMSG_ROLLOVER_WRITE;
  }
  std::int32_t failure = 0;
  if (!cxStatusIsOk(CxFileSeek(&vars->file, 0, SEEK_SET))) failure = VXRMSG_ROLLOVER_READ;
  char piece[VXR_ROLLOVER_COPY_SIZE];
  while (failure == 0) {
    std::size_t got = 0;
    if (!cxStatusIsOk(CxFileRead(&vars->file, piece, sizeof piece, &got))) {
      failure = VXRMSG_ROLLOVER_READ;
      break;
    }
    if (got == 0) break;
    std::size_t written = 0;
    if (!cxStatusIsOk(CxFileWrite(&out, piece, got, &written)) || written != got)
      failure = VXRMSG_ROLLOVER_WRITE;
  }
  if (!cxStatusIsOk(CxFileFlush(&out)) && failure == 0) failure = VXRMSG_ROLLOVER_WRITE;
  if (!cxStatusIsOk(CxFileClose(&out)) && failure == 0) failure = VXRMSG_ROLLOVER_WRITE;
  return failure;
}

}  // namespace

int vxrMultiProcFileHandlerInitSem(VxrFileHandlerVars *vars) {
  CxStatus status = CxSemOpen(&vars->sem, static_cast<key_t>(vars->semKey));
  if (!cxStatusIsOk(status)) {
    vxrFHReportIoError(status, "semaphore of", vars->fullName);
    return 0;
  }
  vars->semSetUp = 1;
  return 1;
}

// A holder that does not give the semaphore back (a stopped process) would cost every record the
// whole wait: after one lock timed out, records only try for it, without waiting and without a
// report, until a lock succeeds again.
int vxrMultiProcFileHandlerLockSem(VxrFileHandlerVars *vars) {
  const bool waited = !vars->semTimedOut;
  CxStatus status = waited ? CxSemLock(&vars->sem) : CxSemTryLock(&vars->sem);
  if (cxStatusIsOk(status)) {
    vars->semTimedOut = 0;
    return 1;
  }
  const bool timedOut = status.code == CX_CODE_TIMED_OUT;
  if (waited || !timedOut) vxrFHReportIoError(status, "lock of", vars->fullName);
  if (timedOut) vars->semTimedOut = 1;
  return 0;
}

void vxrMultiProcFileHandlerUnlockSem(VxrFileHandlerVars *vars) {
  CxStatus status = CxSemUnlock(&vars->sem);
  if (!cxStatusIsOk(status)) vxrFHReportIoError(status, "unlock of", vars->fullName);
}

int vxrMultiProcFileHandlerRollActiveLog(VxrFileHandlerVars *vars) {
  char *backup = vxrFHMemberName(vars, 1);
  if (backup == nullptr) return 0;
  const std::string partial = std::string(backup) + kPartialSuffix;
  std::int32_t failure = copyActive(vars, partial.c_str());
  if (failure != 0) {
    CxFileNameRemove(partial.c_str());
    reportRollover(vars, failure, failure == VXRMSG_ROLLOVER_READ ? vars->fullName : backup);
    NysMemoryFree(backup);
    return 0;
  }
  // Complete: the older backups move up and the copy becomes backup 1.
  vxrFHShiftBackups(vars, 1);
  CxStatus status = CxFileNameRename(partial.c_str(), backup);
  int done = 0;
  if (!cxStatusIsOk(status)) {
    vxrFHReportIoError(status, "rename", partial.c_str());
    CxFileNameRemove(partial.c_str());
    reportRollover(vars, VXRMSG_ROLLOVER_WRITE, backup);
  } else {
    status = CxFileTrunc(&vars->file);
    if (!cxStatusIsOk(status)) vxrFHReportIoError(status, "truncate", vars->fullName);
    done = cxStatusIsOk(status) ? 1 : 0;
    if (done) vars->size = 0;
  }
  NysMemoryFree(backup);
  return done;
}

void vxrMultiProcFileHandlerDoRollover(VxrFileHandlerVars *vars) {
  if (vars != nullptr) vxrMultiProcFileHandlerRollActiveLog(vars);
}

void VxrMultiProcFileHandlerFOpen(VxrObject *handler) {
  VxrFileHandlerVars *vars = fileVars(handler);
  if (vars == nullptr || vars->fullName == nullptr || vars->open) return;
  if (!vars->semSetUp && !vxrMultiProcFileHandlerInitSem(vars)) return;
  vxrFHMakeDirectory(vars);
  CxStatus status = vxrFHOpenLogFile(&vars->file, vars->fullName, O_RDWR | O_CREAT | O_APPEND,
                                     vars->filePermission);
  if (!cxStatusIsOk(status)) {
    vxrFHReportIoError(status, "open", vars->fullName);
    return;
  }
  vars->open = 1;
}

void VxrMultiProcFileHandlerFClose(VxrObject *handler) {
  VxrFileHandlerVars *vars = fileVars(handler);
  if (vars != nullptr) vxrFHCloseFile(vars);
}

void VxrMultiProcFileHandlerFProcess(VxrObject *handler, VxrEvent *event) {
  VxrFileHandlerVars *vars = fileVars(handler);
  if (vars == nullptr || !handler->enabled.load()) return;
  VxrMultiProcFileHandlerFOpen(handler);
  if (!vars->open) return;
  CxThreadBuff record;
  CxStringBuff *text = record.get();
  if (vxrIntlHandlerDoFmtInto(handler, event, text)) {
    // A record that cannot get the lock in time is still written, only without rotation: losing
    // records to a stuck holder would lose what explains it. The size is read in either case, so
    // that a write cut off part-way can be taken back.
    const int locked = vxrMultiProcFileHandlerLockSem(vars);
    std::int64_t size = vars->size;
    CxStatus status = CxFileGetSize(&vars->file, &size);
    if (!cxStatusIsOk(status)) vxrFHReportIoError(status, "size of", vars->fullName);
    vars->size = size;
    if (locked && vxrFHLimitReached(vars, size)) vxrMultiProcFileHandlerDoRollover(vars);
    std::int64_t written = vxrFHWriteBytes(vars, text->data, static_cast<std::size_t>(text->length));
    if (written > 0) vars->size += written;
    if (locked) vxrMultiProcFileHandlerUnlockSem(vars);
  }
  VxrBasicObjectFLog(handler, event);
}
