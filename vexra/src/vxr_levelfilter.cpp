// The filter dispatch and the level filter, which drops trace records below its level.
#include <cstring>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_filters.h"
#include "vexra/src/vxr_toolkit.h"

// Passes a record on in two steps: the filter class's FIsLoggable decides, and only an answer of
// exactly 1 leads to FLog. The level filter decides by a stored level, which
// VxrLevelFilterFCfgChange refreshes from the "level" property. Disabled filters, objects of
// another kind and classes without both functions drop the record.
void VxrBasicFilterFProcess(VxrObject *filter, VxrEvent *event) {
  if (filter == nullptr || !filter->enabled.load() || vxrObjectKind(filter) != VXR_KIND_FILTER)
    return;
  const VxrObjClass *cls = filter->cls;
  if (cls->FIsLoggable == nullptr || cls->FLog == nullptr) return;
  if (cls->FIsLoggable(filter, event) == 1) cls->FLog(filter, event);
}

int VxrLevelFilterFIsLoggable(VxrObject *filter, VxrEvent *event) {
  if (filter == nullptr || event == nullptr) return 0;
  const std::int32_t own = filter->level.load();
  // Level 0 lets every record through, whatever its own level.
  if (own == 0) return 1;
  return event->level == VXR_LEVEL_UNSET || event->level >= own ? 1 : 0;
}

void VxrLevelFilterFCfgChange(VxrObject *filter, const char *property) {
  if (filter == nullptr || property == nullptr) return;
  if (std::strcmp(property, "level") != 0) {
    VxrBasicObjectFCfgChange(filter, property);
    return;
  }
  char *text = vxrIntlGetObjProp(filter, property, nullptr);
  // The atomic store lets a record being judged meanwhile see either the old level or the new one.
  filter->level.store(VxrGetLevelFromString(text));
  NysMemoryFree(text);
}
