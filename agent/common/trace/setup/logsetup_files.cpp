// Where the agent's handlers write: the log paths in the common log tree, the handlers re-pointed
// to them, and the configured level, sizes and file counts.
#include <ctype.h>
#include <string.h>

#include <string>

#include "agent/common/trace/setup/logsetup.h"
#include "agent/common/utility/unix/guarded.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vxr_toolkit.h"

using namespace qor::logsetup;

// Turns configuration values into properties of live handlers and keeps copies for the capture
// list. Paths go through storePath into the shared buffers and then through repoint, which closes
// a handler, renames its file and opens it again. Sizes and counts are read as leading digits,
// checked against a range and written to the handlers of every mode, so they hold whichever mode
// runs. confTraceLevel works on the shared trace loggers instead, so those must be bound first.
char pernith_common_dir_for_trace[kPathSize] = "";
char pernith_common_dir_for_message[kPathSize] = "";
char pernith_common_dir_for_trace_error[kPathSize] = "";
char pernith_common_dir_for_ffdc[kPathSize] = "";
// The counts stay 0 until confTraceNumber and confMsgLogNumber run, and the capture list names no
// rotated logs for a count of 0.
int traceNumberOfFiles = 0;
int traceErrorNumberOfFiles = 0;
int messageNumberOfFiles = 0;

namespace {

// A handler with its class; the two open and close operations run under the library's lock, as
// every class operation does.
class HandlerRef {
 public:
  HandlerRef(const char *name, const char *className) : object_(VxrGetObject(name, className)) {}
  ~HandlerRef() { VxrReleaseObject(object_); }
  // A copy would release the same reference a second time.
  HandlerRef(const HandlerRef &) = delete;
  HandlerRef &operator=(const HandlerRef &) = delete;
  VxrObject *get() const { return object_; }
  void close() { run(object_ != nullptr ? object_->cls->FClose : nullptr); }
  void open() { run(object_ != nullptr ? object_->cls->FOpen : nullptr); }
  bool hasProperty(const char *name) const {
    unsigned char found = 0;
    // Only the found flag matters, so the value's text is freed at once. Callers check get() for
    // null first.
    NysMemoryFree(VxrGetObjProp(object_, name, &found));
    return found != 0;
  }

 private:
  void run(void (*operation)(VxrObject *)) {
    if (operation == nullptr) return;
    VxrAPILockGuard guard;
    // Without the lock the operation is skipped and the caller is not told.
    if (guard.locked()) operation(object_);
  }
  VxrObject *object_;
};

// Copies a path that fits its 1024-byte text; a longer one leaves the text empty.
bool storePath(char (&target)[kPathSize], const std::string &path) {
  // size() leaves out the NUL, so a path of kPathSize - 1 characters is the longest that fits.
  if (path.size() >= kPathSize) {
    target[0] = '\0';
    ZYL_ERROR(TRACE_START_STOP, "Log path too long, not used: %s", path.c_str());
    return false;
  }
  memcpy(target, path.c_str(), path.size() + 1);
  return true;
}

void repoint(const char *name, const char *className, const char *path) {
  // An empty path is what storePath leaves for one that was too long; the handler then keeps its
  // present file.
  if (path[0] == '\0') return;
  HandlerRef handler(name, className);
  if (handler.get() == nullptr) return;
  // The name and permission change while the file is closed, so that the open below works with the
  // new values.
  handler.close();
  VxrSetObjProp(handler.get(), "fileName", path);
  VxrSetObjProp(handler.get(), "filePermission", kLogPermission);
  handler.open();
}

// The leading decimal digits of the text (0 when there are none), bounded so that a long run
// of digits stays out of range instead of wrapping.
long leadingNumber(const char *text) {
  long value = 0;
  // "12abc" gives 12, while "-5" and " 7" give 0 because the first character is no digit. Once the
  // value passes kMaxFileBytes further digits are dropped, which bounds it at ten times that limit
  // plus 9. The cast matters because isdigit is undefined for negative char values.
  for (const char *p = text != nullptr ? text : ""; isdigit(static_cast<unsigned char>(*p)); ++p)
    value = value > kMaxFileBytes ? value : value * 10 + (*p - '0');
  return value;
}

long inRange(long value, long lowest, long highest, long fallback) {
  // Both ends are allowed, and a value outside is replaced, not clamped: with 1 to 10 and a
  // fallback of 6, 11 becomes 6 and not 10.
  return value >= lowest && value <= highest ? value : fallback;
}

// A handler that cannot be had is passed over silently. Callers pass values that have been through
// inRange, so the narrowing cast sees only bounded numbers.
void setIntProperty(const char *name, const char *className, const char *property, long value) {
  HandlerRef handler(name, className);
  if (handler.get() != nullptr)
    VxrSetObjPropInt(handler.get(), property, static_cast<int32_t>(value));
}

struct HandlerName {
  const char *name, *className;
};
// The message handlers of all three modes, so one setting reaches whichever of them is in use.
const HandlerName kMessageHandlers[] = {{kDaemonMessageHandler, kFileHandlerClass},
                                        {kCliMessageHandler, kMultiProcClass},
                                        {kInstallMessageHandler, kFileHandlerClass}};

}  // namespace

