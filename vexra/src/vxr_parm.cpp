// Typed message parameters: copy, free and compare.
#include <cstring>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"

// Works on tagged values: the type field decides which member of the value is read, and a string
// parameter owns its text. A copy therefore has to be released with VxrFreeParm, which frees that
// text before the block. Comparison returns 1 for equal and 0 for different, and parameters of
// different types never match, even when the numbers agree.
VxrParm *VxrCopyParm(const VxrParm *parm) {
  if (parm == nullptr) return nullptr;
  auto *copy = static_cast<VxrParm *>(NysMemoryCalloc(1, sizeof(VxrParm)));
  if (copy == nullptr) return nullptr;
  *copy = *parm;
  if (parm->type == VXR_PARM_STRING) {
    // The struct assignment left both parameters pointing at one text; without this duplicate,
    // freeing both would free it twice.
    copy->value.s = NysStringDup(parm->value.s);
    if (parm->value.s != nullptr && copy->value.s == nullptr) {
      NysMemoryFree(copy);
      return nullptr;
    }
  }
  return copy;
}

void VxrFreeParm(VxrParm *parm) {
  if (parm == nullptr) return;
  if (parm->type == VXR_PARM_STRING) NysMemoryFree(parm->value.s);
  NysMemoryFree(parm);
}

int VxrCmpParms(const VxrParm *a, const VxrParm *b) {
  if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
  if (a->type != b->type) return 0;
  switch (a->type) {
    case VXR_PARM_BOOL:
    case VXR_PARM_CHAR: return a->value.b == b->value.b ? 1 : 0;
    case VXR_PARM_INT:
    case VXR_PARM_LONG: return a->value.i == b->value.i ? 1 : 0;
    case VXR_PARM_FLOAT: return a->value.f == b->value.f ? 1 : 0;
    case VXR_PARM_DOUBLE: return a->value.d == b->value.d ? 1 : 0;
    case VXR_PARM_STRING:
      // Two NULL texts are equal, but NULL and "" are not; strcmp must not see a NULL.
      if (a->value.s == nullptr || b->value.s == nullptr) return a->value.s == b->value.s ? 1 : 0;
      return std::strcmp(a->value.s, b->value.s) == 0 ? 1 : 0;
    default: return 0;
  }
}
