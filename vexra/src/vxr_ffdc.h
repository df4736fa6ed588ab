// First-failure data capture: the trigger handler (trigger filter, repeat time, dated capture
// directory, disk quota) and the file-copy handler that copies or zips files into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexra/src/vxr_types.h"

// Registers the two capture classes when the class registry lacks them (once per registry life).
void VxrInitFFDCExtensions(void);

// ---- Trigger handler ----
void *VxrFFDCTriggerHandlerFAllocVars(void);
void VxrFFDCTriggerHandlerFFreeVars(void *vars);
void VxrFFDCTriggerHandlerFCfgChange(VxrObject *handler, const char *property);
void VxrFFDCTriggerHandlerFOpen(VxrObject *handler);
void VxrFFDCTriggerHandlerFClose(VxrObject *handler);

// Getters: new copies of texts, the filter with a reference for the caller; NULL, 0 or 0.0 when
// the object is not a capture handler.
char *VxrFFDCTriggerHandlerGetBaseDir(VxrObject *handler);
std::int64_t VxrFFDCTriggerHandlerGetMaxDisk(VxrObject *handler);
VxrObject *VxrFFDCTriggerHandlerGetFilter(VxrObject *handler);
char *VxrFFDCTriggerHandlerGetFilterName(VxrObject *handler);
std::int64_t VxrFFDCTriggerHandlerGetInterval(VxrObject *handler);
char *VxrFFDCTriggerHandlerGetQuotaPolicy(VxrObject *handler);
double VxrFFDCTriggerHandlerGetFirstWarning(VxrObject *handler);
double VxrFFDCTriggerHandlerGetSecondWarning(VxrObject *handler);

// Setters and their lock-free twins. A base directory must be absolute and not the root.
void VxrFFDCTriggerHandlerSetBaseDir(VxrObject *handler, const char *path);
void vxrIntlFFDCTriggerHandlerSetBaseDir(VxrObject *handler, const char *path);
void VxrFFDCTriggerHandlerSetMaxDisk(VxrObject *handler, std::int64_t bytes);
void vxrIntlFFDCTriggerHandlerSetMaxDisk(VxrObject *handler, std::int64_t bytes);
void VxrFFDCTriggerHandlerSetInterval(VxrObject *handler, std::int64_t milliseconds);
void vxrIntlFFDCTriggerHandlerSetInterval(VxrObject *handler, std::int64_t milliseconds);
void VxrFFDCTriggerHandlerSetFilter(VxrObject *handler, VxrObject *filter);
void vxrIntlFFDCTriggerHandlerSetFilter(VxrObject *handler, VxrObject *filter);
void VxrFFDCTriggerHandlerSetFilterName(VxrObject *handler, const char *name);
void vxrIntlFFDCTriggerHandlerSetFilterName(VxrObject *handler, const char *name);
void VxrFFDCTriggerHandlerSetQuotaPolicy(VxrObject *handler, const char *policy);
void vxrIntlFFDCTriggerHandlerSetQuotaPolicy(VxrObject *handler, const char *policy);
void VxrFFDCTriggerHandlerSetFirstWarning(VxrObject *handler, double fraction);
void vxrIntlFFDCTriggerHandlerSetFirstWarning(VxrObject *handler, double fraction);
void VxrFFDCTriggerHandlerSetSecondWarning(VxrObject *handler, double fraction);
void vxrIntlFFDCTriggerHandlerSetSecondWarning(VxrObject *handler, double fraction);

// Capture steps (API lock held).
// 1 when the event starts a capture (filter passes and the repeat time has gone by).
int vxrShouldFFDCActionOccur(VxrObject *handler, VxrEvent *event);
int vxrIntlIsTriggerLoggable(VxrObject *filter, VxrEvent *event);
// The event's capture directory (ending in "/"), created and stored on the event as "ffdcDir".
char *vxrMakeFFDCDir(VxrObject *handler, VxrEvent *event);
// 1 when a name has the layout of a capture directory ("YYYY.MM.DD").
int vxrIsFFDCDirName(const char *name);
// Bytes used inside the capture directories directly below the base directory.
std::int64_t vxrCountFFDCSpaceUsed(const char *baseDir);
// 1 when a capture of that many bytes may go ahead under the quota policy.
int vxrIsFFDCSpaceAvailable(VxrObject *handler, std::int64_t bytesNeeded);
// Deletes the oldest captured files down to the first warning level: 1 when that level is met.
int vxrFFDCCleanup(VxrObject *handler);

// One captured file as the clean-up sees it.
struct VxrFFDCFileData {
  std::int64_t size;
  std::int64_t modifyTime;
  std::string captureDir;  // the capture directory it lies in
  std::string path;        // its path below that directory
};
// Collects the regular files inside the capture directories below the base directory.
void vxrFindAllFileData(const char *baseDir, std::vector<VxrFFDCFileData> *list);
// Orders two records oldest first.
bool vxrCompareFileAges(const VxrFFDCFileData &a, const VxrFFDCFileData &b);

// ---- File-copy handler ----
void *VxrFileCopyHandlerFAllocVars(void);
void VxrFileCopyHandlerFFreeVars(void *vars);
void VxrFileCopyHandlerFCfgChange(VxrObject *handler, const char *property);
void VxrFileCopyHandlerFProcess(VxrObject *handler, VxrEvent *event);

char *VxrFileCopyHandlerGetFiles(VxrObject *handler);
char *VxrFileCopyHandlerGetZipFile(VxrObject *handler);
char *VxrFileCopyHandlerGetZipCmdPath(VxrObject *handler);
void VxrFileCopyHandlerSetFiles(VxrObject *handler, const char *list);
void vxrIntlFileCopyHandlerSetFiles(VxrObject *handler, const char *list);
// A plain file name inside the capture directory; ".zip" is added when it lacks it.
void VxrFileCopyHandlerSetZipFile(VxrObject *handler, const char *name);
void vxrIntlFileCopyHandlerSetZipFile(VxrObject *handler, const char *name);
void VxrFileCopyHandlerSetZipCmdPath(VxrObject *handler, const char *path);
void vxrIntlFileCopyHandlerSetZipCmdPath(VxrObject *handler, const char *path);

int vxrFileExists(const char *path);
// 1 when the path names a zip program that may be run under the agent's rights: an absolute
// path of a regular file owned by root or by the agent's user, writable by nobody else.
int vxrZipProgramTrusted(const char *path);
int vxrIsFilenameUnsafe(const char *text);
// 1 when at least one listed file can be captured; message 62 for each that cannot.
int vxrFCHValidateFilesToCopy(const char *list, const char *handlerName);
void vxrFileCopyHandlerCopyToDir(const char *list, const char *directory, const char *handlerName);
void vxrFCHDoFileCopy(const char *file, const char *directory, const char *handlerName);
void vxrFileCopyHandlerCopyToZip(const char *zipProgram, const char *list, std::int32_t count,
                                 const char *directory, const char *archiveName,
                                 const char *handlerName);
// Test seam: the zip program's deadline in milliseconds; answers the previous one.
std::int64_t vxrFFDCSetZipTimeout(std::int64_t milliseconds);
