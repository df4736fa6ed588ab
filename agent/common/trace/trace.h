// The agent's logger handles and the calls through which every agent function traces and reports
// its failures.
#pragma once

#include <stdarg.h>

// A logging object of the logging library; the agent only holds references to it.
struct VxrObject;

// Index into traceLoggers: one trace logger per component of the agent.
typedef enum TraceComponent {
  TRACE_3RDPARTY = 0,
  TRACE_NETWORK = 1,
  TRACE_SERVICES = 2,
  TRACE_START_STOP = 3,
  TRACE_CATALOG = 4,
  TRACE_LICENSE = 5,
  TRACE_INVENTORY = 6,
  TRACE_SYSTEM = 7,
  TRACE_CORE = 8,
  TRACE_MESSAGE = 9,
  TRACE_AGENT_CLI = 10,
  TRACE_INSTALL = 11,
  TRACE_COMPONENT_COUNT = 12
} TraceComponent;

// Levels of trace records (the logging library's DEBUG_MIN, DEBUG_MID, DEBUG_MAX).
enum {
  ZYL_TRACE_LEVEL_MAX = 1000,
  ZYL_TRACE_LEVEL_MID = 2000,
  ZYL_TRACE_LEVEL_MIN = 3000
};

// Markers of the typed arguments that follow a format; the list ends with 0.
enum {
  ZYL_ARG_KEY = 201,     // a key text, then a marker and its value: an event property
  ZYL_ARG_BOOL = 501,    // int
  ZYL_ARG_INT = 502,     // int
  ZYL_ARG_LONG = 503,    // long
  ZYL_ARG_FLOAT = 504,   // double (a float arrives promoted)
  ZYL_ARG_DOUBLE = 505,  // double
  ZYL_ARG_CHAR = 506,    // int
  ZYL_ARG_STRING = 507   // const char *
};

// The agent's catalogue and the set of its user messages.
#define ZYL_AGENT_CATALOG "qoragt"
#define ZYL_AGENT_MSG_SET 2

// Logger names of the handles below; the component names are the prefix plus the suffixes.
#define ZYL_TRACE_LOGGER_PREFIX "agentLogger.agentTraceLogger"
#define ZYL_CONSOLE_LOGGER_NAME "agentLogger.agentConsoleLogger"
#define ZYL_MESSAGE_LOGGER_NAME "agentLogger.agentMessageLogger"
#define ZYL_TRACE_ERROR_LOGGER_NAME "agentLogger.agentTraceErrorLogger"

// The suffix of a component's logger name (".NETWORK" ...), NULL for an index out of range.
const char *traceComponentSuffix(int component);

// The handles: NULL until the logging set-up binds them once, then unchanged until shutdown.
extern VxrObject *traceLoggers[TRACE_COMPONENT_COUNT];
extern VxrObject *messageLogger;
extern VxrObject *consoleLogger;
extern VxrObject *traceErrorLogger;

// One trace record at the given level (ZYL_TRACE_LEVEL_*) to the logger: format, then marker/value
// pairs ended by 0. Writes nothing for a NULL logger.
void zylTrace(VxrObject *logger, int level, const char *file, const char *function, int line,
              const char *format, ...);
void zylTraceVA(VxrObject *logger, int level, const char *file, const char *function, int line,
                const char *format, va_list args);

// A failure: the record at DEBUG_MIN to the logger and the same record to traceErrorLogger; each
// write happens only when that logger takes the level.
void Error(VxrObject *logger, const char *file, const char *function, int line, const char *format,
           ...);

// A catalogue message of set 2 of the agent catalogue to the logger (message and console loggers).
void zylLogMsg(VxrObject *logger, int number, const char *defaultText, ...);

// 1 when the logger would write a record of the level (ask before building a costly text).
int zylIsLoggable(VxrObject *logger, int level);

// Trace calls for agent code: the component's logger, this source file, function and line. The
// arguments after the format are marker/value pairs; the macros end the list with 0 themselves
// (an explicit 0 at the end is harmless). Nothing is evaluated while the handle is NULL.
#define ZYL_TRACE_AT(level, component, ...)                                            \
  do {                                                                                 \
    VxrObject *zylTraceLogger_ = traceLoggers[(component)];                            \
    if (zylTraceLogger_ != nullptr)                                                    \
      zylTrace(zylTraceLogger_, (level), __FILE__, __func__, __LINE__, __VA_ARGS__, 0); \
  } while (0)
#define ZYL_TRACE_MIN(component, ...) ZYL_TRACE_AT(ZYL_TRACE_LEVEL_MIN, component, __VA_ARGS__)
#define ZYL_TRACE_MID(component, ...) ZYL_TRACE_AT(ZYL_TRACE_LEVEL_MID, component, __VA_ARGS__)
#define ZYL_TRACE_MAX(component, ...) ZYL_TRACE_AT(ZYL_TRACE_LEVEL_MAX, component, __VA_ARGS__)

// Error on the component's logger with this source file, function and line.
#define ZYL_ERROR(component, ...) \
  Error(traceLoggers[(component)], __FILE__, __func__, __LINE__, __VA_ARGS__, 0)

// A catalogue message of the agent to a logger handle (messageLogger, consoleLogger).
#define ZYL_MSG(logger, number, ...) zylLogMsg((logger), (number), __VA_ARGS__, 0)

namespace qor::trace {

// Where records go once a handle is bound. The default forwards to the logging library; tests
// install their own to see what would be written.
struct Sink {
  int (*isLoggable)(VxrObject *logger, int level);
  void (*trace)(VxrObject *logger, int level, const char *file, const char *function, int line,
                const char *format, va_list args);
  void (*message)(VxrObject *logger, const char *catalog, int set, int number,
                  const char *defaultText, va_list args);
};

// Installs a sink (NULL: the default) and returns the one that was in place.
Sink setSink(const Sink *sink);

}  // namespace qor::trace
