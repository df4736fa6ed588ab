// The agent's logger handles and the calls through which every agent function traces and reports
// its failures.
//
// Use (the values after the format are plain C++ values; their kind comes from their type):
//   ZYL_TRACE_MID(TRACE_CORE, "PropCache: Cache file %s, %d entries", path, count);
//   ZYL_TRACE_MAX(TRACE_NETWORK, "sent %ld bytes in %f s", static_cast<long>(n), seconds);
//   ZYL_ERROR(TRACE_SYSTEM, "error opening file %s (%d)", name, errno);
//   ZYL_MSG(messageLogger, 70, "XEBOL065E The key %1$s is unknown.\n", key);
//   ZYL_TRACE_MIN(TRACE_NETWORK, "connected", qor::trace::prop("hostName", host));
// (a property is stored on the event under its key and fills no conversion of the format).
// const char* (or char*) is a string, int an int, long and long long a long, double and float a
// double, bool a bool, char a char. Anything else fails to compile: std::string (pass .c_str()),
// pointers, unsigned and narrow integers, enums (cast them to the width the format names).
// The trace macros evaluate nothing while the component's handle is unbound.
#pragma once

#include <stdarg.h>

#include <type_traits>

#include "vexra/src/vxr_typed.h"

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

// 1 when the logger would write a record of the level (ask before building a costly text).
int zylIsLoggable(VxrObject *logger, int level);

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

// A named event property of a record: prop(key, value), the value of one of the kinds above.
template <class V>
using Property = vxr::Prop<V>;
using vxr::prop;

namespace detail {

// The kind of each accepted type; the deleted catch-all turns every other type into an error.
inline vxr::Str typed(const char *v) { return {v}; }
inline vxr::Str typed(char *v) { return {v}; }
inline vxr::Int typed(int v) { return {v}; }
inline vxr::Long typed(long v) { return {v}; }
inline vxr::Long typed(long long v) { return {static_cast<long>(v)}; }
inline vxr::Double typed(double v) { return {v}; }
inline vxr::Double typed(float v) { return {v}; }
inline vxr::Bool typed(bool v) { return {v}; }
inline vxr::Char typed(char v) { return {v}; }
template <class V>
auto typed(Property<V> p) -> decltype(vxr::prop(p.key, typed(p.value))) {
  return vxr::prop(p.key, typed(p.value));
}
template <class T>
void typed(T) = delete;

template <class T, class = void>
struct Traceable : std::false_type {};
template <class T>
struct Traceable<T, std::void_t<decltype(typed(std::declval<T>()))>> : std::true_type {};

template <class... A>
constexpr void checkKinds() {
  static_assert((Traceable<A>::value && ...),
                "a trace value is a const char*, int, long, double, float, bool, char or "
                "qor::trace::prop(key, value); convert other types explicitly");
}

// The marker lists the typed calls below expand to: marker/value pairs ended by 0.
void traceList(VxrObject *logger, int level, const char *file, const char *function, int line,
               const char *format, ...);
void errorList(VxrObject *logger, const char *file, const char *function, int line,
               const char *format, ...);
void messageList(VxrObject *logger, int number, const char *defaultText, ...);

}  // namespace detail

// Whether a value of type T may follow a trace format.
template <class T>
constexpr bool isTraceable = detail::Traceable<T>::value;

// One trace record at the given level (ZYL_TRACE_LEVEL_*) to the logger. Writes nothing for a NULL
// logger or one that does not take the level.
template <class... A>
void trace(VxrObject *logger, int level, const char *file, const char *function, int line,
           const char *format, A... values) {
  detail::checkKinds<A...>();
  vxr::detail::expand(
      [&](auto... w) { detail::traceList(logger, level, file, function, line, format, w...); },
      detail::typed(values)...);
}

// A failure: the record at DEBUG_MIN to the logger and the same record to traceErrorLogger; each
// write happens only when that logger takes the level.
template <class... A>
void error(VxrObject *logger, const char *file, const char *function, int line, const char *format,
           A... values) {
  detail::checkKinds<A...>();
  vxr::detail::expand(
      [&](auto... w) { detail::errorList(logger, file, function, line, format, w...); },
      detail::typed(values)...);
}

// A catalogue message of set 2 of the agent catalogue to the logger (message and console loggers).
template <class... A>
void message(VxrObject *logger, int number, const char *defaultText, A... values) {
  detail::checkKinds<A...>();
  vxr::detail::expand([&](auto... w) { detail::messageList(logger, number, defaultText, w...); },
                      detail::typed(values)...);
}

}  // namespace qor::trace

// Trace calls for agent code: the component's logger, this source file, function and line.
#define ZYL_TRACE_AT(level, component, ...)                                                     \
  do {                                                                                          \
    VxrObject *zylTraceLogger_ = traceLoggers[(component)];                                     \
    if (zylTraceLogger_ != nullptr)                                                             \
      ::qor::trace::trace(zylTraceLogger_, (level), __FILE__, __func__, __LINE__, __VA_ARGS__); \
  } while (0)
#define ZYL_TRACE_MIN(component, ...) ZYL_TRACE_AT(ZYL_TRACE_LEVEL_MIN, component, __VA_ARGS__)
#define ZYL_TRACE_MID(component, ...) ZYL_TRACE_AT(ZYL_TRACE_LEVEL_MID, component, __VA_ARGS__)
#define ZYL_TRACE_MAX(component, ...) ZYL_TRACE_AT(ZYL_TRACE_LEVEL_MAX, component, __VA_ARGS__)

// A failure on the component's logger (and traceErrorLogger) with this source file, function, line.
#define ZYL_ERROR(component, ...) \
  ::qor::trace::error(traceLoggers[(component)], __FILE__, __func__, __LINE__, __VA_ARGS__)

// A catalogue message of the agent to a logger handle (messageLogger, consoleLogger).
#define ZYL_MSG(logger, number, ...) ::qor::trace::message((logger), (number), __VA_ARGS__)
