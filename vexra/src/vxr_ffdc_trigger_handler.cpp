// The failure-capture trigger handler: its settings and properties, opening and closing, the
// trigger decision and the dated capture directory; and the registration of the capture classes.
#include <cstring>
#include <ctime>

#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vffdcmsg.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_filehandler.h"
#include "vexra/src/vxr_ffdc.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_ffdc_vars.h"
#include "vexra/src/vxr_handler.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_internal.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

constexpr const char *kTriggerClass = "vxr_ffdc_trigger_handler";
constexpr const char *kFileCopyClass = "vxr_ffdc_filecopy_handler";
// The first entry is the default that vxrFFDCAllocTriggerVars copies, so the order matters. The
// quota decision compares against the same spellings.
constexpr const char *kPolicies[] = {"QUOTA_IGNORE", "QUOTA_AUTODELETE", "QUOTA_SUSPEND"};

// An absolute path with at least one component that is neither "." nor ".."; a ".." anywhere
// could lead back to the root or out of the tree, so it is refused as well.
bool isUsableBaseDir(const std::string &path) {
  if (path.empty() || path[0] != '/') return false;
  bool named = false;
  std::size_t start = 0;
  // The bound includes path.size() so that a trailing slash ends in one last empty part. "/" and
  // "/./" give only empty or "." parts and are refused, "/var/./log" passes, and "/var/../log"
  // fails at its second part.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") named = true;
    start = slash + 1;
  }
  return named;
}

// Creates the directory with its missing parents; 0 when it exists afterwards.
std::int32_t makeDirs(const char *path) {
  CxFilePath p;
  if (!CxInitFilePath(&p, path)) return CX_CODE_BAD_ARGUMENT;
  return CxFilePathMkdirs(&p, VXR_FFDC_DIR_MODE);
}

}  // namespace

// ---- Shared helpers ----

VxrFFDCTriggerVars *vxrFFDCVars(VxrObject *handler) {
  if (vxrObjectKind(handler) != VXR_KIND_HANDLER || handler->vars == nullptr) return nullptr;
  // The allocation function identifies the class, which is what makes the cast below valid. A
  // further class built on these variables has to be added here, or every function that starts
  // with this lookup will ignore its handlers.
  VxrFAllocVars alloc = handler->cls->FAllocVars;
  if (alloc != VxrFFDCTriggerHandlerFAllocVars && alloc != VxrFileCopyHandlerFAllocVars)
    return nullptr;
  return static_cast<VxrFFDCTriggerVars *>(handler->vars);
}

VxrFFDCTriggerVars *vxrFFDCAllocTriggerVars(void) {
  // Zeroed memory supplies the remaining defaults: closed, no base directory, no filter, repeat
  // time 0 and no earlier capture.
  auto *vars = static_cast<VxrFFDCTriggerVars *>(
      vxrFFDCCheckPtr(NysMemoryCalloc(1, sizeof(VxrFFDCTriggerVars))));
  if (vars == nullptr) return nullptr;
  vars->quotaPolicy = static_cast<char *>(vxrFFDCCheckPtr(NysStringDup(kPolicies[0])));
  // A handler without a policy text is not handed out: the half-built block is freed and the
  // caller gets null.
  if (vars->quotaPolicy == nullptr) {
    NysMemoryFree(vars);
    return nullptr;
  }
  vars->maxDiskSpace = VXR_FFDC_DEFAULT_MAX_DISK;
  vars->firstWarning = VXR_FFDC_DEFAULT_FIRST_WARNING;
  vars->secondWarning = VXR_FFDC_DEFAULT_SECOND_WARNING;
  return vars;
}

void vxrFFDCFreeTriggerVars(VxrFFDCTriggerVars *vars) {
  if (vars == nullptr) return;
  NysMemoryFree(vars->baseDir);
  NysMemoryFree(vars->triggerFilter);
  NysMemoryFree(vars->quotaPolicy);
  // The filter reference is taken out first and released last, when the variables that held it are
  // already gone. The copy settings are not freed here.
  VxrObject *filter = vars->filter;
  vars->filter = nullptr;
  NysMemoryFree(vars);
  vxrIntlReleaseObject(filter);
}

void vxrFFDCSetText(char **slot, const char *text) {
  char *copy = nullptr;
  if (text != nullptr) {
    // The copy is made before the old text is freed, so text may even point into the slot's own
    // string.
    copy = static_cast<char *>(vxrFFDCCheckPtr(NysStringDup(text)));
    if (copy == nullptr) return;
  }
  NysMemoryFree(*slot);
  *slot = copy;
}

