// The agent's logger handles and the trace, failure and message calls that write through them.
#include "agent/common/trace/trace.h"

#include <stddef.h>

VxrObject *traceLoggers[TRACE_COMPONENT_COUNT] = {};
VxrObject *messageLogger = nullptr;
VxrObject *consoleLogger = nullptr;
VxrObject *traceErrorLogger = nullptr;

namespace {

const char *const kSuffixes[TRACE_COMPONENT_COUNT] = {
    ".3RDPARTY", ".NETWORK", ".SERVICES",  ".START_STOP", ".CATALOG",   ".LICENSE",
    ".INVENTORY", ".SYSTEM", ".CORE",      ".MESSAGE",    ".AGENT_CLI", ".INSTALL",
};

// The hand-over to the logging library (its level test, trace calls and message call). Until the
// agent links the library nothing binds the handles, and a record that still arrives is dropped.
int libraryIsLoggable(VxrObject *, int) { return 0; }
void libraryTrace(VxrObject *, int, const char *, const char *, int, const char *, va_list) {}
void libraryMessage(VxrObject *, const char *, int, int, const char *, va_list) {}

const qor::trace::Sink kLibrarySink = {libraryIsLoggable, libraryTrace, libraryMessage};
qor::trace::Sink g_sink = kLibrarySink;

}  // namespace

namespace qor::trace {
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

int zylIsLoggable(VxrObject *logger, int level) {
  if (logger == nullptr) return 0;
  return g_sink.isLoggable(logger, level) ? 1 : 0;
}

void zylTraceVA(VxrObject *logger, int level, const char *file, const char *function, int line,
                const char *format, va_list args) {
  if (!zylIsLoggable(logger, level)) return;
  g_sink.trace(logger, level, file, function, line, format, args);
}

void zylTrace(VxrObject *logger, int level, const char *file, const char *function, int line,
              const char *format, ...) {
  va_list args;
  va_start(args, format);
  zylTraceVA(logger, level, file, function, line, format, args);
  va_end(args);
}

void Error(VxrObject *logger, const char *file, const char *function, int line, const char *format,
           ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  zylTraceVA(logger, ZYL_TRACE_LEVEL_MIN, file, function, line, format, args);
  zylTraceVA(traceErrorLogger, ZYL_TRACE_LEVEL_MIN, file, function, line, format, copy);
  va_end(copy);
  va_end(args);
}

void zylLogMsg(VxrObject *logger, int number, const char *defaultText, ...) {
  if (logger == nullptr) return;
  va_list args;
  va_start(args, defaultText);
  g_sink.message(logger, ZYL_AGENT_CATALOG, ZYL_AGENT_MSG_SET, number, defaultText, args);
  va_end(args);
}
