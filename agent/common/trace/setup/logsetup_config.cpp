// Opening the logging library for the agent: its formatter classes, the built-in objects of the
// setup tool, the logger handles, the listeners of each mode, and closing.
#include <string.h>

#include <string>

#include "agent/common/trace/setup/logsetup.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/system.h"
#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_ffdc.h"
#include "vexra/src/vxr_formatter.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

using namespace qor::logsetup;

namespace {

// Brings the logging library up in a fixed order and takes it down again. loggerConfiguration
// registers the formatter classes, opens the library, writes the built-in nodes when there is no
// properties file, and then binds the shared logger handles. Listener lists and the host name are
// written through those handles, so binding has to come first. The two format functions are handed
// over at registration and turn an event into text. shutDownLogger drops the handles before it
// closes the library.
char g_formatterDescription[] = "qorformatterclass";

// Has to run before setDefaultFormatterProps, which makes agentConsoleFormatter from
// kFormatterClass and fails if that object cannot be made.
void registerFormatterClasses() {
  VxrAddFormatterClass(kMinimalisticFormatterClass, nullptr, nullptr, nullptr, nullptr,
                       QorMinimalisticFormat, nullptr, nullptr, nullptr);
  VxrI18Msg description = {nullptr, 0, 0, g_formatterDescription, nullptr, nullptr};
  VxrAddFormatterClass(kFormatterClass, &description, nullptr, nullptr, nullptr, QorFormat, nullptr,
                       nullptr, nullptr);
}

// One configuration node's properties; the object of that name is then made once to prove the
// configuration usable.
struct Prop {
  const char *name, *value;
};

// The properties are written to the node before the object is made, so the trial object is built
// from them. False means that the node could not be had or the object not made; the callers chain
// calls with &&, so the first failure leaves the later nodes unconfigured.
bool configure(const char *node, std::initializer_list<Prop> props, const char *className,
               bool create) {
  VxrObjCfg *cfg = VxrLogMgrGetCfg(node);
  if (cfg == nullptr) return false;
  for (const Prop &p : props) VxrSetObjCfgProp(cfg, p.name, p.value);
  VxrReleaseObjCfg(cfg);
  if (!create) return true;
  VxrObject *object = VxrGetObject(node, className);
  if (object == nullptr) return false;
  VxrReleaseObject(object);
  return true;
}

void releaseHandles() {
  // The loop variable is a reference to the pointer, so the null lands in the shared array.
  // confTraceLevel skips null loggers and so does nothing after this.
  for (VxrObject *&logger : traceLoggers) {
    VxrReleaseObject(logger);
    logger = nullptr;
  }
  for (VxrObject **handle : {&messageLogger, &consoleLogger, &traceErrorLogger}) {
    VxrReleaseObject(*handle);
    *handle = nullptr;
  }
}

// Works on the handles, so it must follow assignAgentComponentHandlers. Without a host name the
// "client" property stays unset and set-up still succeeds, as nothing is returned.
void setHostProperty() {
  char host[kHostNameSize] = "";
  if (qor::sys::os().hostName(host, sizeof host) != 0 || host[0] == '\0') {
    ZYL_ERROR(TRACE_START_STOP,
              "Trace initialization: Impossible to identify the hostname. Trace files will miss "
              "a parameter.");
    return;
  }
  // Forces an end on the text in case a name that fills the whole buffer came back without its
  // NUL.
  host[sizeof host - 1] = '\0';
  for (VxrObject *logger : traceLoggers) VxrSetObjProp(logger, "client", host);
  VxrSetObjProp(messageLogger, "client", host);
}

// The bound message of the event, or NULL when the formatter cannot bind.
char *boundMessage(VxrObject *formatter, VxrEvent *event) {
  if (formatter == nullptr || formatter->cls == nullptr ||
      formatter->cls->kind != VXR_KIND_FORMATTER || formatter->cls->bind == nullptr ||
      event == nullptr)
    return nullptr;
  // The text belongs to the caller, and both format functions release it with NysMemoryFree.
  return formatter->cls->bind(event->msg);
}

// A new library text made of the pieces.
char *joined(std::initializer_list<const char *> pieces) {
  std::string text;
  // A null piece counts as empty, so a message that could not be bound or a missing date shortens
  // the text instead of failing the record.
  for (const char *piece : pieces) text += piece != nullptr ? piece : "";
  // One byte more than the text for the NUL, which the memcpy brings along: "abc" and a newline
  // take 5 bytes.
  char *out = static_cast<char *>(NysMemoryMalloc(text.size() + 1));
  if (out != nullptr) memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

// Returns NULL only for an unusable formatter or a failed allocation inside the body. A null event
// still yields a lone newline, because boundMessage returns NULL and joined takes that as empty.
char *QorFormat(VxrObject *formatter, VxrEvent *event) {
  return qor::guarded(nullptr, [&]() -> char * {
    if (formatter == nullptr || formatter->cls == nullptr ||
        formatter->cls->kind != VXR_KIND_FORMATTER || formatter->cls->bind == nullptr)
      return nullptr;
    char *message = boundMessage(formatter, event);
    char *out = joined({message, "\n"});
    NysMemoryFree(message);
    return out;
  });
}

char *QorMinimalisticFormat(VxrObject *formatter, VxrEvent *event) {
  return qor::guarded(nullptr, [&]() -> char * {
    // Unlike QorFormat, this one also refuses a null event, since the event's time is read below.
    if (formatter == nullptr || formatter->cls == nullptr ||
        formatter->cls->kind != VXR_KIND_FORMATTER || formatter->cls->bind == nullptr ||
        event == nullptr)
      return nullptr;
    char *message = boundMessage(formatter, event);
    char *date = VxrBasicFormatterFormatDate(nullptr, event->time);
    std::string millis = std::to_string(static_cast<long long>(event->time));
    // An event with time 1500 and message "started" becomes "Millis=1500 (date)", a newline,
    // "started" and two newlines, so a blank line separates the records.
    char *out = joined({"Millis=", millis.c_str(), " (", date, ")", "\n", message, "\n\n"});
    NysMemoryFree(date);
    NysMemoryFree(message);
    return out;
  });
}

// The slot's old reference is released before the new one is stored, so binding again does not
// pile up references. A bad index or null suffix leaves the slot as it was, and a logger that
// cannot be had leaves it null.
void initComponentTrace(int index, const char *suffix) {
  qor::guardedVoid([&] {
    if (index < 0 || index >= TRACE_COMPONENT_COUNT || suffix == nullptr) return;
    std::string name = std::string(ZYL_TRACE_LOGGER_PREFIX) + suffix;
    VxrReleaseObject(traceLoggers[index]);
    traceLoggers[index] = VxrGetObject(name.c_str(), kPDLoggerClass);
  });
}

void assignAgentComponentHandlers(void) {
  qor::guardedVoid([&] {
    const struct {
      VxrObject **handle;
      const char *name;
    } handles[] = {{&consoleLogger, ZYL_CONSOLE_LOGGER_NAME},
                   {&messageLogger, ZYL_MESSAGE_LOGGER_NAME},
                   {&traceErrorLogger, ZYL_TRACE_ERROR_LOGGER_NAME}};
    for (const auto &h : handles) {
      VxrReleaseObject(*h.handle);
      *h.handle = VxrGetObject(h.name, kPDLoggerClass);
    }
    for (int i = 0; i < TRACE_COMPONENT_COUNT; ++i) initComponentTrace(i, traceComponentSuffix(i));
  });
}

// Each list holds handler names separated by blanks. Setup shares the daemon's trace handler but
// has a message handler of its own, and setPernithCommonDir must point the same handlers at files
// for the same mode.
void setAgentLoggerListeners(LoggerMode mode) {
  struct Lists {
    const char *trace, *message, *console, *traceError;
  };
  static const Lists kCommandLine = {
      kCliTraceHandler,
      "agentHandler.agentCliMessageHandler agentHandler.agentConsoleHandler filecopyhandler",
      kConsoleHandler, kCliTraceErrorHandler};
  static const Lists kDaemon = {kDaemonTraceHandler,
                                "agentHandler.agentDaemonMessageHandler filecopyhandler", "",
                                kDaemonTraceErrorHandler};
  static const Lists kSetup = {kDaemonTraceHandler,
                               "agentHandler.agentInstallMessageHandler filecopyhandler",
                               kConsoleHandler, ""};
  // Any value other than command line or setup takes the daemon lists, matching the default branch
  // in setPernithCommonDir.
  const Lists &lists = mode == LOGGER_MODE_COMMAND_LINE ? kCommandLine
                       : mode == LOGGER_MODE_SETUP      ? kSetup
                                                        : kDaemon;
  for (VxrObject *logger : traceLoggers) VxrSetObjProp(logger, "listenerNames", lists.trace);
  VxrSetObjProp(traceErrorLogger, "listenerNames", lists.traceError);
  VxrSetObjProp(messageLogger, "listenerNames", lists.message);
  VxrSetObjProp(consoleLogger, "listenerNames", lists.console);
}

int setDefaultFormatterProps(void) {
  // Objects live only while referenced, so the class also goes on the node: a handler that names
  // the formatter later makes it anew from there.
  bool ok =
      configure("agentFormatter", {{"className", kXmlFormatterClass}}, kXmlFormatterClass, true) &&
      configure("agentConsoleFormatter", {{"className", kFormatterClass}}, kFormatterClass, true);
  return ok ? 0 : -1;
}

// The five handlers in the table get only a class name; a formatter is named on agentErrorHandler,
// agentHandler and the console handler alone.
int setDefaultHandlersProps(void) {
  bool ok = configure("agentErrorHandler",
                      {{"className", kFileHandlerClass}, {"formatterName", "agentFormatter"}},
                      kFileHandlerClass, true) &&
            configure("agentHandler",
                      {{"className", kFileHandlerClass},
                       {"formatterName", "agentFormatter"},
                       {"appending", "true"}},
                      kFileHandlerClass, true);
  // The classes must agree with those setPernithCommonDir passes for the same names: the
  // multi-process class for the command line, the plain file class for daemon and setup.
  const struct {
    const char *name, *className;
  } handlers[] = {{kDaemonTraceHandler, kFileHandlerClass},
                  {kDaemonMessageHandler, kFileHandlerClass},
                  {kInstallMessageHandler, kFileHandlerClass},
                  {kCliTraceHandler, kMultiProcClass},
                  {kCliMessageHandler, kMultiProcClass}};
  for (const auto &h : handlers)
    ok = ok && configure(h.name, {{"className", h.className}}, h.className, true);
  ok = ok &&
       configure(kConsoleHandler,
                 {{"className", kConsoleHandlerClass}, {"formatterName", "agentConsoleFormatter"}},
                 kConsoleHandlerClass, true);
  return ok ? 0 : -1;
}

// The "false" in isInherited is exactly what confTraceLevel looks for before it writes a new level
// to a logger.
int setDefaultLoggersProps(void) {
  bool ok =
      configure("agentLogger",
                {{"className", kPDLoggerClass},
                 {"description", "ZOMV agent logger"},
                 {"organization", "Kelvad"},
                 {"product", "XEB"}},
                kPDLoggerClass, true) &&
      configure(ZYL_TRACE_LOGGER_PREFIX,
                {{"className", kPDLoggerClass}, {"level", "DEBUG_MIN"}, {"isInherited", "false"}},
                kPDLoggerClass, true) &&
      configure(ZYL_MESSAGE_LOGGER_NAME, {{"className", kPDLoggerClass}, {"level", "INFO"}},
                kPDLoggerClass, true) &&
      configure(ZYL_CONSOLE_LOGGER_NAME, {{"className", kPDLoggerClass}, {"level", "INFO"}},
                kPDLoggerClass, true);
  // This logger is changed through its object, not its node, and its absence does not make the
  // function fail.
  VxrObject *errors = VxrGetObject(kLibraryErrorLogger, nullptr);
  if (errors != nullptr) {
    VxrSetObjProp(errors, "level", "ERROR");
    VxrSetObjProp(errors, "logging", "FALSE");
    VxrReleaseObject(errors);
  }
  return ok ? 0 : -1;
}

int loggerConfiguration(const char *propertiesPath, LoggerMode mode) {
  return qor::guarded(-1, [&]() -> int {
    registerFormatterClasses();
    VxrInitFFDCExtensions();
    // The library reports failure as 0 here, the reverse of this function's own result.
    if (VxrOpenToolkit(propertiesPath) == 0) return -1;
    // Formatters come before handlers because the handlers refer to them by name. A given
    // properties file skips all three steps, so it has to supply these objects itself.
    if (propertiesPath == nullptr &&
        (setDefaultFormatterProps() != 0 || setDefaultHandlersProps() != 0 ||
         setDefaultLoggersProps() != 0))
      return -1;
    assignAgentComponentHandlers();
    setAgentLoggerListeners(mode);
    setHostProperty();
    return 0;
  });
}

int loggerCustomConfiguration(const char *propertiesPath) {
  return qor::guarded(-1, [&]() -> int {
    VxrInitFFDCExtensions();
    if (VxrOpenToolkit(propertiesPath) == 0) return -1;
    assignAgentComponentHandlers();
    // The daemon lists apply whichever program calls this, and they replace any listenerNames the
    // caller's file gave these loggers.
    setAgentLoggerListeners(LOGGER_MODE_DAEMON);
    return 0;
  });
}

// A missing setting does not keep the current value: NULL puts the level back to DEBUG_MIN and the
// sizes through the same range check as 0. File counts are not touched.
int loggerReload(const char *level, const char *traceSize, const char *msgLogSize) {
  confTraceLevel(level);
  confTraceSize(traceSize);
  confMsgLogSize(msgLogSize);
  return 0;
}

VxrObject *logCustomComponent(const char *name) {
  if (name == nullptr) return nullptr;
  // The reference is not kept in the shared handles, so shutDownLogger does not release it; the
  // caller has to.
  return VxrGetObject(name, kPDLoggerClass);
}

void shutDownLogger(void) {
  // The handles go first: they are not to be used once the library is closed.
  releaseHandles();
  VxrCloseToolkit();
}
