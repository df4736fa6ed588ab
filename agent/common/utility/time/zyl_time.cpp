// Formatting of times, the time-zone correction and the host clock that the arithmetic reads.
#include "agent/common/utility/time/zyl_time.h"

#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/time_limits.h"
#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/unix/system_limits.h"

namespace qor::timing {

// Reads the system layer's clock as whole seconds, writes times as text and moves a local reading
// to UTC. The format calls all end in formatTime, which takes hostNow for a time of 0 or less; the
// zone correction and getNowWithOffset read it too. Both local paths call reloadZone before they
// ask for the fields or the offset. A negative clock reading becomes -1.
time_t hostNow() {
  int64_t nanos = qor::sys::os().wallNanos();
  return nanos < 0 ? static_cast<time_t>(-1)
                   : static_cast<time_t>(nanos / qor::sys::kNanosPerSecond);
}

}  // namespace qor::timing

int zylFormatTime(char *buffer, int32_t size, const char *format, int32_t time) {
  return zylFormatTime64(buffer, size, format, time);
}

namespace {

// Both forms of the time texts: the local or the UTC fields of the time, now when 0 or less.
int formatTime(char *buffer, int32_t size, const char *format, int64_t time, bool utc) {
  if (buffer == nullptr || size < 1) return 0;
  // Ended first, so the later returns of 0 leave an empty text.
  buffer[0] = '\0';
  if (size < 2) return 0;
  time_t when = time > 0 ? static_cast<time_t>(time) : qor::timing::hostNow();
  struct tm fields;
  if (utc) {
    if (gmtime_r(&when, &fields) == nullptr) return 0;
  } else {
    qor::sys::os().reloadZone();
    if (qor::sys::os().localTime(when, &fields) != 0) return 0;
  }
  const char *layout = format != nullptr && format[0] != '\0' ? format : kDefaultTimeFormat;
  size_t written = strftime(buffer, static_cast<size_t>(size) - 1, layout, &fields);
  // strftime leaves the buffer's contents undefined when the text does not fit.
  if (written == 0) buffer[0] = '\0';
  return static_cast<int>(written);
}

}  // namespace

int zylFormatTime64(char *buffer, int32_t size, const char *format, int64_t time) {
  return formatTime(buffer, size, format, time, false);
}

int zylFormatUtcTime(char *buffer, int32_t size, const char *format, int64_t time) {
  return formatTime(buffer, size, format, time, true);
}

zyl_int64 serverTimeStringtoAgentTime(const char *text) {
  // The division drops the milliseconds, so 1201773600999 gives 1201773600.
  return aToZylInt64(text) / kMillisPerSecond;
}

void correctWithTimeZone(int32_t *time) {
  if (time == nullptr) return;
  qor::sys::os().reloadZone();
  int isDst = 0;
  // East is positive: New York in winter gives -18000, and subtracting it adds five hours.
  long east = qor::platform::zoneOffsetEast(qor::timing::hostNow(), &isDst);
  ZYL_TRACE_MAX(TRACE_3RDPARTY, "ZYLTIME - Timezone %d, daylight %d", static_cast<int>(-east),
                isDst);
  *time = static_cast<int32_t>(static_cast<int64_t>(*time) - east);
}

int compareAgentTime(int32_t a, int32_t b) { return a == b ? 0 : (a > b ? 1 : 2); }

int32_t getNowWithOffset(int32_t offset) {
  return static_cast<int32_t>(static_cast<int64_t>(qor::timing::hostNow()) + offset);
}