void setPernithCommonDir(const char *commonDir, const char *traceName, const char *errorName,
                         const char *msgName, LoggerMode mode) {
  qor::guardedVoid([&] {
    if (commonDir == nullptr) return;
    std::string common = commonDir;
    std::string trace = traceName != nullptr ? traceName : "trace";
    std::string error = errorName != nullptr ? errorName : "error";
    std::string msg = msgName != nullptr ? msgName : "msg";
    bool setup = mode == LOGGER_MODE_SETUP;
    // No slash is added between the pieces, so separators have to come from commonDir or the
    // directory constants.
    std::string traceDir = common + (setup ? kInstallTraceDir : kAgentTraceDir);
    std::string messageDir = common + (setup ? kInstallMessageDir : kAgentMessageDir);
    storePath(pernith_common_dir_for_trace, traceDir + trace + kLogExtension);
    storePath(pernith_common_dir_for_message, messageDir + msg + kLogExtension);
    // Setup has no error trace file: errorName is ignored there and the buffer keeps what it held.
    if (!setup) storePath(pernith_common_dir_for_trace_error, traceDir + error + kLogExtension);
    storePath(pernith_common_dir_for_ffdc, common + kFfdcDir);
    // Kept local because only the last step below needs this path; the capture list does not use
    // it.
    char libraryErrors[kPathSize] = "";
    storePath(libraryErrors, traceDir + kLibraryErrorFile + kLogExtension);

    switch (mode) {
      case LOGGER_MODE_COMMAND_LINE:
        repoint(kCliTraceHandler, kMultiProcClass, pernith_common_dir_for_trace);
        repoint(kCliMessageHandler, kMultiProcClass, pernith_common_dir_for_message);
        repoint(kCliTraceErrorHandler, kMultiProcClass, pernith_common_dir_for_trace_error);
        break;
      case LOGGER_MODE_SETUP:
        repoint(kDaemonTraceHandler, kFileHandlerClass, pernith_common_dir_for_trace);
        repoint(kInstallMessageHandler, kFileHandlerClass, pernith_common_dir_for_message);
        break;
      // The daemon and any unknown mode end here. Its error trace handler uses the multi-process
      // class although its other two use the plain file class.
      default:
        repoint(kDaemonTraceHandler, kFileHandlerClass, pernith_common_dir_for_trace);
        repoint(kDaemonMessageHandler, kFileHandlerClass, pernith_common_dir_for_message);
        repoint(kDaemonTraceErrorHandler, kMultiProcClass, pernith_common_dir_for_trace_error);
        break;
    }
    // The library's own error file follows only where the configuration enabled one at all.
    HandlerRef errors(kErrorTraceHandler, kFileHandlerClass);
    // The presence of the property decides, not its value. The reference in errors is held while
    // repoint takes its own, so the object lives on between the two.
    if (errors.get() != nullptr && errors.hasProperty("fileEnabled"))
      repoint(kErrorTraceHandler, kFileHandlerClass, libraryErrors);
  });
}

