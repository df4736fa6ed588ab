// Entry points from a logging call to the logger's class, the library's own messages, and two
// small utilities (text join, platform-error report).
#include <cstring>

#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxrmsg.h"

#include "lqs/lqs_codeset.h"

namespace {

// The library's own messages run inside a dispatch of the error logger at most once at a time: a
// message raised while one is being dispatched (the error logger without listeners, or its own
// handler failing) is written once to standard error instead, never dispatched again.
bool g_libMsgActive = false;
// Limits the output to one line per outer message: vxrIntlLogCatalogVA clears it when a dispatch
// starts, so three messages raised inside one dispatch write only the first.
bool g_nestedWritten = false;

void writeNestedToStderr(const char *catalog, std::int32_t set, std::int32_t number,
                         const char *defaultText, va_list args) {
  if (g_nestedWritten) return;
  // Set before the event is built, because reading a bad marker list in vxrInitCallEvent logs a
  // message itself and leads back here; that inner call then returns at once.
  g_nestedWritten = true;
  VxrCallEvent call;
  vxrInitCallEvent(&call, VXR_LEVEL_UNSET, catalog, set, number, defaultText, args);
  char *text = vxrIntlBindI18Msg(call.event.msg);
  if (text != nullptr) {
    vxrI18PrintUTF8AsLocal(stderr, text);
    std::fputs("\n", stderr);
  }
  NysMemoryFree(text);
  vxrEndCallEvent(&call);
}

}  // namespace

// A null answer tells the entry points to drop the call before any event is built. It covers a
// disabled logger and an object of another kind.
VxrFLog vxrIntlLoggerGetFLog(VxrObject *logger) {
  if (logger == nullptr || logger->cls == nullptr || !logger->enabled.load()) return nullptr;
  if (logger->cls->kind != VXR_KIND_LOGGER) return nullptr;
  return logger->cls->FLog;
}

VxrFLog VxrLoggerGetFLog(VxrObject *logger) {
  VxrAPILockGuard guard;
  return guard.locked() ? vxrIntlLoggerGetFLog(logger) : nullptr;
}

// The event lives in this frame and borrows the caller's texts, so the logger's function must be
// finished with it when it returns.
void vxrLogMessageEntry(VxrObject *logger, std::int32_t level, const char *catalog,
                        std::int32_t set, std::int32_t number, const char *defaultText,
                        va_list args) {
  VxrFLog log = vxrIntlLoggerGetFLog(logger);
  if (log == nullptr) return;
  VxrCallEvent call;
  vxrInitCallEvent(&call, level, catalog, set, number, defaultText, args);
  // Set even when catalog is null, where vxrInitCallEvent would have left 0.
  call.event.isMessage = 1;
  log(logger, &call.event);
  vxrEndCallEvent(&call);
}

void vxrLogDebugEntry(VxrObject *logger, std::int32_t level, const char *file,
                      const char *function, std::int32_t line, const char *format, va_list args) {
  VxrFLog log = vxrIntlLoggerGetFLog(logger);
  if (log == nullptr) return;
  VxrCallEvent call;
  vxrInitCallEvent(&call, level, nullptr, 0, 0, format, args);
  call.event.isMessage = 0;
  // The call's file and function texts outlive the event, which ends with this call.
  vxrSetEventSourcePlace(&call.event, file, line, function);
  log(logger, &call.event);
  vxrEndCallEvent(&call);
}

void vxrIntlLogCatalogVA(std::int32_t level, const char *catalog, std::int32_t set,
                         std::int32_t number, const char *defaultText, va_list args) {
  VxrObject *logger = vxrToolkitLogger();
  // The level test precedes both branches, so a message below the level is not written to standard
  // error either.
  if (logger == nullptr || !VxrIsLoggable(logger, level)) return;
  if (g_libMsgActive) {
    writeNestedToStderr(catalog, set, number, defaultText, args);
  } else {
    // Raised for the whole dispatch: a handler that fails inside it comes back to this function
    // and takes the branch above instead of recursing.
    g_libMsgActive = true;
    g_nestedWritten = false;
    vxrLogMessageEntry(logger, level, catalog, set, number, defaultText, args);
    g_libMsgActive = false;
  }
}

void vxrIntlLogVA(std::int32_t level, std::int32_t number, const char *defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  vxrIntlLogCatalogVA(level, VXRMSG_CATALOG, VXR_MSG_SET, number, defaultText, args);
  va_end(args);
}

void VxrBasicLoggerFCfgChange(VxrObject *logger, const char *property) {
  if (logger == nullptr || property == nullptr) return;
  if (std::strcmp(property, "level") == 0) {
    char *text = vxrIntlGetObjProp(logger, "level", nullptr);
    logger->level.store(VxrGetLevelFromString(text));
    NysMemoryFree(text);
    return;
  }
  VxrBasicObjectFCfgChange(logger, property);
}

// Null entries are skipped together with their separator: "a", null, "b" joined with "," gives
// "a,b". A null separator joins the texts directly.
char *VxrStrACat(int count, const char *const *texts, const char *separator) {
  CxStringBuff buffer{};
  if (!CxStringBuffAppendStr(&buffer, "")) return nullptr;
  bool first = true;
  for (int i = 0; texts != nullptr && i < count; ++i) {
    if (texts[i] == nullptr) continue;
    bool ok = (first || separator == nullptr || CxStringBuffAppendStr(&buffer, separator)) &&
              CxStringBuffAppendStr(&buffer, texts[i]);
    if (!ok) {
      CxStringBuffDiscard(&buffer);
      return nullptr;
    }
    // Cleared only once a text has gone in, so leading null entries produce no separator.
    first = false;
  }
  return CxStringBuffTakeStr(&buffer);
}

void VxrReportPlatformErr(char kind, std::int32_t code) {
  if (kind != 'p') return;
  char system[VXR_PLATFORM_ERR_SIZE];
  // This form of strerror_r answers a pointer that need not be the buffer passed in, so the text
  // must be read through the result and not from system.
  const char *text = strerror_r(code, system, sizeof system);
  char utf8[VXR_PLATFORM_ERR_SIZE];
  utf8[0] = '\0';
  lqs_to_utf8(nullptr, text, -1, utf8, VXR_PLATFORM_ERR_SIZE);
  // Ends the text even if the conversion filled the whole buffer.
  utf8[VXR_PLATFORM_ERR_SIZE - 1] = '\0';
  vxrIntlLogVA(VXR_LEVEL_WARN, VXRMSG_PLATFORM_ERROR, utf8, 0);
}
