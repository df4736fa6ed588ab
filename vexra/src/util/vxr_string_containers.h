// The string members of the logging library's containers: VxrStringGroup (no duplicates),
// VxrStringList (duplicates, count) and VxrStringToStringMap. Each keeps its own copies; gets
// hand out new copies that the caller frees with NysMemoryFree.
#pragma once

#include "vexra/src/util/vxr_container_members.h"

VXR_GROUP_DECLARE(StringGroup, vxr_detail::StringTraits)
VXR_LIST_DECLARE(StringList, vxr_detail::StringTraits)
VXR_MAP_DECLARE(StringToStringMap, vxr_detail::StringTraits)

// The map's own text of a key without a copy (NULL when absent), valid until the entry changes or
// the map is freed; for readers that hold the logging lock and only look at the text.
const char *vxrIntlStringToStringMapPeek(VxrStringToStringMap *map, const char *key);
