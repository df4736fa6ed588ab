// The problem-determination logger: stamps every record with product and host texts, the process
// and thread ids and its message id before handing it to its listeners.
#include <cstring>

#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_filters.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxr_xmlformatter.h"
#include "vexra/src/vxrmsg.h"

namespace {

// Keeps a set of texts per logger and writes them into each event on its way to the listeners.
// Allocation fills in the defaults, configuration changes replace single texts, and the log call
// stamps those that are set. One table drives configuration, stamping and freeing, so a property
// name is also the event key. Formatters downstream read these keys; the one-line trace formatter,
// for instance, picks up "server", "processId" and "threadId".
constexpr const char *kFormatterName = "vexra.pdMsgIdFormatter";
constexpr const char *kFormatterClass = "vxr_xmlformatter";
constexpr const char *kClassName = "vxr_pdlogger";

// The stamped texts: property and event key, and the field that holds it.
struct StampField {
  const char *name;
  char *VxrPDLoggerVars::*field;
};
// Adding a row is enough to make a text configurable, stamped and freed; a text field left out of
// the table would get none of the three.
constexpr StampField kStampFields[] = {
    {"organization", &VxrPDLoggerVars::organization},
    {"product", &VxrPDLoggerVars::product},
    {"component", &VxrPDLoggerVars::component},
    {"client", &VxrPDLoggerVars::client},
    {"server", &VxrPDLoggerVars::server},
    {"serverFormat", &VxrPDLoggerVars::serverFormat},
    {"productInstance", &VxrPDLoggerVars::productInstance},
};

VxrPDLoggerVars *loggerVars(VxrObject *logger) {
  return logger != nullptr ? static_cast<VxrPDLoggerVars *>(logger->vars) : nullptr;
}

}  // namespace

void *VxrPDLoggerFAllocVars(void) {
  auto *vars = static_cast<VxrPDLoggerVars *>(NysMemoryCalloc(1, sizeof(VxrPDLoggerVars)));
  if (vars == nullptr) return nullptr;
  // The zeroed block leaves the other texts NULL, which means "do not stamp" in VxrPDLoggerFLog,
  // so a failed duplicate costs only that one text.
  vars->serverFormat = NysStringDup("IP");
  vars->formatter = vxrIntlGetObject(kFormatterName, kFormatterClass);
  char host[VXR_HOST_NAME_SIZE];
  if (cxStatusIsOk(CxSystemGetFQHostname(host, sizeof host))) {
    vars->server = NysStringDup(host);
  } else {
    vxrIntlLogVA(VXR_LEVEL_WARN, VXRMSG_NO_HOST_NAME, vxrMsgText(VXRMSG_NO_HOST_NAME),
                 VXR_PARM_STRING, kClassName, 0);
  }
  return vars;
}

void VxrPDLoggerFFreeVars(void *memory) {
  auto *vars = static_cast<VxrPDLoggerVars *>(memory);
  if (vars == nullptr) return;
  vxrIntlReleaseObject(vars->formatter);
  // The texts are reached through the block, so it has to go last.
  for (const StampField &row : kStampFields) NysMemoryFree(vars->*row.field);
  NysMemoryFree(vars);
}

void VxrPDLoggerFCfgChange(VxrObject *logger, const char *property) {
  if (logger == nullptr || property == nullptr) return;
  VxrPDLoggerVars *vars = loggerVars(logger);
  for (const StampField &row : kStampFields) {
    if (std::strcmp(property, row.name) != 0) continue;
    // Without variables only the stamped texts are lost; "level" and the common properties
    // below still apply, so the logger keeps its listeners.
    if (vars == nullptr) return;
    // The logger owns the old text, so it is freed before the field is overwritten. If the lookup
    // gives NULL, the field is simply no longer stamped.
    NysMemoryFree(vars->*row.field);
    vars->*row.field = vxrIntlGetObjProp(logger, property, nullptr);
    return;
  }
  // Names outside the table, such as "level", belong to the basic logger.
  VxrBasicLoggerFCfgChange(logger, property);
}

void VxrPDLoggerFLog(VxrObject *logger, VxrEvent *event) {
  if (logger == nullptr || event == nullptr) return;
  VxrPDLoggerVars *vars = loggerVars(logger);
  if (vars != nullptr)
    for (const StampField &row : kStampFields)
      if (vars->*row.field != nullptr) VxrSetEventProp(event, row.name, vars->*row.field);
  // The ids are added even when the logger has no variables. The cast keeps 32 bits, so an id of
  // 4294967295 is stored as -1.
  VxrSetEventPropInt(event, "processId", static_cast<std::int32_t>(CxProcessGetCurrentID()));
  VxrSetEventPropInt(event, "threadId", static_cast<std::int32_t>(CxThreadGetCurrentID()));
  // Runs before the event is passed on, so that the listeners get it with this step already done.
  if (vars != nullptr) vxrPDXMLFormatterCacheMessageID(vars->formatter, event);
  VxrBasicObjectFLog(logger, event);
}