std::string vxrFFDCNativePath(const char *path) {
  char native[VXR_FILE_NAME_MAX_LENGTH + 1];
  // A path that cannot be converted gives an empty string, which isUsableBaseDir refuses, so the
  // setter then keeps the earlier directory.
  if (!vxrGetNativePath(path, native)) return {};
  return native;
}

long vxrFFDCMsgBytes(std::int64_t bytes) {
  // The default quota of 10485760 passes unchanged, while 3000000000 is shown as 2147483647.
  if (bytes > INT32_MAX) return INT32_MAX;
  if (bytes < INT32_MIN) return INT32_MIN;
  return static_cast<long>(bytes);
}

const char *vxrFFDCName(const VxrObject *handler) {
  return handler != nullptr && handler->name != nullptr ? handler->name : "";
}

// ---- Class operations ----

void *VxrFFDCTriggerHandlerFAllocVars(void) { return vxrFFDCAllocTriggerVars(); }

void VxrFFDCTriggerHandlerFFreeVars(void *vars) {
  vxrFFDCFreeTriggerVars(static_cast<VxrFFDCTriggerVars *>(vars));
}

// Reads the changed property as text, converts it where needed and passes it to the matching
// internal setter, which does its own range checks. Names not handled here go on to the basic
// handler.
void VxrFFDCTriggerHandlerFCfgChange(VxrObject *handler, const char *property) {
  if (handler == nullptr || property == nullptr) return;
  auto is = [&](const char *name) { return std::strcmp(property, name) == 0; };
  auto number = [&](auto apply) {
    vxrFFDCWithProperty(handler, property, [&](const char *text) {
      unsigned char found = 0;
      std::int64_t value = vxrPropStrToInt64(text, &found);
      // Text that does not parse as a number leaves the current setting alone instead of setting
      // it to 0.
      if (found) apply(value);
    });
  };
  auto fraction = [&](auto apply) {
    vxrFFDCWithProperty(handler, property, [&](const char *text) {
      unsigned char found = 0;
      double value = vxrPropStrToFloat64(text, &found);
      if (found) apply(value);
    });
  };
  if (is("baseDir")) {
    vxrFFDCWithProperty(handler, property,
                 [&](const char *text) { vxrIntlFFDCTriggerHandlerSetBaseDir(handler, text); });
  } else if (is("maxDiskSpace")) {
    number([&](std::int64_t v) { vxrIntlFFDCTriggerHandlerSetMaxDisk(handler, v); });
  } else if (is("triggerFilter")) {
    vxrFFDCWithProperty(handler, property,
                 [&](const char *text) { vxrIntlFFDCTriggerHandlerSetFilterName(handler, text); });
  } else if (is("triggerRepeatTime")) {
    number([&](std::int64_t v) { vxrIntlFFDCTriggerHandlerSetInterval(handler, v); });
  } else if (is("quotaPolicy")) {
    vxrFFDCWithProperty(handler, property,
                 [&](const char *text) { vxrIntlFFDCTriggerHandlerSetQuotaPolicy(handler, text); });
  } else if (is("firstWarning")) {
    fraction([&](double v) { vxrIntlFFDCTriggerHandlerSetFirstWarning(handler, v); });
  } else if (is("secondWarning")) {
    fraction([&](double v) { vxrIntlFFDCTriggerHandlerSetSecondWarning(handler, v); });
  } else {
    VxrBasicHandlerFCfgChange(handler, property);
  }
}

// Resolves the filter, creates the base directory and marks the handler open. A missing filter or
// directory is logged but does not stop the opening; without a filter the trigger decision simply
// answers 0. Calling it on an open handler does nothing.
void VxrFFDCTriggerHandlerFOpen(VxrObject *handler) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars == nullptr || vars->open) return;
  // A filter set as an object before opening wins over the name in triggerFilter, which is looked
  // up only when none is held.
  if (vars->filter == nullptr) {
    if (vars->triggerFilter != nullptr)
      vars->filter = vxrIntlGetObject(vars->triggerFilter, nullptr);
    else
      vffdcIntlLogVA(VXR_LEVEL_ERROR, VFFDCMSG_NO_TRIGGER_FILTER,
                     vffdcMsgText(VFFDCMSG_NO_TRIGGER_FILTER), VXR_PARM_STRING,
                     vxrFFDCName(handler), 0);
  }
  if (vars->baseDir != nullptr)
    makeDirs(vars->baseDir);
  else
    vffdcIntlLogVA(VXR_LEVEL_ERROR, VFFDCMSG_NO_BASE_DIR, vffdcMsgText(VFFDCMSG_NO_BASE_DIR),
                   VXR_PARM_STRING, vxrFFDCName(handler), 0);
  // Only file-copy handlers have copy settings; clearing the flag lets a zip problem be reported
  // afresh after each opening.
  if (vars->copy != nullptr) vars->copy->zipProblemReported = 0;
  vars->open = 1;
}