// The match is exact: "MID" and "MAX" raise the level, while NULL, "mid" or any other text means
// DEBUG_MIN.
void confTraceLevel(const char *text) {
  const char *level = "DEBUG_MIN";
  if (text != nullptr && strcmp(text, "MID") == 0) level = "DEBUG_MID";
  if (text != nullptr && strcmp(text, "MAX") == 0) level = "DEBUG_MAX";
  for (VxrObject *logger : traceLoggers) {
    if (logger == nullptr) continue;
    char *inherited = VxrGetObjProp(logger, "isInherited", nullptr);
    // Only a logger marked as not inheriting gets the new level. The others keep theirs, and one
    // whose level reads DEBUG_NULL has its logging switched off instead.
    if (inherited != nullptr && strcmp(inherited, "false") == 0) {
      VxrSetObjProp(logger, "level", level);
    } else {
      char *current = VxrGetObjProp(logger, "level", nullptr);
      if (current != nullptr && strcmp(current, "DEBUG_NULL") == 0)
        VxrSetObjProp(logger, "logging", "FALSE");
      NysMemoryFree(current);
    }
    NysMemoryFree(inherited);
  }
}

void confTraceSize(const char *text) {
  long bytes = inRange(leadingNumber(text), kMinFileBytes, kMaxFileBytes, kDefaultFileBytes);
  const HandlerName handlers[] = {{kDaemonTraceHandler, kFileHandlerClass},
                                  {kCliTraceHandler, kMultiProcClass},
                                  {kCliTraceErrorHandler, kMultiProcClass},
                                  {kDaemonTraceErrorHandler, kMultiProcClass}};
  for (const HandlerName &h : handlers) setIntProperty(h.name, h.className, "maxFileBytes", bytes);
}

// The error count arrives as a number but passes the same range check as the text, so a negative
// or huge one falls back to the default.
void confTraceNumber(const char *text, int errorFiles) {
  long files = inRange(leadingNumber(text), kMinFiles, kMaxFiles, kDefaultFiles);
  long errors = inRange(errorFiles, kMinFiles, kMaxFiles, kDefaultFiles);
  // The checked values go both here and to the handlers, so the capture list looks for as many
  // files as the handlers may keep.
  traceNumberOfFiles = static_cast<int>(files);
  traceErrorNumberOfFiles = static_cast<int>(errors);
  setIntProperty(kDaemonTraceHandler, kFileHandlerClass, "maxFiles", files);
  setIntProperty(kCliTraceHandler, kMultiProcClass, "maxFiles", files);
  setIntProperty(kCliTraceErrorHandler, kMultiProcClass, "maxFiles", errors);
  setIntProperty(kDaemonTraceErrorHandler, kMultiProcClass, "maxFiles", errors);
}

void confMsgLogSize(const char *text) {
  long bytes = inRange(leadingNumber(text), kMinFileBytes, kMaxFileBytes, kDefaultFileBytes);
  for (const HandlerName &h : kMessageHandlers)
    setIntProperty(h.name, h.className, "maxFileBytes", bytes);
}

void confMsgLogNumber(const char *text) {
  long files = inRange(leadingNumber(text), kMinFiles, kMaxFiles, kDefaultFiles);
  // Stored after the range check, for the same agreement between the capture list and the message
  // handlers.
  messageNumberOfFiles = static_cast<int>(files);
  for (const HandlerName &h : kMessageHandlers)
    setIntProperty(h.name, h.className, "maxFiles", files);
}
