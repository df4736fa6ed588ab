// The rotating file handler and the multi-process file handler that shares its variables, name
// handling and properties.
#pragma once

#include <cstdint>

#include "lqs/lqs_codeset.h"
#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/cxstatus.h"
#include "vexra/src/vxr_types.h"

struct VxrFileHandlerVars {
  std::int32_t file;  // descriptor, -1 while closed
  unsigned char open;
  std::int64_t size;
  std::int32_t maxFileBytes;
  std::int32_t maxFiles;
  char *fullName;
  char *directory;
  char *base;
  char *extension;  // NULL: none
  std::int32_t number;
  lqs_cs_t encoding;  // NULL: UTF-8
  std::int32_t filePermission;
  std::int32_t dirPermission;
  unsigned char appending;
  unsigned char semSetUp;
  std::int32_t semKey;
  std::int32_t sem;
  unsigned char logInternalErrs;
  // Which file the open descriptor is, so that the name can be checked to still stand for it,
  // and the watch that tells when the name must be looked at again.
  std::uint64_t device;
  std::uint64_t inode;
  CxFileWatch watch;
  // 1 after a lock of the semaphore timed out, until a lock succeeds again.
  unsigned char semTimedOut;
};

void *VxrFileHandlerFAllocVars(void);
void VxrFileHandlerFFreeVars(void *vars);
void VxrFileHandlerFCfgChange(VxrObject *handler, const char *property);
void VxrFileHandlerFOpen(VxrObject *handler);
void VxrFileHandlerFClose(VxrObject *handler);
void VxrFileHandlerFProcess(VxrObject *handler, VxrEvent *event);

void VxrMultiProcFileHandlerFOpen(VxrObject *handler);
void VxrMultiProcFileHandlerFClose(VxrObject *handler);
void VxrMultiProcFileHandlerFProcess(VxrObject *handler, VxrEvent *event);
int vxrMultiProcFileHandlerInitSem(VxrFileHandlerVars *vars);
int vxrMultiProcFileHandlerLockSem(VxrFileHandlerVars *vars);
void vxrMultiProcFileHandlerUnlockSem(VxrFileHandlerVars *vars);
void vxrMultiProcFileHandlerDoRollover(VxrFileHandlerVars *vars);
// Copies the active file to backup 1 and empties it: 1 done, 0 the active file was kept as it is.
int vxrMultiProcFileHandlerRollActiveLog(VxrFileHandlerVars *vars);

// Name handling shared by both classes.
// Index of the base name's last character when it is a digit (the character before the
// extension's "."), else -1.
std::int32_t vxrFHTrailingBaseDigit(const char *name);
// Splits the name into directory, base, number and extension: 1, or 0 after reporting why not.
int vxrFHGetFileNameParts(const char *name, VxrFileHandlerVars *vars);
// The file name of a set member (number 0 is the active file, i a backup): new text or NULL.
char *vxrSetFileNameParts(const char *directory, const char *base, std::int32_t number,
                          const char *extension);
char *vxrFHMemberName(const VxrFileHandlerVars *vars, std::int32_t number);
// At most 255 characters of source with '/' for every '\': 1, or 0 for a NULL argument.
int vxrGetNativePath(const char *source, char *destination);
void vxrFileHandlerDoRollover(VxrFileHandlerVars *vars);
// Removes the oldest member and moves members lowest .. maxFiles - 2 one number up; a missing
// member is skipped without a report.
void vxrFHShiftBackups(VxrFileHandlerVars *vars, std::int32_t lowest);
void vxrFileHandlerCfgPerms(VxrObject *handler, const char *text);
void vxrFileHandlerCfgDirPerms(VxrObject *handler, const char *text);

// Shared steps: 1 when the size has reached the limit and the set rotates (an empty file never
// does); opening the active file (no symbolic link, regular files only); reporting.
int vxrFHLimitReached(const VxrFileHandlerVars *vars, std::int64_t size);
// The status of the opened file goes to opened when it is given.
CxStatus vxrFHOpenLogFile(std::int32_t *fd, const char *name, int flags, std::int32_t mode,
                          CxFileStatus *opened = nullptr);
void vxrFHMakeDirectory(const VxrFileHandlerVars *vars);
void vxrFHReportIoError(CxStatus status, const char *operation, const char *path);
// Writes text converted to the handler's encoding: bytes written, or -1 after reporting. A write
// that fails part-way is cut back to where it began (vars->size then holds the file's size), so
// that no record is left half written for the next one to be glued onto.
std::int64_t vxrFHWriteText(VxrFileHandlerVars *vars, const char *text);
// The same for length bytes of text (nothing is written for none).
std::int64_t vxrFHWriteBytes(VxrFileHandlerVars *vars, const char *text, std::size_t length);
void vxrFHCloseFile(VxrFileHandlerVars *vars);
