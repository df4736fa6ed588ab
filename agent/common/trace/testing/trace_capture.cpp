// Collects the trace and failure records that code under test writes, for its tests to inspect.
#include "agent/common/trace/testing/trace_capture.h"

#include <stdarg.h>
#include <string.h>

#include <mutex>

#include "agent/common/trace/trace.h"

namespace qor::test {

namespace {

// One lock guards both lists. They are file-wide because the sink consists of plain functions that
// are given no pointer to the capture, so two captures alive at once would share, and clear, the
// same records.
std::mutex g_lock;
std::vector<TraceRecord> g_records;
std::vector<MessageRecord> g_messages;
int g_standIn;

// Each conversion of the format takes one marker and its value from the list.
std::string filledIn(const char *format, va_list args) {
  // The type of each value comes from its marker, not from the conversion letter: "step %d" with
  // VXR_PARM_INT and 7 gives "step 7". Width and precision are skipped, so a double shows six
  // decimals whatever the format asks for.
  std::string text;
  for (const char *p = format; *p != '\0'; ++p) {
    if (p[0] != '%' || p[1] == '\0') {
      text += *p;
      continue;
    }
    if (p[1] == '%') {
      text += *++p;
      continue;
    }
    while (p[1] != '\0' && strchr("-+ #0123456789.lhz", p[1]) != nullptr) ++p;
    // A format that ends inside a conversion is cut there, and no argument is read for it.
    if (p[1] == '\0') break;
    ++p;
    switch (va_arg(args, int)) {
      case VXR_PARM_STRING: {
        const char *value = va_arg(args, const char *);
        text += value != nullptr ? value : "(null)";
        break;
      }
      case VXR_PARM_INT:
      case VXR_PARM_BOOL:
        text += std::to_string(va_arg(args, int));
        break;
      case VXR_PARM_CHAR:
        // Variable arguments promote char to int and float to double, so the values are read as
        // the wider types.
        text += static_cast<char>(va_arg(args, int));
        break;
      case VXR_PARM_LONG:
        text += std::to_string(va_arg(args, long));
        break;
      case VXR_PARM_FLOAT:
      case VXR_PARM_DOUBLE:
        text += std::to_string(va_arg(args, double));
        break;
      default:
        return text;  // an unknown marker: its value's type is unknown too
    }
  }
  return text;
}

int loggable(VxrObject *, int) { return 1; }
void record(VxrObject *, int level, const char *, const char *, int, const char *format,
            va_list args) {
  TraceRecord entry{level, format, filledIn(format, args)};
  std::lock_guard<std::mutex> hold(g_lock);
  g_records.push_back(std::move(entry));
}
void message(VxrObject *logger, const char *, int, int number, const char *, va_list) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_messages.push_back({logger, number});
}

}  // namespace

TraceCapture::TraceCapture() {
  static const qor::trace::Sink sink = {loggable, record, message};
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_records.clear();
    g_messages.clear();
  }
  // The sink must be in place before the handles become non-null, as they point at a plain int and
  // not at a logger. The destructor undoes the two steps in reverse.
  qor::trace::setSink(&sink);
  for (VxrObject *&handle : traceLoggers) handle = reinterpret_cast<VxrObject *>(&g_standIn);
}

TraceCapture::~TraceCapture() {
  for (VxrObject *&handle : traceLoggers) handle = nullptr;
  qor::trace::setSink(nullptr);
}

// Searches the raw formats, before values are filled in, whereas traced compares the whole
// filled-in text.
bool TraceCapture::saw(const std::string &text) const {
  std::lock_guard<std::mutex> hold(g_lock);
  for (const TraceRecord &r : g_records)
    if (r.format.find(text) != std::string::npos) return true;
  return false;
}

bool TraceCapture::traced(const std::string &text) const {
  std::lock_guard<std::mutex> hold(g_lock);
  for (const TraceRecord &r : g_records)
    if (r.text == text) return true;
  return false;
}

std::vector<std::string> TraceCapture::formats() const {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::string> out;
  for (const TraceRecord &r : g_records) out.push_back(r.format);
  return out;
}

// The copy is made under the lock, so the caller can go through it while records still arrive.
std::vector<TraceRecord> TraceCapture::records() const {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_records;
}

std::vector<MessageRecord> TraceCapture::messages() const {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_messages;
}

}  // namespace qor::test
