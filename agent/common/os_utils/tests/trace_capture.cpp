// Collects the format texts of the trace and failure records that code under test writes.
#include "agent/common/os_utils/tests/trace_capture.h"

#include "agent/common/trace/trace.h"

namespace qor::test {

namespace {

// Puts a sink in place of the trace output and keeps the format text of each record, without its
// arguments. The constructor sets the sink and binds the component handles; the destructor undoes
// both. The stored texts are shared by all captures and guarded by one lock, as records may come
// from several threads.
std::mutex g_lock;
std::vector<std::string> g_formats;
int g_standIn;

// Every level counts as enabled, so detailed traces reach the sink as well.
int loggable(VxrObject *, int) { return 1; }
void record(VxrObject *, int, const char *, const char *, int, const char *format, va_list) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_formats.emplace_back(format);
}
void message(VxrObject *, const char *, int, int, const char *, va_list) {}

}  // namespace

TraceCapture::TraceCapture() {
  static const qor::trace::Sink sink = {loggable, record, message};
  qor::trace::setSink(&sink);
  // The handles need only be non-null here: the sink's functions never look at the object behind
  // them.
  for (VxrObject *&handle : traceLoggers) handle = reinterpret_cast<VxrObject *>(&g_standIn);
}

TraceCapture::~TraceCapture() {
  for (VxrObject *&handle : traceLoggers) handle = nullptr;
  qor::trace::setSink(nullptr);
}

bool TraceCapture::saw(const std::string &text) const {
  std::lock_guard<std::mutex> hold(g_lock);
  for (const std::string &f : g_formats)
    if (f.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> TraceCapture::formats() const {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_formats;
}

}  // namespace qor::test
