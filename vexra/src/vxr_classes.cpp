// The class registry: class records, the built-in class table and the registered names by kind.
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_filehandler.h"
#include "vexra/src/vxr_filters.h"
#include "vexra/src/vxr_formatter.h"
#include "vexra/src/vxr_handler.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxr_xmlformatter.h"
#include "vexra/src/vxrmsg.h"

namespace {

// One row of the built-in class table: the record's kind, name, description number (0: none),
// variable and configuration functions, and the slots of its kind.
struct VxrClassDef {
  const char *name;
  // Selects which of the slots below registerClass reads; slots of another kind are ignored even
  // when set.
  std::int32_t kind;
  // Used just by vxrToolkitInitObjClasses, which turns the number into a message. registerClass
  // takes its description as a separate argument, so classes added at run time carry 0 here.
  std::int32_t description;
  VxrFAllocVars allocVars;
  VxrFFreeVars freeVars;
  VxrFCfgChange cfgChange;
  VxrFLog log;
  VxrFProcess process;
  VxrFIsLoggable isLoggable;
  VxrFOpen open;
  VxrFClose close;
  VxrFFormat format;
  VxrFGetHeader header;
  VxrFGetTrailer trailer;
  VxrFBind bind;
};

// The initialiser is positional, so the values must follow the field order of VxrClassDef; a field
// inserted in the middle there shifts the values in all four builders. The eight trailing nulls
// are the slots from process to bind, which registerClass does not read for a logger.
constexpr VxrClassDef loggerClass(const char *name, std::int32_t description,
                                  VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                                  VxrFCfgChange cfgChange, VxrFLog log) {
  return {name, VXR_KIND_LOGGER, description, allocVars, freeVars, cfgChange, log,
          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// log is the last parameter here but comes before process and isLoggable in the struct, so the
// return statement reorders them.
constexpr VxrClassDef filterClass(const char *name, std::int32_t description,
                                  VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                                  VxrFCfgChange cfgChange, VxrFProcess process,
                                  VxrFIsLoggable isLoggable, VxrFLog log) {
  return {name,    VXR_KIND_FILTER, description, allocVars, freeVars, cfgChange, log,
          process, isLoggable,      nullptr,     nullptr,   nullptr,  nullptr,   nullptr, nullptr};
}

// The log slot stays null, since registerClass sets no FLog for a handler.
constexpr VxrClassDef handlerClass(const char *name, std::int32_t description,
                                   VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                                   VxrFCfgChange cfgChange, VxrFProcess process, VxrFOpen open,
                                   VxrFClose close) {
  return {name,    VXR_KIND_HANDLER, description, allocVars, freeVars, cfgChange, nullptr,
          process, nullptr,          open,        close,     nullptr,  nullptr,   nullptr, nullptr};
}

constexpr VxrClassDef formatterClass(const char *name, std::int32_t description,
                                     VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                                     VxrFCfgChange cfgChange, VxrFFormat format,
                                     VxrFGetHeader header, VxrFGetTrailer trailer, VxrFBind bind) {
  return {name,    VXR_KIND_FORMATTER, description, allocVars, freeVars, cfgChange, nullptr,
          nullptr, nullptr,            nullptr,     nullptr,   format,   header,    trailer, bind};
}

// The built-in classes in registration order.
const VxrClassDef kBuiltinClasses[] = {
    loggerClass("vxr_basiclogger", VXRMSG_DESC_BASIC_LOGGER, nullptr, nullptr,
                VxrBasicLoggerFCfgChange, VxrBasicObjectFLog),
    loggerClass("vxr_pdlogger", VXRMSG_DESC_PD_LOGGER, VxrPDLoggerFAllocVars,
                VxrPDLoggerFFreeVars, VxrPDLoggerFCfgChange, VxrPDLoggerFLog),
    filterClass("vxr_levelfilter", VXRMSG_DESC_LEVEL_FILTER, nullptr, nullptr,
                VxrLevelFilterFCfgChange, VxrBasicFilterFProcess, VxrLevelFilterFIsLoggable,
                VxrBasicObjectFLog),
    filterClass("vxr_msgidfilter", 0, VxrMsgIdFilterFAllocVars, VxrMsgIdFilterFFreeVars,
                VxrMsgIdFilterFCfgChange, VxrBasicFilterFProcess, VxrMsgIdFilterFIsLoggable,
                VxrBasicObjectFLog),
    handlerClass("vxr_consolehandler", VXRMSG_DESC_CONSOLE_HANDLER, VxrConsoleHandlerFAllocVars,
                 VxrConsoleHandlerFFreeVars, VxrBasicHandlerFCfgChange, VxrConsoleHandlerFProcess,
                 VxrConsoleHandlerFOpen, VxrConsoleHandlerFClose),
    handlerClass("vxr_filehandler", VXRMSG_DESC_FILE_HANDLER, VxrFileHandlerFAllocVars,
                 VxrFileHandlerFFreeVars, VxrFileHandlerFCfgChange, VxrFileHandlerFProcess,
                 VxrFileHandlerFOpen, VxrFileHandlerFClose),
    handlerClass("vxr_multiproc_filehandler", 0, VxrFileHandlerFAllocVars,
                 VxrFileHandlerFFreeVars, VxrFileHandlerFCfgChange,
                 VxrMultiProcFileHandlerFProcess, VxrMultiProcFileHandlerFOpen,
                 VxrMultiProcFileHandlerFClose),
    formatterClass("vxr_basicformatter", VXRMSG_DESC_BASIC_FORMATTER, nullptr, nullptr,
                   VxrBasicFormatterFCfgChange, VxrBasicFormatterFFormat,
                   VxrBasicFormatterFGetHeader, VxrBasicFormatterFGetTrailer, vxrIntlBindI18Msg),
    formatterClass("vxr_xmlformatter", VXRMSG_DESC_XML_FORMATTER, VxrPDXMLFormatterFAllocVars,
                   VxrPDXMLFormatterFFreeVars, VxrPDXMLFormatterFCfgChange,
                   VxrPDXMLFormatterFFormat, VxrPDXMLFormatterFGetHeader,
                   VxrPDXMLFormatterFGetTrailer, vxrIntlBindI18Msg),
    formatterClass("vxr_perntraceformatter", 0, nullptr, nullptr, nullptr,
                   VxrPernTraceFormatterFFormat, VxrBasicFormatterFGetHeader,
                   VxrBasicFormatterFGetTrailer, vxrIntlBindI18Msg),
};

// The slots a filter class gets when it is registered with them empty.
constexpr VxrFProcess kDefaultFilterProcess = VxrBasicFilterFProcess;
constexpr VxrFIsLoggable kDefaultFilterIsLoggable = VxrLevelFilterFIsLoggable;

// Each kind listed here needs a case in namesOfKind, because the loops over this array dereference
// its result without a null check.
constexpr std::int32_t kKinds[] = {VXR_KIND_LOGGER, VXR_KIND_FILTER, VXR_KIND_HANDLER,
                                   VXR_KIND_FORMATTER};

// Non-null means that the registry has been set up. The map's records belong to the registry and
// are freed by vxrFreeClassRegistry.
VxrStringToObjClassMap *g_classes = nullptr;
// One group of names per kind, kept beside the map so that the classes of a kind can be listed
// without walking the records.
VxrStringGroup *g_loggerNames = nullptr;
VxrStringGroup *g_filterNames = nullptr;
VxrStringGroup *g_handlerNames = nullptr;
VxrStringGroup *g_formatterNames = nullptr;

// Answers the address of the variable, not the group, so that the setup and teardown loops can
// assign through it. Null for an unknown kind is also how vxrToolkitAddClassDef recognises a
// record it must refuse.
VxrStringGroup **namesOfKind(std::int32_t kind) {
  switch (kind) {
    case VXR_KIND_LOGGER: return &g_loggerNames;
    case VXR_KIND_FILTER: return &g_filterNames;
    case VXR_KIND_HANDLER: return &g_handlerNames;
    case VXR_KIND_FORMATTER: return &g_formatterNames;
    default: return nullptr;
  }
}

template <class F>
F orDefault(F given, F fallback) {
  return given != nullptr ? given : fallback;
}

// Makes the record, fills its slots (defaults for empty ones) and registers it: 1 or 0.
int registerClass(const VxrClassDef &def, const VxrI18Msg *description) {
  // The new record is null for a null name, for a name already registered, or when memory runs
  // out. A second registration of a name therefore answers 0 and leaves the first class in place.
  VxrObjClass *cls = vxrInitObjectClass(def.name, def.kind, description, def.allocVars,
                                        def.freeVars, def.cfgChange);
  if (cls == nullptr) return 0;
  // Only the slots of the record's own kind are filled; the rest keep the zeros of the calloc in
  // vxrInitObjectClass.
  switch (def.kind) {
    case VXR_KIND_LOGGER: cls->FLog = orDefault<VxrFLog>(def.log, VxrBasicObjectFLog); break;
    case VXR_KIND_FILTER:
      cls->FProcess = orDefault(def.process, kDefaultFilterProcess);
      cls->FIsLoggable = orDefault(def.isLoggable, kDefaultFilterIsLoggable);
      cls->FLog = orDefault<VxrFLog>(def.log, VxrBasicObjectFLog);
      break;
    case VXR_KIND_HANDLER:
      cls->FProcess = orDefault<VxrFProcess>(def.process, VxrBasicHandlerFProcess);
      cls->FOpen = orDefault<VxrFOpen>(def.open, VxrBasicHandlerFOpen);
      cls->FClose = orDefault<VxrFClose>(def.close, VxrBasicHandlerFClose);
      break;
    case VXR_KIND_FORMATTER:
      cls->FFormat = orDefault<VxrFFormat>(def.format, VxrBasicFormatterFFormat);
      cls->FGetHeader = orDefault<VxrFGetHeader>(def.header, VxrBasicFormatterFGetHeader);
      cls->FGetTrailer = orDefault<VxrFGetTrailer>(def.trailer, VxrBasicFormatterFGetTrailer);
      // vxrBasicFormatterFormatInto refuses a formatter whose class has no bind, so a null one
      // must not remain. The default is also the very function that vxrBindEventMsgInto looks for
      // to write the text straight into the line buffer.
      cls->bind = orDefault<VxrFBind>(def.bind, vxrIntlBindI18Msg);
      break;
    // An unknown kind gets no slots here; vxrToolkitAddClassDef then refuses the record and it is
    // freed below.
    default: break;
  }
  // Ownership passes to the registry only when this succeeds; after a refusal the record still
  // belongs to this function.
  if (!vxrToolkitAddClassDef(def.name, cls)) {
    vxrFreeObjClass(cls);
    return 0;
  }
  return 1;
}

}  // namespace

// Makes an unregistered record that owns copies of the name and the description, so the caller
// keeps its own. The slots particular to a kind are still null; registerClass fills them and puts
// the record into the registry.
VxrObjClass *vxrInitObjectClass(const char *name, std::int32_t kind,
                                const VxrI18Msg *description, VxrFAllocVars allocVars,
                                VxrFFreeVars freeVars, VxrFCfgChange cfgChange) {
  if (name == nullptr || vxrToolkitGetClassDef(name) != nullptr) return nullptr;
  auto *cls = static_cast<VxrObjClass *>(NysMemoryCalloc(1, sizeof(VxrObjClass)));
  char *nameCopy = NysStringDup(name);
  VxrI18Msg *descCopy = vxrIntlCopyI18Msg(description);
  // The three allocations are checked together, so one failure releases whatever the others
  // obtained. A null description is allowed, and its null copy then does not count as a failure.
  if (cls == nullptr || nameCopy == nullptr || (description != nullptr && descCopy == nullptr)) {
    NysMemoryFree(cls);
    NysMemoryFree(nameCopy);
    vxrIntlFreeI18Msg(descCopy);
    vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_OUT_OF_MEMORY, vxrMsgText(VXRMSG_OUT_OF_MEMORY), 0);
    return nullptr;
  }
  cls->kind = kind;
  cls->name = nameCopy;
  cls->description = descCopy;
  cls->FAllocVars = allocVars;
  cls->FFreeVars = freeVars;
  cls->FCfgChange = cfgChange;
  return cls;
}

// Releases the copies made by vxrInitObjectClass along with the record. It must not be used on a
// record that is still in g_classes, because vxrFreeClassRegistry would free it a second time.
void vxrFreeObjClass(VxrObjClass *objClass) {
  if (objClass == nullptr) return;
  NysMemoryFree(objClass->name);
  vxrIntlFreeI18Msg(objClass->description);
  NysMemoryFree(objClass);
}

void vxrToolkitInitObjClasses(void) {
  // This test also ends a recursion: registerClass below reaches vxrToolkitAddClassDef, which
  // calls this function again. The map must therefore be assigned to g_classes before the first
  // built-in class is registered.
  if (g_classes != nullptr) return;
  g_classes = vxrIntlAllocStringToObjClassMap();
  if (g_classes == nullptr) {
    vxrI18PrintLibMsg(VXRMSG_TOOLKIT_INIT_FAILED, nullptr);
    return;
  }
  // The groups have to exist before the next loop, since vxrToolkitAddClassDef adds each name to
  // the group of its kind.
  for (std::int32_t kind : kKinds)
    *namesOfKind(kind) = vxrIntlAllocStringGroup();
  // The result of registerClass is not examined, so a built-in class that cannot be registered
  // does not keep the following ones out.
  for (const VxrClassDef &def : kBuiltinClasses) {
    VxrI18Msg *description = nullptr;
    // For example, vxr_msgidfilter has the number 0 and is registered with a null description,
    // while vxr_levelfilter gets the message numbered VXRMSG_DESC_LEVEL_FILTER with its default
    // text.
    if (def.description != 0)
      description = vxrIntlAllocI18Msg(VXRMSG_CATALOG, VXR_MSG_SET, def.description,
                                       vxrMsgText(def.description));
    registerClass(def, description);
    // The record holds its own copy by now, so the message made for this round is released whether
    // or not the class was registered.
    vxrIntlFreeI18Msg(description);
  }
}

// Answers 1 when the registry has taken the record over, and 0 when the caller still owns it. The
// first call sets the registry up, so the built-in classes go in ahead of the caller's.
int vxrToolkitAddClassDef(const char *name, VxrObjClass *objClass) {
  if (name == nullptr || objClass == nullptr) return 0;
  vxrToolkitInitObjClasses();
  VxrStringGroup **names = namesOfKind(objClass->kind);
  if (g_classes == nullptr || names == nullptr) return 0;
  // The map comes first: when it refuses the record, no name is left in the group for a class that
  // cannot be looked up.
  if (!vxrIntlStringToObjClassMapPut(g_classes, name, objClass)) return 0;
  vxrIntlStringGroupAdd(*names, name);
  return 1;
}

// The record stays the registry's property and is valid until vxrFreeClassRegistry; callers must
// not free it.
VxrObjClass *vxrToolkitGetClassDef(const char *name) {
  return vxrIntlStringToObjClassMapGet(g_classes, name);
}

// Unlike vxrToolkitAddClassDef this does not set the registry up; before that has happened the
// group it passes on is null.
VxrStringGroupIter vxrToolkitFetchClassnames(std::int32_t kind) {
  VxrStringGroup **names = namesOfKind(kind);
  return names == nullptr ? nullptr : vxrIntlStringGroupIterator(*names);
}

// The records are freed one by one while the map still holds the nodes being walked, and the map
// goes afterwards. Objects whose cls points to one of these records must no longer be used once
// this has run.
void vxrFreeClassRegistry(void) {
  for (auto node = vxrIntlStringToObjClassMapIterator(g_classes); node != nullptr;
       node = vxrIntlStringToObjClassMapIterNext(node))
    vxrFreeObjClass(node->value);
  vxrIntlFreeStringToObjClassMap(g_classes);
  // Back to null, so that the next vxrToolkitInitObjClasses builds a fresh registry instead of
  // returning at its first test.
  g_classes = nullptr;
  for (std::int32_t kind : kKinds) {
    vxrIntlFreeStringGroup(*namesOfKind(kind));
    *namesOfKind(kind) = nullptr;
  }
}

// Sends a caller's class down the same path as a built-in row; the row's number is 0 because the
// description arrives ready made. Answers 1 or 0 as registerClass does. It takes no lock itself;
// VxrAddLoggerClass is the form that does.
int vxrIntlAddLoggerClass(const char *name, const VxrI18Msg *description,
                          VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                          VxrFCfgChange cfgChange, VxrFLog log) {
  return registerClass(loggerClass(name, 0, allocVars, freeVars, cfgChange, log), description);
}

// Null slots are replaced on the way: a filter given neither process nor isLoggable ends up with
// VxrBasicFilterFProcess and VxrLevelFilterFIsLoggable.
int vxrIntlAddFilterClass(const char *name, const VxrI18Msg *description,
                          VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                          VxrFCfgChange cfgChange, VxrFProcess process,
                          VxrFIsLoggable isLoggable, VxrFLog log) {
  return registerClass(
      filterClass(name, 0, allocVars, freeVars, cfgChange, process, isLoggable, log), description);
}

// A handler may leave process, open or close null and gets the VxrBasicHandler function for each
// one it omits.
int vxrIntlAddHandlerClass(const char *name, const VxrI18Msg *description,
                           VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                           VxrFCfgChange cfgChange, VxrFProcess process, VxrFOpen open,
                           VxrFClose close) {
  return registerClass(
      handlerClass(name, 0, allocVars, freeVars, cfgChange, process, open, close), description);
}

// A formatter that supplies only format gets the basic header and trailer functions, which both
// answer null, and the library's own bind.
int vxrIntlAddFormatterClass(const char *name, const VxrI18Msg *description,
                             VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                             VxrFCfgChange cfgChange, VxrFFormat format,
                             VxrFGetHeader getHeader, VxrFGetTrailer getTrailer, VxrFBind bind) {
  return registerClass(formatterClass(name, 0, allocVars, freeVars, cfgChange, format, getHeader,
                                      getTrailer, bind),
                       description);
}

// Does nothing when the guard does not get the lock. The 1 or 0 of the inner call is dropped, so a
// refused class, such as one with a name already taken, is not reported through this function.
void VxrAddLoggerClass(const char *name, const VxrI18Msg *description, VxrFAllocVars allocVars,
                       VxrFFreeVars freeVars, VxrFCfgChange cfgChange, VxrFLog log) {
  VxrAPILockGuard guard;
  if (guard.locked()) vxrIntlAddLoggerClass(name, description, allocVars, freeVars, cfgChange, log);
}

void VxrAddFilterClass(const char *name, const VxrI18Msg *description, VxrFAllocVars allocVars,
                       VxrFFreeVars freeVars, VxrFCfgChange cfgChange, VxrFProcess process,
                       VxrFIsLoggable isLoggable, VxrFLog log) {
  VxrAPILockGuard guard;
  if (guard.locked())
    vxrIntlAddFilterClass(name, description, allocVars, freeVars, cfgChange, process, isLoggable,
                          log);
}

void VxrAddHandlerClass(const char *name, const VxrI18Msg *description, VxrFAllocVars allocVars,
                        VxrFFreeVars freeVars, VxrFCfgChange cfgChange, VxrFProcess process,
                        VxrFOpen open, VxrFClose close) {
  VxrAPILockGuard guard;
  if (guard.locked())
    vxrIntlAddHandlerClass(name, description, allocVars, freeVars, cfgChange, process, open, close);
}

void VxrAddFormatterClass(const char *name, const VxrI18Msg *description,
                          VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                          VxrFCfgChange cfgChange, VxrFFormat format, VxrFGetHeader getHeader,
                          VxrFGetTrailer getTrailer, VxrFBind bind) {
  VxrAPILockGuard guard;
  if (guard.locked())
    vxrIntlAddFormatterClass(name, description, allocVars, freeVars, cfgChange, format, getHeader,
                             getTrailer, bind);
}

namespace {
// A null answer can mean that the guard did not get the lock, not just that there is nothing to
// list.
VxrStringGroupIter lockedNames(std::int32_t kind) {
  VxrAPILockGuard guard;
  return guard.locked() ? vxrToolkitFetchClassnames(kind) : nullptr;
}
}  // namespace

VxrStringGroupIter VxrGetLoggerClasses(void) { return lockedNames(VXR_KIND_LOGGER); }
VxrStringGroupIter VxrGetFilterClasses(void) { return lockedNames(VXR_KIND_FILTER); }
VxrStringGroupIter VxrGetHandlerClasses(void) { return lockedNames(VXR_KIND_HANDLER); }
VxrStringGroupIter VxrGetFormatterClasses(void) { return lockedNames(VXR_KIND_FORMATTER); }