// Drops the filter, so the next opening looks it up again by name. A filter given only as an
// object is not restored and has to be set again. lastCaptureTime is kept, so the repeat time
// spans a close and reopen.
void VxrFFDCTriggerHandlerFClose(VxrObject *handler) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars == nullptr || !vars->open) return;
  VxrObject *filter = vars->filter;
  vars->filter = nullptr;
  vars->open = 0;
  vxrIntlReleaseObject(filter);
}

// ---- Setters ----

void vxrIntlFFDCTriggerHandlerSetBaseDir(VxrObject *handler, const char *path) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars == nullptr || path == nullptr) return;
  std::string native = vxrFFDCNativePath(path);
  if (!isUsableBaseDir(native)) return;
  vxrFFDCSetText(&vars->baseDir, native.c_str());
}

// The internal setters take no lock themselves; their public counterparts wrap them in it. A value
// out of range is ignored and the earlier one stays, here for zero and negative sizes.
void vxrIntlFFDCTriggerHandlerSetMaxDisk(VxrObject *handler, std::int64_t bytes) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars != nullptr && bytes > 0) vars->maxDiskSpace = bytes;
}

void vxrIntlFFDCTriggerHandlerSetInterval(VxrObject *handler, std::int64_t milliseconds) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars != nullptr && milliseconds > 0) vars->triggerRepeatTime = milliseconds;
}

void vxrIntlFFDCTriggerHandlerSetFilter(VxrObject *handler, VxrObject *filter) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars == nullptr || filter == nullptr) return;
  VxrObject *previous = vars->filter;
  // The new reference is taken before the old one is released, so setting the same filter again
  // cannot drop its last reference in between.
  vars->filter = vxrIntlAcquireObject(filter);
  vxrIntlReleaseObject(previous);
}

void vxrIntlFFDCTriggerHandlerSetFilterName(VxrObject *handler, const char *name) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars != nullptr && name != nullptr) vxrFFDCSetText(&vars->triggerFilter, name);
}

void vxrIntlFFDCTriggerHandlerSetQuotaPolicy(VxrObject *handler, const char *policy) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars == nullptr || policy == nullptr) return;
  // Matching is exact, including case; an unknown policy leaves the current one in place.
  for (const char *known : kPolicies)
    if (std::strcmp(policy, known) == 0) vxrFFDCSetText(&vars->quotaPolicy, known);
}

void vxrIntlFFDCTriggerHandlerSetFirstWarning(VxrObject *handler, double fraction) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  // Both ends are excluded, and NaN fails the comparisons too, so the levels derived from the
  // quota stay above zero and below the full quota.
  if (vars != nullptr && fraction > 0.0 && fraction < 1.0) vars->firstWarning = fraction;
}

void vxrIntlFFDCTriggerHandlerSetSecondWarning(VxrObject *handler, double fraction) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars != nullptr && fraction > 0.0 && fraction < 1.0) vars->secondWarning = fraction;
}

// ---- Trigger and capture directory ----

int vxrIntlIsTriggerLoggable(VxrObject *filter, VxrEvent *event) {
  // A filter without a check function counts as a refusal, so it triggers nothing.
  if (vxrObjectKind(filter) != VXR_KIND_FILTER || filter->cls->FIsLoggable == nullptr) return 0;
  return filter->cls->FIsLoggable(filter, event);
}

