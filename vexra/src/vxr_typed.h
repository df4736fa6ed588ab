// Type-checked front end of the variadic logging calls for C++ callers: each value is written
// as a typed wrapper, the marker words and the terminating 0 are added here, and a value of the
// wrong type or too many items fail to compile. The C-style calls stay the entry points.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_logmgr.h"

namespace vxr {

// The wrappers are plain aggregates, so a caller writes Int{5}, and brace initialisation rejects
// narrowing: Int{2.5} does not compile.
struct Bool { bool value; };
struct Int { std::int32_t value; };
struct Long { long value; };
struct Float { float value; };
struct Double { double value; };
struct Char { char value; };
// Only the pointer is carried, so the text must outlive the logging call.
struct Str { const char *value; };
// A level in marker position: replaces the record's level.
struct Level { std::int32_t value; };
// A named event property holding one typed value.
template <class V>
struct Prop {
  const char *key;
  V value;
};
// Deduces V from the wrapper, so that a caller writes prop("id", Int{7}) without naming the type.
template <class V>
Prop<V> prop(const char *key, V value) {
  return Prop<V>{key, value};
}

namespace detail {

// Each overload turns a wrapper into the words the C call reads: a marker, then the value in the
// type it has after variadic promotion. That is why bool and char become int and float becomes
// double.
inline auto words(Bool v) { return std::make_tuple(int{VXR_PARM_BOOL}, v.value ? 1 : 0); }
inline auto words(Int v) { return std::make_tuple(int{VXR_PARM_INT}, int{v.value}); }
inline auto words(Long v) { return std::make_tuple(int{VXR_PARM_LONG}, v.value); }
inline auto words(Float v) { return std::make_tuple(int{VXR_PARM_FLOAT}, double{v.value}); }
inline auto words(Double v) { return std::make_tuple(int{VXR_PARM_DOUBLE}, v.value); }
inline auto words(Char v) { return std::make_tuple(int{VXR_PARM_CHAR}, int{v.value}); }
inline auto words(Str v) { return std::make_tuple(int{VXR_PARM_STRING}, v.value); }
// A level is a single word: its number stands where a marker would, with no value behind it.
inline auto words(Level v) { return std::make_tuple(int{v.value}); }
template <class V>
auto words(Prop<V> p) {
  static_assert(!std::is_same<V, Level>::value, "a property holds a value, not a level");
  // The key pair comes before the value's own words, so prop("id", Int{7}) gives 201, "id", 502,
  // 7.
  return std::tuple_cat(std::make_tuple(int{VXR_PARM_KEY}, p.key), words(p.value));
}

template <class... A>
constexpr void checkCount() {
  // Counts wrappers, not words: a property is one item here although it expands to four words.
  static_assert(sizeof...(A) <= VXR_MAX_MARKER_ITEMS, "a logging call takes at most 63 items");
}

template <class Call, class... A>
void expand(Call call, A... values) {
  checkCount<A...>();
  // Joins the tuples in argument order and unpacks them into one call. Int{7} followed by
  // Char{'a'} arrives as 502, 7, 506, 97, 0; with no values the call gets only the closing 0.
  std::apply([&](auto... w) { call(w..., 0); }, std::tuple_cat(words(values)...));
}

}  // namespace detail

// The generic lambda supplies the fixed arguments and receives the words. It may capture by
// reference because expand calls it before returning.
#define VXR_TYPED_MESSAGE_CALL(name, cFunction)                                                 \
  template <class... A>                                                                         \
  void name(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,      \
            const char *defaultText, A... values) {                                             \
    detail::expand([&](auto... w) { cFunction(logger, catalog, set, number, defaultText, w...); }, \
                   values...);                                                                  \
  }
VXR_TYPED_MESSAGE_CALL(logMsg, VxrLogMsg)
VXR_TYPED_MESSAGE_CALL(logInfo, VxrLogInfo)
VXR_TYPED_MESSAGE_CALL(logWarn, VxrLogWarn)
VXR_TYPED_MESSAGE_CALL(logError, VxrLogError)
VXR_TYPED_MESSAGE_CALL(logFatal, VxrLogFatal)
#undef VXR_TYPED_MESSAGE_CALL

#define VXR_TYPED_TRACE_CALL(name, cFunction)                                                   \
  template <class... A>                                                                         \
  void name(VxrObject *logger, const char *file, const char *function, std::int32_t line,       \
            const char *format, A... values) {                                                  \
    detail::expand([&](auto... w) { cFunction(logger, file, function, line, format, w...); },   \
                   values...);                                                                  \
  }
VXR_TYPED_TRACE_CALL(logDebugMin, VxrLogDebugMin)
VXR_TYPED_TRACE_CALL(logDebugMid, VxrLogDebugMid)
VXR_TYPED_TRACE_CALL(logDebugMax, VxrLogDebugMax)
#undef VXR_TYPED_TRACE_CALL

template <class... A>
void logText(VxrObject *logger, const char *format, A... values) {
  // Unlike the macro-made calls, this one has only the logger and the format ahead of the marker
  // words.
  detail::expand([&](auto... w) { VxrLogText(logger, format, w...); }, values...);
}

}  // namespace vxr
