// The clock, the host name and the internal trace of the system layer.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/cxsystem_seams.h"

// Serves the time, the host name and the trace output of the process. Clock and name lookups go
// through the replaceable seams, while the zone generation and the trace depth are shared atomics.
// A reload runs tzset before it raises the generation, so a caller that sees a new number reads
// the new zone data. Trace enter and leave calls must be paired, because they move one indent up
// and down by the same step.
std::int64_t CxSystemGetTimestamp() { return cxSystemSeams().timeOfDayMs(); }

namespace {
std::atomic<std::uint32_t> g_zoneGeneration{0};
}  // namespace

void CxSystemReloadTimeZone() {
  tzset();
  g_zoneGeneration.fetch_add(1);
}

std::uint32_t CxSystemTimeZoneGeneration() { return g_zoneGeneration.load(); }

CxStatus CxSystemGetFQHostname(char *buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return cxStatusBadArgument();
  buffer[0] = '\0';
  CxSystemSeams &seams = cxSystemSeams();
  if (seams.hostName(buffer, size) != 0) {
    buffer[0] = '\0';
    return cxStatusError(CX_CODE_NO_HOST_NAME);
  }
  // gethostname may leave a cut name without a terminator.
  buffer[size - 1] = '\0';
  if (std::strchr(buffer, '.') != nullptr) return cxStatusOk();
  char official[1025] = {};
  if (!seams.officialHostName(buffer, official, sizeof official)) return cxStatusError(CX_CODE_NO_HOST_NAME);
  // An official name without a dot adds nothing, so the short name stays and the result is still
  // ok.
  if (std::strchr(official, '.') != nullptr) {
    std::strncpy(buffer, official, size - 1);
    buffer[size - 1] = '\0';
  }
  return cxStatusOk();
}

namespace {
std::atomic<int> g_indent{0};

void traceLine(int indent, const char *mark, const char *format, va_list args) {
  for (int i = 0; i < indent; ++i) std::fputc(' ', stderr);
  std::fputs(mark, stderr);
  if (format != nullptr) std::vfprintf(stderr, format, args);
  std::fflush(stderr);
}
}  // namespace

void cxIntlTraceEnter(const char *format, ...) {
  va_list args;
  va_start(args, format);
  traceLine(g_indent.fetch_add(CX_TRACE_INDENT_STEP), "ENTER ", format, args);
  va_end(args);
}

void cxIntlTraceLeave(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // fetch_sub gives the depth before the subtraction; taking the step off again puts LEAVE in the
  // column of its ENTER.
  traceLine(g_indent.fetch_sub(CX_TRACE_INDENT_STEP) - CX_TRACE_INDENT_STEP, "LEAVE ", format, args);
  va_end(args);
}

void cxIntlTracePoint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  traceLine(g_indent.load(), "... ", format, args);
  va_end(args);
}
