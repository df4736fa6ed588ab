// The public logging calls, the lock-free level test and the basic dispatch to listeners.
#include <vector>

#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxrmsg.h"

// The definitions below are the functions themselves, not the gates of the header.
#undef VxrLogMsg
#undef VxrLogInfo
#undef VxrLogWarn
#undef VxrLogError
#undef VxrLogFatal
#undef VxrLogDebugMin
#undef VxrLogDebugMid
#undef VxrLogDebugMax
#undef VxrLogText

namespace {

// Listeners of one object dispatched to without a heap allocation.
constexpr std::size_t kListenersOnStack = 8;

// The message calls of every level share this path: the variadic forms and the VA forms both come
// here and differ only in the level they pass.
void messageCall(VxrObject *logger, std::int32_t level, const char *catalog, std::int32_t set,
                 std::int32_t number, const char *defaultText, va_list args) {
  // Tested before the lock, so a call the logger does not take returns without waiting for another
  // thread that is logging.
  if (!VxrIsLoggable(logger, level)) return;
  VxrAPILockGuard guard;
  // The record is built and dispatched while guard holds the lock. If the lock could not be taken,
  // the call is dropped without a report, since the public calls return nothing.
  if (guard.locked()) vxrLogMessageEntry(logger, level, catalog, set, number, defaultText, args);
}

// Counterpart of messageCall for debug and text calls: the same test and lock, but with a source
// position and a format in place of catalogue data.
void traceCall(VxrObject *logger, std::int32_t level, const char *file, const char *function,
               std::int32_t line, const char *format, va_list args) {
  if (!VxrIsLoggable(logger, level)) return;
  VxrAPILockGuard guard;
  if (guard.locked()) vxrLogDebugEntry(logger, level, file, function, line, format, args);
}

}  // namespace

// Takes no lock, so the answer can be outdated as soon as another thread changes the object's
// level or enabled flag. A null object gives 0.
int VxrIsLoggable(VxrObject *object, std::int32_t level) {
  return vxrLevelPasses(object, level) ? 1 : 0;
}

// Each use defines two functions: VxrLogInfo, for example, gives VxrLogInfo and VxrLogInfoVA. The
// VA form leaves va_end to its caller, while the variadic form must pair va_start and va_end
// itself.
#define VXR_MESSAGE_CALL(Name, Level)                                                           \
  void Name##VA(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number, \
                const char *defaultText, va_list args) {                                       \
    messageCall(logger, Level, catalog, set, number, defaultText, args);                       \
  }                                                                                            \
  void Name(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,     \
            const char *defaultText, ...) {                                                    \
    va_list args;                                                                              \
    va_start(args, defaultText);                                                               \
    messageCall(logger, Level, catalog, set, number, defaultText, args);                       \
    va_end(args);                                                                              \
  }

// An unset level passes whatever level the logger has, so this call is held back only by a null or
// disabled logger.
VXR_MESSAGE_CALL(VxrLogMsg, VXR_LEVEL_UNSET)
VXR_MESSAGE_CALL(VxrLogInfo, VXR_LEVEL_INFO)
VXR_MESSAGE_CALL(VxrLogWarn, VXR_LEVEL_WARN)
VXR_MESSAGE_CALL(VxrLogError, VXR_LEVEL_ERROR)
VXR_MESSAGE_CALL(VxrLogFatal, VXR_LEVEL_FATAL)

#define VXR_TRACE_CALL(Name, Level)                                                       \
  void Name##VA(VxrObject *logger, const char *file, const char *function,               \
                std::int32_t line, const char *format, va_list args) {                   \
    traceCall(logger, Level, file, function, line, format, args);                        \
  }                                                                                      \
  void Name(VxrObject *logger, const char *file, const char *function, std::int32_t line, \
            const char *format, ...) {                                                   \
    va_list args;                                                                        \
    va_start(args, format);                                                              \
    traceCall(logger, Level, file, function, line, format, args);                        \
    va_end(args);                                                                        \
  }

VXR_TRACE_CALL(VxrLogDebugMin, VXR_LEVEL_DEBUG_MIN)
VXR_TRACE_CALL(VxrLogDebugMid, VXR_LEVEL_DEBUG_MID)
VXR_TRACE_CALL(VxrLogDebugMax, VXR_LEVEL_DEBUG_MAX)

void VxrLogTextVA(VxrObject *logger, const char *format, va_list args) {
  traceCall(logger, VXR_LEVEL_UNSET, nullptr, nullptr, 0, format, args);
}

void VxrLogText(VxrObject *logger, const char *format, ...) {
  va_list args;
  va_start(args, format);
  traceCall(logger, VXR_LEVEL_UNSET, nullptr, nullptr, 0, format, args);
  va_end(args);
}

// Hands one event to the filters and handlers listening to an object, in the order of its listener
// group. It works in three steps: collect the listeners, run them, release them.
void VxrBasicObjectFLog(VxrObject *object, VxrEvent *event) {
  if (object == nullptr || !object->enabled.load()) return;
  VxrListenerGroup *group = vxrFetchListenerGroup(object, 0);
  // Only a logger reports that it has nobody to send to, by an error record naming it; for other
  // kinds the event just ends here.
  if ((group == nullptr || group->first == nullptr) && vxrObjectKind(object) == VXR_KIND_LOGGER) {
    vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_NO_LISTENERS, vxrMsgText(VXRMSG_NO_LISTENERS),
                 VXR_PARM_STRING, object->name, 0);
    return;
  }
  // The listeners are taken (each with a reference) before any of them runs, so that a
  // listener that changes this object's listeners does not pull the walk from under it. The
  // usual few fit on the stack; more go to the heap.
  VxrObject *few[kListenersOnStack];
  // Stays empty up to eight listeners. The ninth copies the eight from few and is appended, so
  // from then on many holds the complete list and few is no longer read.
  std::vector<VxrObject *> many;
  std::size_t count = 0;
  for (auto it = vxrIntlListenerGroupIterator(group); it != nullptr;
       it = vxrIntlListenerGroupIterNext(it)) {
    VxrObject *listener = vxrIntlListenerGroupIterGet(it);
    if (count < kListenersOnStack) {
      few[count] = listener;
    } else {
      if (many.empty()) many.assign(few, few + kListenersOnStack);
      many.push_back(listener);
    }
    ++count;
  }
  // An empty many means that everything fitted in few, including the case of no listeners at all.
  VxrObject **listeners = many.empty() ? few : many.data();
  for (std::size_t i = 0; i < count; ++i) {
    VxrObject *listener = listeners[i];
    // The kind is read again for each listener; one that is neither filter nor handler, or whose
    // class has no FProcess, is skipped but still released below.
    std::int32_t kind = vxrObjectKind(listener);
    if ((kind == VXR_KIND_FILTER || kind == VXR_KIND_HANDLER) && listener->cls->FProcess != nullptr)
      listener->cls->FProcess(listener, event);
  }
  // Released only after the last listener ran, so one that an earlier listener detached during
  // this event stays valid and still gets the event.
  for (std::size_t i = 0; i < count; ++i) vxrIntlReleaseObject(listeners[i]);
}
