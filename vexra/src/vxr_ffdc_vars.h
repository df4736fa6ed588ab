// Class variables of the capture handlers and small helpers their sources share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_internal.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxr_types.h"

// The file-copy handler's own settings (owned texts, NULL until set).
struct VxrFileCopySettings {
  char *filesToCopy;
  char *zipFileName;  // NULL: copy the files one by one
  char *zipCmdPath;
  // 1 once an archive could not be made for want of a usable zip program, until the next open.
  unsigned char zipProblemReported;
};

// Variables of a trigger handler; the file-copy handler adds its settings in the last field.
struct VxrFFDCTriggerVars {
  unsigned char open;
  char *baseDir;
  std::int64_t maxDiskSpace;
  char *triggerFilter;
  VxrObject *filter;  // one reference held
  std::int64_t triggerRepeatTime;
  std::int64_t lastCaptureTime;  // event time of the last capture, 0: none yet
  char *quotaPolicy;
  double firstWarning;
  double secondWarning;
  VxrFileCopySettings *copy;
};

// The variables of a capture handler, NULL for any other object.
VxrFFDCTriggerVars *vxrFFDCVars(VxrObject *handler);
// The copy settings of a file-copy handler, NULL for any other object.
VxrFileCopySettings *vxrFFDCCopySettings(VxrObject *handler);
// Fills new trigger variables with their defaults, or frees what they hold.
VxrFFDCTriggerVars *vxrFFDCAllocTriggerVars(void);
void vxrFFDCFreeTriggerVars(VxrFFDCTriggerVars *vars);

// Replaces the owned text in the slot by a copy of the text (NULL clears it); without memory the
// old text stays and message 10 is logged.
void vxrFFDCSetText(char **slot, const char *text);
// The native form of a path (at most 255 characters, '/' separators).
std::string vxrFFDCNativePath(const char *path);
// A byte count as a message argument: the message texts read 32-bit numbers, so larger counts
// show as the largest one rather than as a wrapped value.
long vxrFFDCMsgBytes(std::int64_t bytes);
// The handler's name for messages ("" when it has none).
const char *vxrFFDCName(const VxrObject *handler);

// Calls visit with the native form of every entry of a capture list (blank-separated, double
// quotes group a path with blanks).
void vxrFFDCForEachListed(const char *list, const std::function<void(const std::string &)> &visit);
// 1 when the path names a regular file of its own (a link is not followed), with its size.
int vxrFFDCCapturableSize(const std::string &native, std::int64_t *size);

// Runs read(vars) on the handler's variables under the API lock; the fallback when the lock
// cannot be taken or the object is no capture handler.
template <class R, class F>
R vxrFFDCReadVars(VxrObject *handler, R fallback, F read) {
  return vxrUnderLock<R>(fallback, [&]() -> R {
    VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
    return vars == nullptr ? fallback : read(vars);
  });
}

// Hands the text of the object's property to apply(text) when it has one.
template <class Apply>
void vxrFFDCWithProperty(VxrObject *handler, const char *property, Apply apply) {
  char *text = vxrIntlGetObjProp(handler, property, nullptr);
  if (text != nullptr) apply(text);
  NysMemoryFree(text);
}