// Decides whether the event starts a capture and, if so, records its time at once. Ask once per
// event: a second call with the same event answers 0, because its time is no longer later than the
// recorded one.
int vxrShouldFFDCActionOccur(VxrObject *handler, VxrEvent *event) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars == nullptr || event == nullptr || vars->filter == nullptr) return 0;
  if (vxrIntlIsTriggerLoggable(vars->filter, event) != 1) return 0;
  // Compared by difference, so that a very long repeat time cannot overflow.
  if (vars->lastCaptureTime != 0 && (event->time <= vars->lastCaptureTime ||
                                     event->time - vars->lastCaptureTime <= vars->triggerRepeatTime))
    return 0;
  // Set only after both tests pass, so refused events do not extend the waiting time.
  vars->lastCaptureTime = event->time;
  return 1;
}

int vxrIsFFDCDirName(const char *name) {
  // "YYYY.MM.DD": digits with dots at the two fixed places.
  static constexpr char kLayout[] = "0000.00.00";
  // The length test comes first, so the loop can index the name by the layout's ten positions.
  // Only the shape is checked: "9999.99.99" passes although it is no date.
  if (name == nullptr || std::strlen(name) != sizeof kLayout - 1) return 0;
  for (std::size_t i = 0; kLayout[i] != '\0'; ++i) {
    bool digit = name[i] >= '0' && name[i] <= '9';
    if (kLayout[i] == '.' ? name[i] != '.' : !digit) return 0;
  }
  return 1;
}

char *vxrMakeFFDCDir(VxrObject *handler, VxrEvent *event) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  if (vars == nullptr || event == nullptr) return nullptr;
  unsigned char found = 0;
  // The directory is remembered on the event, so further capture handlers that get the same event
  // use the first one's directory, even if their own base directory differs.
  if (char *earlier = VxrGetEventProp(event, "ffdcDir", &found)) return earlier;
  if (vars->baseDir == nullptr) return nullptr;
  // Event times are in milliseconds: 1700 becomes second 1. The day is taken from the event rather
  // than from the current clock, so an event handled after midnight still goes to its own day.
  std::time_t seconds = static_cast<std::time_t>(event->time / 1000);
  std::tm local{};
  char date[VXR_FFDC_DATE_SIZE];
  if (localtime_r(&seconds, &local) == nullptr ||
      std::strftime(date, sizeof date, VXR_FFDC_DATE_FORMAT, &local) == 0)
    return nullptr;
  // The name must keep the layout vxrIsFFDCDirName accepts, or the space count and the clean-up
  // would pass the directory by. The result ends in "/", for example "/var/ffdc/YYYY.MM.DD/".
  std::string directory = std::string(vars->baseDir) + "/" + date + "/";
  makeDirs(directory.c_str());
  VxrSetEventProp(event, "ffdcDir", directory.c_str());
  return static_cast<char *>(vxrFFDCCheckPtr(NysStringDup(directory.c_str())));
}

// ---- Public getters and setters ----

char *VxrFFDCTriggerHandlerGetBaseDir(VxrObject *handler) {
  // The text is copied while the lock is held, so a later setter cannot free it under the caller,
  // who owns the copy.
  return vxrFFDCReadVars<char *>(handler, nullptr, [](VxrFFDCTriggerVars *v) { return NysStringDup(v->baseDir); });
}
std::int64_t VxrFFDCTriggerHandlerGetMaxDisk(VxrObject *handler) {
  // The setter refuses sizes below 1, so 0 here means that the variables could not be read.
  return vxrFFDCReadVars<std::int64_t>(handler, 0, [](VxrFFDCTriggerVars *v) { return v->maxDiskSpace; });
}
VxrObject *VxrFFDCTriggerHandlerGetFilter(VxrObject *handler) {
  // Takes a further reference for the caller, who has to release it.
  return vxrFFDCReadVars<VxrObject *>(handler, nullptr,
                               [](VxrFFDCTriggerVars *v) { return vxrIntlAcquireObject(v->filter); });
}
char *VxrFFDCTriggerHandlerGetFilterName(VxrObject *handler) {
  return vxrFFDCReadVars<char *>(handler, nullptr,
                          [](VxrFFDCTriggerVars *v) { return NysStringDup(v->triggerFilter); });
}
std::int64_t VxrFFDCTriggerHandlerGetInterval(VxrObject *handler) {
  // Unlike the quota, 0 is ambiguous here: it is both the default repeat time and the fallback.
  return vxrFFDCReadVars<std::int64_t>(handler, 0,
                                [](VxrFFDCTriggerVars *v) { return v->triggerRepeatTime; });
}
char *VxrFFDCTriggerHandlerGetQuotaPolicy(VxrObject *handler) {
  return vxrFFDCReadVars<char *>(handler, nullptr,
                          [](VxrFFDCTriggerVars *v) { return NysStringDup(v->quotaPolicy); });
}
double VxrFFDCTriggerHandlerGetFirstWarning(VxrObject *handler) {
  return vxrFFDCReadVars<double>(handler, 0.0, [](VxrFFDCTriggerVars *v) { return v->firstWarning; });
}
double VxrFFDCTriggerHandlerGetSecondWarning(VxrObject *handler) {
  return vxrFFDCReadVars<double>(handler, 0.0, [](VxrFFDCTriggerVars *v) { return v->secondWarning; });
}

