// Helpers shared by the toolkit's own sources: running a lock-free twin under the API lock, and
// typed values turned into their property text.
#pragma once

#include <cstdint>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_types.h"

// Runs f with the API lock held; the fallback when the lock cannot be taken.
template <class R, class F>
R vxrUnderLock(R fallback, F f) {
  VxrAPILockGuard guard;
  return guard.locked() ? f() : fallback;
}

template <class F>
void vxrUnderLockVoid(F f) {
  VxrAPILockGuard guard;
  if (guard.locked()) f();
}

// A parameter of a type with a zero value, and parameters holding a value.
inline VxrParm vxrTypedParm(VxrParmType type) {
  VxrParm parm{};
  parm.type = type;
  return parm;
}
inline VxrParm vxrByteParm(VxrParmType type, unsigned char value) {
  VxrParm parm = vxrTypedParm(type);
  parm.value.b = value;
  return parm;
}
inline VxrParm vxrIntParm(VxrParmType type, std::int32_t value) {
  VxrParm parm = vxrTypedParm(type);
  parm.value.i = value;
  return parm;
}
inline VxrParm vxrFloatParm(float value) {
  VxrParm parm = vxrTypedParm(VXR_PARM_FLOAT);
  parm.value.f = value;
  return parm;
}
inline VxrParm vxrDoubleParm(double value) {
  VxrParm parm = vxrTypedParm(VXR_PARM_DOUBLE);
  parm.value.d = value;
  return parm;
}
// The text is borrowed, as the containers copy what they take in.
inline VxrParm vxrStringParm(const char *value) {
  VxrParm parm = vxrTypedParm(VXR_PARM_STRING);
  parm.value.s = const_cast<char *>(value);
  return parm;
}

// Hands the property text of a typed value to store(text) under the API lock.
template <class Store>
void vxrStoreTypedText(const VxrParm &parm, Store store) {
  vxrUnderLockVoid([&] {
    char *text = vxrPropTextOfParm(&parm);
    store(text);
    NysMemoryFree(text);
  });
}
