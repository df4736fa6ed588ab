// The string members of the containers, made from the templates.
#include "vexra/src/util/vxr_string_containers.h"

VXR_GROUP_DEFINE(StringGroup, vxr_detail::StringTraits)
VXR_LIST_DEFINE(StringList, vxr_detail::StringTraits)
VXR_MAP_DEFINE(StringToStringMap, vxr_detail::StringTraits)

const char *vxrIntlStringToStringMapPeek(VxrStringToStringMap *map, const char *key) {
  return vxr_detail::MapOps<vxr_detail::StringTraits>::peek(map, key);
}
