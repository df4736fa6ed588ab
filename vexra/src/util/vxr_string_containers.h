// The string members of the logging library's containers: VxrStringGroup (no duplicates),
// VxrStringList (duplicates, count) and VxrStringToStringMap. Each keeps its own copies; gets
// hand out new copies that the caller frees with NysMemoryFree.
#pragma once

#include "vexra/src/util/vxr_container_members.h"

VXR_GROUP_DECLARE(StringGroup, vxr_detail::StringTraits)
VXR_LIST_DECLARE(StringList, vxr_detail::StringTraits)
VXR_MAP_DECLARE(StringToStringMap, vxr_detail::StringTraits)
