// The agent's logger handles and the trace, failure and message calls that write through them.
#include "agent/common/trace/trace.h"

#include <stddef.h>

#include "vexra/src/vxr_logmgr.h"

// Trace, failure and message calls arrive here as marker lists and go out through one replaceable
// sink, which forwards to the logging library by default. The handles start null, and a null
// handle makes a call write nothing, so code may trace before the logging set-up has bound them.
// Trace and failure records also have to pass the sink's level test; messages go straight to the
// sink.
VxrObject *traceLoggers[TRACE_COMPONENT_COUNT] = {};
VxrObject *messageLogger = nullptr;
VxrObject *consoleLogger = nullptr;
VxrObject *traceErrorLogger = nullptr;

namespace {

// The order must follow TraceComponent, since the enum value is the index. A component added there
// without a suffix here would leave a null entry at the end.
const char *const kSuffixes[TRACE_COMPONENT_COUNT] = {
    ".3RDPARTY", ".NETWORK", ".SERVICES",  ".START_STOP", ".CATALOG",   ".LICENSE",
    ".INVENTORY", ".SYSTEM", ".CORE",      ".MESSAGE",    ".AGENT_CLI", ".INSTALL",
};

// The levels of the agent's calls are those of the logging library.
constexpr bool same(int agent, int library) { return agent == library; }
// The level test hands the agent's numbers to the library unchanged, so a difference must stop the
// build.
static_assert(same(ZYL_TRACE_LEVEL_MIN, VXR_LEVEL_DEBUG_MIN) &&
                  same(ZYL_TRACE_LEVEL_MID, VXR_LEVEL_DEBUG_MID) &&
                  same(ZYL_TRACE_LEVEL_MAX, VXR_LEVEL_DEBUG_MAX),
              "trace levels differ from the logging library's");

// The hand-over to the logging library: its level test, trace calls and message call.
int libraryIsLoggable(VxrObject *logger, int level) { return VxrIsLoggable(logger, level); }

void libraryTrace(VxrObject *logger, int level, const char *file, const char *function, int line,
                  const char *format, va_list args) {
  switch (level) {
    case ZYL_TRACE_LEVEL_MIN:
      VxrLogDebugMinVA(logger, file, function, line, format, args);
      break;
    case ZYL_TRACE_LEVEL_MID:
      VxrLogDebugMidVA(logger, file, function, line, format, args);
      break;
    // Every level other than MIN and MID is written as DEBUG_MAX; the level test has already run
    // with the caller's own number.
    default:
      VxrLogDebugMaxVA(logger, file, function, line, format, args);
      break;
  }
}

void libraryMessage(VxrObject *logger, const char *catalog, int set, int number,
                    const char *defaultText, va_list args) {
  VxrLogMsgVA(logger, catalog, set, number, defaultText, args);
}

const qor::trace::Sink kLibrarySink = {libraryIsLoggable, libraryTrace, libraryMessage};
qor::trace::Sink g_sink = kLibrarySink;

}  // namespace

namespace qor::trace {
// Both the new and the previous sink are passed as copies, so a caller can keep the result and
// later give its address back to restore it.
Sink setSink(const Sink *sink) {
  Sink previous = g_sink;
  g_sink = sink != nullptr ? *sink : kLibrarySink;
  return previous;
}
}  // namespace qor::trace

const char *traceComponentSuffix(int component) {
  if (component < 0 || component >= TRACE_COMPONENT_COUNT) return nullptr;
  return kSuffixes[component];
}

// The null check comes before the sink is asked, so an isLoggable function is not handed a null
// logger from here. Any nonzero answer becomes 1.
int zylIsLoggable(VxrObject *logger, int level) {
  if (logger == nullptr) return 0;
  return g_sink.isLoggable(logger, level) ? 1 : 0;
}

namespace {

// A write uses up args, so a caller that needs the values again must copy the list beforehand.
void traceVA(VxrObject *logger, int level, const char *file, const char *function, int line,
             const char *format, va_list args) {
  if (!zylIsLoggable(logger, level)) return;
  g_sink.trace(logger, level, file, function, line, format, args);
}

}  // namespace

namespace qor::trace::detail {

void traceList(VxrObject *logger, int level, const char *file, const char *function, int line,
               const char *format, ...) {
  va_list args;
  va_start(args, format);
  traceVA(logger, level, file, function, line, format, args);
  va_end(args);
}

void errorList(VxrObject *logger, const char *file, const char *function, int line,
               const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The copy must be made before the first write, because a list that another function has walked
  // cannot be read again. The two writes are tested separately, so a refusal by one logger does
  // not stop the other.
  va_copy(copy, args);
  traceVA(logger, ZYL_TRACE_LEVEL_MIN, file, function, line, format, args);
  traceVA(traceErrorLogger, ZYL_TRACE_LEVEL_MIN, file, function, line, format, copy);
  va_end(copy);
  va_end(args);
}

// The null check returns before va_start, so no argument list is left open. There is no level
// test; whether the message is shown is up to the sink.
void messageList(VxrObject *logger, int number, const char *defaultText, ...) {
  if (logger == nullptr) return;
  va_list args;
  va_start(args, defaultText);
  g_sink.message(logger, ZYL_AGENT_CATALOG, ZYL_AGENT_MSG_SET, number, defaultText, args);
  va_end(args);
}

}  // namespace qor::trace::detail