void VxrFFDCTriggerHandlerSetBaseDir(VxrObject *handler, const char *path) {
  vxrUnderLockVoid([&] { vxrIntlFFDCTriggerHandlerSetBaseDir(handler, path); });
}
void VxrFFDCTriggerHandlerSetMaxDisk(VxrObject *handler, std::int64_t bytes) {
  vxrUnderLockVoid([&] { vxrIntlFFDCTriggerHandlerSetMaxDisk(handler, bytes); });
}
void VxrFFDCTriggerHandlerSetInterval(VxrObject *handler, std::int64_t milliseconds) {
  vxrUnderLockVoid([&] { vxrIntlFFDCTriggerHandlerSetInterval(handler, milliseconds); });
}
void VxrFFDCTriggerHandlerSetFilter(VxrObject *handler, VxrObject *filter) {
  vxrUnderLockVoid([&] { vxrIntlFFDCTriggerHandlerSetFilter(handler, filter); });
}
void VxrFFDCTriggerHandlerSetFilterName(VxrObject *handler, const char *name) {
  vxrUnderLockVoid([&] { vxrIntlFFDCTriggerHandlerSetFilterName(handler, name); });
}
void VxrFFDCTriggerHandlerSetQuotaPolicy(VxrObject *handler, const char *policy) {
  vxrUnderLockVoid([&] { vxrIntlFFDCTriggerHandlerSetQuotaPolicy(handler, policy); });
}
void VxrFFDCTriggerHandlerSetFirstWarning(VxrObject *handler, double fraction) {
  vxrUnderLockVoid([&] { vxrIntlFFDCTriggerHandlerSetFirstWarning(handler, fraction); });
}
void VxrFFDCTriggerHandlerSetSecondWarning(VxrObject *handler, double fraction) {
  vxrUnderLockVoid([&] { vxrIntlFFDCTriggerHandlerSetSecondWarning(handler, fraction); });
}

// ---- Registration ----

void VxrInitFFDCExtensions(void) {
  vxrUnderLockVoid([] {
    // Registering an existing name is ignored, so this is safe to repeat; it also brings the
    // classes back after the toolkit was closed, which frees the class registry.
    vxrToolkitInitObjClasses();
    struct Row {
      const char *name;
      std::int32_t description;
      VxrFAllocVars alloc;
      VxrFFreeVars free;
      VxrFCfgChange cfgChange;
      VxrFProcess process;
    };
    // The trigger class has no process function of its own. Both classes share the open and close
    // functions passed below, which is why opening has to check for copy settings.
    const Row rows[] = {
        {kTriggerClass, VFFDCMSG_DESC_TRIGGER_HANDLER, VxrFFDCTriggerHandlerFAllocVars,
         VxrFFDCTriggerHandlerFFreeVars, VxrFFDCTriggerHandlerFCfgChange, nullptr},
        {kFileCopyClass, VFFDCMSG_DESC_FILECOPY_HANDLER, VxrFileCopyHandlerFAllocVars,
         VxrFileCopyHandlerFFreeVars, VxrFileCopyHandlerFCfgChange, VxrFileCopyHandlerFProcess},
    };
    for (const Row &row : rows) {
      // Checked per class, so when only one of the two is registered the other is still added, and
      // no description is built for nothing.
      if (vxrToolkitGetClassDef(row.name) != nullptr) continue;
      VxrI18Msg *description = vxrIntlAllocI18Msg(VFFDCMSG_CATALOG, VFFDC_MSG_SET,
                                                  row.description, vffdcMsgText(row.description));
      vxrIntlAddHandlerClass(row.name, description, row.alloc, row.free, row.cfgChange,
                             row.process, VxrFFDCTriggerHandlerFOpen, VxrFFDCTriggerHandlerFClose);
      vxrIntlFreeI18Msg(description);
    }
  });
}
