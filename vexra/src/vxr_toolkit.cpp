// Opening and closing the logging toolkit: internationalisation, log manager, classes, the
// properties file and the internal error logger with its console.
#include <atomic>

#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_handler.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_props.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxrmsg.h"

namespace {

constexpr const char *kErrorLoggerName = "vexra.errorLogger";
constexpr const char *kConsoleName = "vexra.defaultConsole";
constexpr const char *kFormatterName = "vexra.defaultFormatter";

std::atomic<bool> g_open{false};
VxrObject *g_errorLogger = nullptr;
// References the toolkit keeps from opening to closing.
VxrObject *g_console = nullptr;
VxrObject *g_formatter = nullptr;

// The registered object of the name, else a new one of the class.
VxrObject *existingOrNew(const char *name, const char *className) {
  if (VxrObject *found = vxrToolkitGetObjInstance(name)) return found;
  return vxrIntlGetObject(name, className);
}

void setUpErrorLogger() {
  g_errorLogger = vxrToolkitGetObjInstance(kErrorLoggerName);
  if (g_errorLogger != nullptr) return;
  g_errorLogger = vxrIntlGetObject(kErrorLoggerName, "vxr_basiclogger");
  g_console = vxrToolkitGetObjInstance(kConsoleName);
  if (g_console == nullptr) {
    g_console = vxrIntlGetObject(kConsoleName, "vxr_consolehandler");
    g_formatter = existingOrNew(kFormatterName, "vxr_basicformatter");
    if (g_console != nullptr) vxrIntlHandlerSetFormatter(g_console, g_formatter);
  }
  if (g_errorLogger != nullptr && g_console != nullptr) vxrIntlAddListener(g_errorLogger, g_console);
}

void closeLocked() {
  // The library's own messages stop first, so that nothing is dispatched into objects that are
  // being taken apart.
  g_open.store(false);
  VxrObject *held[] = {g_errorLogger, g_console, g_formatter};
  g_errorLogger = g_console = g_formatter = nullptr;
  for (VxrObject *object : held) vxrIntlReleaseObject(object);
  vxrCloseLogMgr();
  vxrFreeInstancesMap();
  vxrFreeClassRegistry();
  vxrI18UninitLqs();
}

}  // namespace

int vxrToolkitIsOpen(void) { return g_open.load() ? 1 : 0; }

VxrObject *vxrToolkitLogger(void) { return g_open.load() ? g_errorLogger : nullptr; }

int VxrOpenToolkit(const char *propertiesPath) {
  VxrAPILockGuard guard;
  if (!guard.locked()) return 0;
  if (g_open.load()) return 1;
  CxSystemReloadTimeZone();
  vxrI18InitLqs();
  vxrInitLogMgr();
  vxrToolkitInitObjClasses();
  if (propertiesPath != nullptr && !vxrDoReadProps(propertiesPath, nullptr)) {
    vxrI18PrintLibMsg(VXRMSG_PROPS_NOT_READ, propertiesPath);
    closeLocked();
    return 0;
  }
  setUpErrorLogger();
  g_open.store(true);
  return 1;
}

void VxrCloseToolkit(void) {
  // The lock itself stays: another thread may be waiting on it, and the next opening reuses it.
  VxrAPILockGuard guard;
  if (guard.locked()) closeLocked();
}
